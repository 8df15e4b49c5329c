#include "modes/logo_mode.h"

#include "modes/scene_mode.h"
#include "modes/setting_range.h"
#include "modes/fixed_steps.h"
#include "render/frame.h"
#include "scene/scene.h"
#include "shell/log.h"

#include <GL/gl.h>

#include <cmath>
#include <optional>

namespace {

// The bounce square's walls: inward unit normals of planes 10 units from the
// centre, in the order they are examined.
constexpr Vector3 wallNormals[4] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};

}  // namespace

// At rotation 0.5 this is 0.5 * 10000 + 500 = 5500 ms. The clamp and the added 500 keep it above
// zero, as the modulo in advance needs.
uint32_t turnPeriod(float rotation) { return uint32_t((1 - usableFraction(rotation)) * 10000 + 500); }

void stepDrift(Vector3& drift, Vector3& direction, float speed) {
  Vector3 step = direction * speed;
  for (const Vector3& n : wallNormals) {
    float dist = dot(n, drift) + 10;
    float approach = dot(n, step);
    // Only walls being approached count, so a point that has just bounced is not caught again and
    // the division below has a nonzero divisor.
    if (approach >= 0 || dist + 1 < 0) continue;
    float f = 0;
    if (dist > 1.1f) {
      // With drift.x 8.5 and step.x 0.8, the wall at x = 10 has dist 1.5 and approach -0.8, so f
      // is 0.5 and x stops at 8.9. The rest of the step is dropped.
      f = (1.1f - dist) / approach;
      if (f < 0 || f > 1) continue;
    }
    drift = drift + step * f;
    direction = normalise(direction - n * (2 * dot(direction, n)));
    direction.z = 0;
    return;
  }
  drift = drift + step;
}

void placeLogoCamera(CameraKey& k, const Vector3& centre, float radius, float size, const Vector3& drift,
                     float angle) {
  float h = k.fieldOfView * 0.5f * 0.017453292f;
  float s = size * 0.9f + 0.1f;
  // Size 1 gives s = 1 and rv = radius; size 0 gives s = 0.1 and rv = 9.1 * radius, which moves
  // the camera back.
  float rv = radius + (1 - s) * (10 * radius - radius);
  float dist = rv / std::sin(h) - rv;
  k.nearClip = dist;
  k.fieldOfView = 45;
  k.farClip = dist + 2 * radius;

  // The room left beside the sphere at the centre's depth. At size 1 it comes to zero, so drift
  // then shifts nothing.
  float w = std::tan(h) * (dist + radius) - radius / std::cos(h);
  float ox = drift.x * 0.1f * w;
  float oy = drift.y * 0.1f * w;

  Vector3 around = {std::cos(angle), -std::sin(angle), 0};
  Vector3 direction = normalise(around) * -1;
  k.direction[0] = direction.x;
  k.direction[1] = direction.y;
  k.direction[2] = direction.z;
  Vector3 up = toVector(k.up);
  Vector3 right = normalise(cross(up, direction));
  Vector3 position = centre + around * (radius + dist) + right * ox + up * oy;
  k.position[0] = position.x;
  k.position[1] = position.y;
  k.position[2] = position.z;
}

void ScreenSaver_Logo::load(PackageStream& stream) {
  ScreenSaver::load(stream);
  rotation = readValue<float>(stream);
  speed = readValue<float>(stream);
  size = readValue<float>(stream);
}

void ScreenSaver_Logo::save(OutputStream& stream) {
  ScreenSaver::save(stream);
  stream.write(&rotation, 4);
  stream.write(&speed, 4);
  stream.write(&size, 4);
}

void ScreenSaver_Logo::computeSceneBounds() {
  Bounds bounds;
  for (const auto& node : scene.nodes) node->updateMatrices(0);
  for (const auto& node : scene.nodes) {
    if (node->model < 0) continue;
    const Bounds& box = scene.models[node->model]->bounds;
    // A rotated box can have its extremes at any corner, so all eight are transformed; i = 5 picks
    // max x, min y, max z.
    for (int i = 0; i < 8; ++i) {
      Vector3 corner = {(i & 1) ? box.max[0] : box.min[0], (i & 2) ? box.max[1] : box.min[1],
                        (i & 4) ? box.max[2] : box.min[2]};
      grow(bounds, transformPoint(corner, node->worldMatrix));
    }
  }
  sceneCentre = centre(bounds);
  sceneRadius = radius(bounds);
  // No node with a model (or bounds beyond float): circle the origin, or the
  // centre found, as a unit sphere, so the camera keeps a usable distance.
  if (!(sceneRadius > 0 && std::isfinite(sceneRadius))) {
    if (!std::isfinite(sceneCentre.x) || !std::isfinite(sceneCentre.y) || !std::isfinite(sceneCentre.z))
      sceneCentre = {0, 0, 0};
    sceneRadius = 1;
  }
}

void ScreenSaver_Logo::initialise() {
  Log::message("ScreenSaver_Logo::initialise()");
  Log::pushIndent();
  ScreenSaver::initialise();
  glEnable(GL_LIGHT0);
  computeSceneBounds();
  Log::message("Scene centre is %.2f %.2f %.2f", sceneCentre.x, sceneCentre.y, sceneCentre.z);
  Log::message("Scene bounding radius is %.2f", sceneRadius);
  driftDirection = normalise({1, 0.5f, 0});
  drift = driftFrom = driftTo = {0, 0, 0};
  driftSteps = driftSkipped = 0;
  Log::popIndent();
}

void ScreenSaver_Logo::advance() {
  uint32_t elapsed = elapsedSinceClockStart(*this);

  uint32_t period = turnPeriod(rotation);
  float angle = float(elapsed % period) * 6.2831855f / float(period);

  float driftSpeed = usableFraction(speed);
  // A step is a few multiplications: even an hour with the displays off is
  // caught up in a moment; beyond a day's worth the drift simply waits.
  uint32_t due = motionStepsAt(elapsed) - driftSkipped;
  if (due > driftSteps + motionStepsPerSecond * 86400) {
    driftSkipped += due - driftSteps - 1;
    due = driftSteps + 1;
  }
  for (; driftSteps < due; ++driftSteps) {
    driftFrom = driftTo;
    stepDrift(driftTo, driftDirection, driftSpeed);
  }
  drift = driftFrom + (driftTo - driftFrom) * float(motionBlendAt(elapsed));
  if (driftSpeed == 0) drift = driftFrom = driftTo = {0, 0, 0};

  scene.currentCamera = 0;
  frameTime = sceneTimeAt(*this, elapsed);
  if (hasLogoCamera())
    placeLogoCamera(scene.cameras[0]->keys.keys[0], sceneCentre, sceneRadius, usableFraction(size), drift,
                    angle);
}

void ScreenSaver_Logo::draw() {
  if (!frameTime) return;
  // Without a camera 0 that has a key there is no view to place: the frame
  // is the background alone, as drawFrame draws a scene without cameras.
  if (hasLogoCamera())
    drawFrame(*frameTime);
  else
    drawBackground(*frameTime);
}

bool ScreenSaver_Logo::hasLogoCamera() const { return !scene.cameras.empty() && !scene.cameras[0]->keys.keys.empty(); }
