// The camera a scene without one is seen through. It frames everything the
// timeline ever shows, looks from an elevated three-quarter view on the side
// from which the most faces turn towards it (one-sided surfaces seen from
// behind are culled, and a saver of nothing but back faces is black), and
// orbits the scene once per loop of the timeline unless --still.
#include "tools/pack/importer.h"
#include "tools/pack/same_math.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float pi = 3.14159265f;
constexpr float fieldOfView = 45;  // vertical, degrees
constexpr float elevation = 30 * pi / 180;
// A loop shorter than this sways instead of orbiting, so the view never
// turns faster than a whole orbit in this time.
constexpr float slowestOrbitSeconds = 12;
// A scene that does not move gets a timeline of this length to orbit in.
constexpr uint32_t stillSceneOrbitSeconds = 24;
// Corner transforms spent on the timeline's bounds; longer timelines are
// sampled at a stride (their last tick always included).
constexpr uint64_t boundsBudget = 4'000'000;

void store(float* out, Vector3 v) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

void growByBox(Bounds& bounds, const Bounds& box, const Matrix& world) {
  for (int corner = 0; corner < 8; ++corner) {
    Vector3 p{corner & 1 ? box.max[0] : box.min[0], corner & 2 ? box.max[1] : box.min[1],
              corner & 4 ? box.max[2] : box.min[2]};
    grow(bounds, transformPoint(p, world));
  }
}

// The direction from the scene's centre towards an eye at this azimuth
// (about the vertical y axis, 0 looking from +z) and elevation.
Vector3 viewFrom(float azimuth, float height) {
  return {sinOf(azimuth) * cosOf(height), sinOf(height), cosOf(azimuth) * cosOf(height)};
}

float viewDistance(const Framing& framing) {
  return framing.radius / sinOf(fieldOfView / 2 * pi / 180) * 1.1f;
}

// How many triangles show their front to an eye at each candidate place, at
// tick 0: what the player draws is what survives back-face culling, with
// the winding turned for mirroring nodes and both sides of two-sided ones.
std::vector<size_t> frontFaceCounts(const Import& import, const std::vector<Vector3>& eyes) {
  std::vector<size_t> counts(eyes.size(), 0);
  const Scene& scene = import.scene;
  for (uint32_t n = 0; n < scene.nodes.size(); ++n) {
    const Node& node = *scene.nodes[n];
    if (node.model < 0 || scene.models[node.model]->meshes.keys.empty()) continue;
    const Mesh& mesh = *scene.models[node.model]->meshes.keys[0].mesh;
    Matrix world = worldMatrixAt(import, n, 0);
    bool mirrored = determinant3(world) < 0;
    for (const SubMesh& sub : mesh.subMeshes) {
      bool twoSided = node.twoSided;
      if (!node.materials.empty()) {
        uint32_t material = node.materials[sub.materialSlot % node.materials.size()];
        if (material < scene.materials.size()) twoSided = twoSided || scene.materials[material]->twoSided;
      }
      size_t triangles = sub.indices.size() / 3;
      if (twoSided) {
        for (size_t& count : counts) count += triangles;
        continue;
      }
      for (size_t t = 0; t < triangles; ++t) {
        const uint16_t* index = &sub.indices[t * 3];
        if (index[0] >= sub.vertices.size() || index[1] >= sub.vertices.size() || index[2] >= sub.vertices.size())
          continue;
        Vector3 a = transformPoint(toVector(sub.vertices[index[0]].position), world);
        Vector3 b = transformPoint(toVector(sub.vertices[index[1]].position), world);
        Vector3 c = transformPoint(toVector(sub.vertices[index[2]].position), world);
        Vector3 normal = cross(b - a, c - a);
        if (mirrored) normal = normal * -1.0f;
        for (size_t e = 0; e < eyes.size(); ++e) counts[e] += dot(normal, eyes[e] - a) > 0;
      }
    }
  }
  return counts;
}

CameraKey keyLookingAt(const Framing& framing, Vector3 from) {
  float distance = viewDistance(framing);
  Vector3 direction = from * -1.0f;
  CameraKey key{};
  store(key.position, framing.centre + from * distance);
  store(key.direction, direction);
  store(key.up, normalise(cross(cross(direction, Vector3{0, 1, 0}), direction)));
  key.fieldOfView = fieldOfView;
  key.perspective = 1;
  key.nearClip = std::max((distance - framing.radius) * 0.5f, framing.radius * 0.01f);
  key.farClip = distance + 2 * framing.radius;
  key.zoom = 1;
  return key;
}

}  // namespace

Framing timelineFraming(const Import& import) {
  Bounds bounds;
  const Scene& scene = import.scene;
  uint64_t animatedNodes = 0;
  for (uint32_t n = 0; n < scene.nodes.size(); ++n)
    animatedNodes += scene.nodes[n]->model >= 0 && isAnimated(import, n);
  uint32_t stride = uint32_t(std::max<uint64_t>(1, animatedNodes * import.frames * 8 / boundsBudget));
  for (uint32_t n = 0; n < scene.nodes.size(); ++n) {
    const Node& node = *scene.nodes[n];
    if (node.model < 0) continue;
    const Bounds& box = scene.models[node.model]->bounds;
    if (!(box.min[0] <= box.max[0])) continue;
    if (!isAnimated(import, n)) {
      growByBox(bounds, box, worldMatrixAt(import, n, 0));
      continue;
    }
    for (uint32_t tick = 0; tick < import.frames; tick += stride) growByBox(bounds, box, worldMatrixAt(import, n, tick));
    growByBox(bounds, box, worldMatrixAt(import, n, import.frames - 1));
  }
  Framing framing;
  if (bounds.min[0] <= bounds.max[0]) {
    framing.centre = centre(bounds);
    framing.radius = radius(bounds);
  }
  if (!(framing.radius > 1e-6f) || !std::isfinite(framing.radius) || !std::isfinite(framing.centre.x) ||
      !std::isfinite(framing.centre.y) || !std::isfinite(framing.centre.z))
    framing = Framing{};
  return framing;
}

std::unique_ptr<Camera> automaticCamera(Import& import, const Framing& framing, const PackOptions& options) {
  // Candidates in order of preference: the front-right three-quarter view
  // from above first, as viewers open a model; from below only when that
  // shows more.
  std::vector<Vector3> places;
  for (float height : {elevation, -elevation})
    for (float azimuth : {45.0f, -45.0f, 135.0f, -135.0f}) places.push_back(viewFrom(azimuth * pi / 180, height));
  std::vector<Vector3> eyes;
  for (Vector3 place : places) eyes.push_back(framing.centre + place * viewDistance(framing));
  std::vector<size_t> counts = frontFaceCounts(import, eyes);
  size_t best = 0;
  for (size_t c = 1; c < counts.size(); ++c)
    if (counts[c] > counts[best]) best = c;
  float azimuth = atan2Of(places[best].x, places[best].z);
  float height = best < 4 ? elevation : -elevation;

  // A scene that does not move is given a timeline to orbit in, unless the
  // user fixed its length or asked for the first frame only.
  bool orbit = !options.still && options.playback != 2;
  if (orbit && import.frames <= 1 && options.frames == 0) import.frames = stillSceneOrbitSeconds * import.fps;
  orbit = orbit && import.frames > 1;

  auto camera = std::make_unique<Camera>();
  camera->name = orbit ? "Orbit" : "Framing";
  uint32_t keys = orbit ? import.frames : 1;
  camera->keys.keys.resize(keys);
  float seconds = float(import.frames) / float(import.fps);
  for (uint32_t tick = 0; tick < keys; ++tick) {
    float phase = 2 * pi * float(tick) / float(import.frames);
    // Once round per loop, so the last tick leads back into the first; a
    // short loop sways about the chosen side instead, as slowly as the
    // slowest orbit.
    float turn = seconds >= slowestOrbitSeconds ? phase : sinOf(phase) * seconds / slowestOrbitSeconds;
    camera->keys.keys[tick] = keyLookingAt(framing, viewFrom(azimuth + turn, height));
  }
  setSpans(camera->keys.keys);
  import.detail("automatic camera: " + std::to_string(counts[best]) + " faces turned towards it" +
                (orbit ? ", orbiting" : ""));
  return camera;
}

// The logo mode turns the scene about the vertical axis, so its camera looks
// across it.
std::unique_ptr<Camera> logoCamera(const Framing& framing) {
  Vector3 from{1, 0, 0};
  CameraKey key = keyLookingAt(framing, from);
  store(key.up, Vector3{0, 0, 1});
  auto camera = std::make_unique<Camera>();
  camera->keys.keys.resize(1);
  camera->keys.keys[0] = key;
  setSpans(camera->keys.keys);
  camera->name = "Framing";
  return camera;
}
