// One exposure for the file's lights, chosen from what the first view shows.
// Files give light in their own units (lux and candela, or intensities far
// above or below fixed-function's 0..1), so the lights are scaled by one
// factor that keeps their ratios. The factor is judged on the subject as
// the camera sees it, not on the brightest surface any orientation could
// have: suns from above light the tops of a figure that the view barely
// shows, and exposing for those left the figure's sides in the dark.
#include "render/math.h"
#include "tools/pack/importer.h"
#include "tools/pack/same_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A white surface facing the camera reads between these (of 1), and the
// view's brightest surfaces, all but this share of the picture, reach
// near white; a dim face-on view may be raised until this larger share
// clips.
constexpr float faceOnLowest = 0.70f, faceOnHighest = 0.94f, nearWhite = 0.98f;
constexpr double clippedShare = 0.02, clippedShareRaised = 0.2;
// Below this (with the file's ambient) every lit surface is too dim to see.
constexpr float tooDim = 0.2f;
// Camera keys sampled for what the view shows, spread over the timeline.
constexpr size_t viewsSampled = 4;

// What a white surface at point facing normal receives from one light at
// its first key, as fixed-function per-vertex lighting works it out.
float lightOn(const Light& light, Vector3 point, Vector3 normal) {
  if (light.position.keys.empty() || light.diffuse.keys.empty()) return 0;
  const float* position = light.position.keys[0].value;
  const float* colour = light.diffuse.keys[0].value;
  float strength = std::max({colour[0], colour[1], colour[2]});
  Vector3 towards = toVector(position);
  float attenuation = 1;
  if (position[3] != 0) {
    towards = towards - point;
    float distance = length(towards);
    if (!(distance > 0)) return strength;
    towards = towards * (1 / distance);
    auto first = [](const Track<ScalarKey>& t, float fallback) { return t.keys.empty() ? fallback : t.keys[0].value; };
    float divisor = first(light.constantAttenuation, 1) + first(light.linearAttenuation, 0) * distance +
                    first(light.quadraticAttenuation, 0) * distance * distance;
    attenuation = divisor > 0 ? 1 / divisor : 0;
    if (light.type == 3 && !light.spotDirection.keys.empty() && !light.spotCutoff.keys.empty()) {
      float cosine = dot(towards * -1.0f, normalise(toVector(light.spotDirection.keys[0].value)));
      float cutoff = light.spotCutoff.keys[0].value;
      if (cutoff < 180 && cosine < cosOf(cutoff / 57.29578f)) return 0;
      float exponent = light.spotExponent.keys.empty() ? 0 : light.spotExponent.keys[0].value;
      attenuation *= powOf(std::max(cosine, 0.0f), exponent);
    }
  } else {
    towards = length(towards) > 0 ? normalise(towards) : Vector3{0, 0, 0};
  }
  return strength * attenuation * std::max(0.0f, dot(normal, towards));
}

float lit(const std::vector<const Light*>& lights, Vector3 point, Vector3 normal) {
  float sum = 0;
  for (const Light* light : lights) sum += lightOn(*light, point, normal);
  return std::isfinite(sum) ? sum : 0;
}

// The most any surface at the point receives: searched over an even spread
// of directions, each climbed towards the lights that reach it.
float brightestAt(const std::vector<const Light*>& lights, Vector3 point) {
  constexpr int spread = 64;
  const float golden = 2.39996323f;  // radians between neighbours on a Fibonacci sphere
  float brightest = 0;
  for (int i = 0; i < spread; ++i) {
    float y = 1 - 2 * (i + 0.5f) / spread, ring = std::sqrt(1 - y * y);
    Vector3 normal{cosOf(golden * i) * ring, y, sinOf(golden * i) * ring};
    for (int turn = 0; turn < 8; ++turn) {
      brightest = std::max(brightest, lit(lights, point, normal));
      // Turning a surface towards the sum of the lights that reach it
      // never lowers what it receives.
      Vector3 sum{0, 0, 0};
      for (const Light* light : lights) {
        float reach = lightOn(*light, point, normal);
        if (reach <= 0) continue;
        const float* p = light->position.keys[0].value;
        Vector3 towards = p[3] != 0 ? toVector(p) - point : toVector(p);
        sum = sum + normalise(towards) * reach;
      }
      if (!(length(sum) > 0)) break;
      normal = normalise(sum);
    }
  }
  return brightest;
}

// A visible triangle: the light it receives and its share of the picture.
struct Seen {
  float light;
  double weight;
};

// The triangles the camera key sees front on, at tick 0 of their nodes,
// each weighted by the area it covers on screen (occlusion aside).
void addSeen(const Import& import, const CameraKey& key, const std::vector<const Light*>& lights, std::vector<Seen>& seen) {
  Vector3 eye = toVector(key.position), forward = normalise(toVector(key.direction));
  float halfAngle = atanOf(tanOf(key.fieldOfView / 2 / 57.29578f) * 16 / 9);
  float cosHalf = key.perspective ? cosOf(std::min(halfAngle, 1.5f)) : -1;
  // A large mesh is sampled: the share of the picture is what counts, not
  // every triangle.
  forEachDrawnTriangle(import, 60000, [&](const DrawnTriangle& triangle) {
    const Vector3* corner = triangle.corners;
    Vector3 normal = cross(corner[1] - corner[0], corner[2] - corner[0]);
    float area = length(normal) / 2;
    if (!(area > 0) || !std::isfinite(area)) return;
    normal = normal * (0.5f / area);
    Vector3 middle = (corner[0] + corner[1] + corner[2]) * (1.0f / 3);
    Vector3 toEye = key.perspective ? eye - middle : forward * -1.0f;
    float distance = length(toEye);
    if (!(distance > 0)) return;
    float facing = dot(normal, toEye) / distance;
    if (facing < 0 && triangle.twoSided) normal = normal * -1.0f, facing = -facing;
    if (facing <= 0) return;
    if (dot(toEye * -1.0f, forward) < distance * cosHalf) return;  // outside the view
    double weight = double(area) * facing * double(triangle.stride) / (key.perspective ? double(distance) * distance : 1.0);
    seen.push_back({lit(lights, middle, normal), weight});
  });
}

// The light at or above which the given share of the picture's weight lies.
float lightAtShare(const std::vector<Seen>& sorted, double total, double share) {
  double above = 0;
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    above += it->weight;
    if (above >= total * share) return it->light;
  }
  return sorted.empty() ? 0 : sorted.front().light;
}

std::string factorText(float factor) {
  char text[32];
  std::snprintf(text, sizeof text, factor >= 10 ? "%.0f" : factor >= 0.1f ? "%.2f" : "%.3g", factor);
  return text;
}

void scaleLights(Import& import, size_t first, float factor) {
  for (size_t l = first; l < import.scene.lights.size(); ++l)
    for (Track<ColourKey>* track : {&import.scene.lights[l]->diffuse, &import.scene.lights[l]->specular})
      for (ColourKey& key : track->keys)
        for (int c = 0; c < 3; ++c) key.value[c] *= factor;
}

}  // namespace

void exposeLights(Import& import, size_t firstFileLight, bool defaultLights, const float fileAmbient[3],
                  const float ambient[3], const PackOptions& options) {
  if (options.exposure > 0) {
    // The user's factor stands for the file's lights and the default rig alike.
    scaleLights(import, defaultLights ? 0 : firstFileLight, options.exposure);
    import.detail("lights drawn " + factorText(options.exposure) + " times as strong as " +
                  (defaultLights ? "the default rig" : "the file gives them") + " (--exposure)");
    return;
  }
  // The default lights follow the camera and are balanced for it already.
  if (defaultLights || firstFileLight >= import.scene.lights.size() || import.scene.cameras.empty()) return;

  std::vector<const Light*> lights;
  for (size_t l = firstFileLight; l < import.scene.lights.size(); ++l) lights.push_back(import.scene.lights[l].get());
  Framing framing = timelineFraming(import);
  uint32_t cameraIndex = options.mode == 1 && import.defaultCamera < import.scene.cameras.size() ? import.defaultCamera : 0;
  const Array<CameraKey>& keys = import.scene.cameras[cameraIndex]->keys.keys;
  if (keys.empty()) return;

  std::vector<Seen> seen;
  float faceOn = 0;
  size_t views = std::min(viewsSampled, keys.size());
  for (size_t v = 0; v < views; ++v) {
    const CameraKey& key = keys[v * keys.size() / views];
    addSeen(import, key, lights, seen);
    Vector3 toEye = key.perspective ? toVector(key.position) - framing.centre : normalise(toVector(key.direction)) * -1.0f;
    if (length(toEye) > 0) faceOn += lit(lights, framing.centre, normalise(toEye)) / float(views);
  }
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.light < b.light; });
  double total = 0;
  for (const Seen& s : seen) total += s.weight;

  float base = std::max({ambient[0], ambient[1], ambient[2]});
  float headroom = std::max(nearWhite - base, 0.05f);
  float brightest = total > 0 ? seen.back().light : brightestAt(lights, framing.centre);
  float bright = total > 0 ? lightAtShare(seen, total, clippedShare) : brightest;
  // Nothing lit in view: judged by the brightest light at the subject, and
  // so is whether the file's lights are too dim.
  if (!(bright > 0)) brightest = bright = brightestAt(lights, framing.centre);
  if (!(bright > 0) || !std::isfinite(bright)) return;

  // The brightest part of the view reaches white; then the face-on view
  // is kept from clipping, or raised, as far as the clipping allows, when
  // the lights reach the subject's face weakly.
  float factor = headroom / bright;
  if (faceOn > 0 && base + factor * faceOn > faceOnHighest) factor = std::max(faceOnHighest - base, 0.05f) / faceOn;
  if (faceOn > 0 && base + factor * faceOn < faceOnLowest) {
    float raised = (faceOnLowest - base) / faceOn;
    float limit = total > 0 ? headroom / std::max(lightAtShare(seen, total, clippedShareRaised), 1e-30f) : raised;
    factor = std::max(factor, std::min(raised, limit));
  }
  if (!std::isfinite(factor) || !(factor > 0)) return;
  scaleLights(import, firstFileLight, factor);

  float fileBrightest = std::max({fileAmbient[0], fileAmbient[1], fileAmbient[2]}) + std::max(brightest, 0.0f);
  if (fileBrightest < tooDim && factor > 1)
    import.warn("the file's lights are too dim to see (its brightest lit surface gets " +
                std::to_string(int(std::lround(fileBrightest * 100))) + "% of full light): they are drawn " +
                factorText(factor) + " times as strong (--exposure sets another factor)");
  else
    import.detail("lights exposed: drawn " + factorText(factor) + " times as strong as the file gives them");
}
