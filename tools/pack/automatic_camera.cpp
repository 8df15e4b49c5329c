// The camera a scene without one is seen through. It frames the subject:
// everything the timeline ever shows except a large thin plane (ground,
// water, a backdrop) under or behind it, which stays in the picture but
// would otherwise shrink the subject to a speck. It looks from above the
// horizon, from a three-quarter view of the subject's longest horizontal
// axis on the side from which it shows the most surface (one-sided
// surfaces seen from behind are culled, and a saver of nothing but back
// faces is black), and orbits the scene once per loop of the timeline
// unless --still, at one height all the way round.
#include "tools/pack/importer.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float pi = 3.14159265f;
constexpr float fieldOfView = 45;  // vertical, degrees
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
  return {std::sin(azimuth) * std::cos(height), std::sin(height), std::cos(azimuth) * std::cos(height)};
}

float viewDistance(const Framing& framing) {
  return framing.radius / std::sin(fieldOfView / 2 * pi / 180) * 1.1f;
}

// How much surface each candidate eye sees, at tick 0: the area of the
// triangles that show it their front, each as large as it looks from there
// (a face seen edge-on shows nothing). What the player draws is what
// survives back-face culling, with the winding turned for mirroring nodes
// and both sides of two-sided ones.
std::vector<double> shownSurface(const Import& import, const std::vector<Vector3>& eyes) {
  std::vector<double> shown(eyes.size(), 0);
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
      for (size_t t = 0; t < triangles; ++t) {
        const uint16_t* index = &sub.indices[t * 3];
        if (index[0] >= sub.vertices.size() || index[1] >= sub.vertices.size() || index[2] >= sub.vertices.size())
          continue;
        Vector3 a = transformPoint(toVector(sub.vertices[index[0]].position), world);
        Vector3 b = transformPoint(toVector(sub.vertices[index[1]].position), world);
        Vector3 c = transformPoint(toVector(sub.vertices[index[2]].position), world);
        Vector3 normal = cross(b - a, c - a);
        if (mirrored) normal = normal * -1.0f;
        Vector3 middle = (a + b + c) / 3;
        for (size_t e = 0; e < eyes.size(); ++e) {
          Vector3 towards = eyes[e] - middle;
          float distance = length(towards);
          if (!(distance > 0)) continue;
          float facing = dot(normal, towards) / distance;
          if (twoSided) facing = std::fabs(facing);
          if (facing > 0 && std::isfinite(facing)) shown[e] += facing / 2;
        }
      }
    }
  }
  return shown;
}

// The camera key on the subject framed from the direction `from`, its
// target the subject's centre; the clip planes hold the whole scene.
CameraKey keyLookingAt(const Framing& subject, const Framing& whole, Vector3 from, float distanceFactor = 1) {
  float distance = viewDistance(subject) * distanceFactor;
  Vector3 eye = subject.centre + from * distance;
  CameraKey key{};
  store(key.position, eye);
  store(key.direction, from * -distance);  // the look-at point is position + direction
  store(key.up, normalise(cross(cross(from * -1.0f, Vector3{0, 1, 0}), from * -1.0f)));
  key.fieldOfView = fieldOfView;
  key.perspective = 1;
  // Near and far from the whole scene's box: a ground under the eye must
  // not be cut away, nor the far end of a wide plane.
  float nearest = 0, farthest = 0;
  const Bounds& box = whole.box;
  if (box.min[0] <= box.max[0]) {
    Vector3 outside{std::max({box.min[0] - eye.x, 0.0f, eye.x - box.max[0]}),
                    std::max({box.min[1] - eye.y, 0.0f, eye.y - box.max[1]}),
                    std::max({box.min[2] - eye.z, 0.0f, eye.z - box.max[2]})};
    nearest = length(outside);
    for (int corner = 0; corner < 8; ++corner) {
      Vector3 p{corner & 1 ? box.max[0] : box.min[0], corner & 2 ? box.max[1] : box.min[1],
                corner & 4 ? box.max[2] : box.min[2]};
      farthest = std::max(farthest, length(p - eye));
    }
  } else {
    nearest = std::max(distance - whole.radius, 0.0f);
    farthest = distance + 2 * whole.radius;
  }
  key.farClip = std::max(farthest * 1.05f, distance + subject.radius);
  key.nearClip = std::max(nearest * 0.5f, key.farClip * 1e-4f);
  key.zoom = 1;
  return key;
}

// A large thin plane (ground, water, a backdrop) drawn with smaller things:
// it stays in the picture but does not decide where the camera stands.
std::vector<bool> subjectNodes(const Import& import) {
  const Scene& scene = import.scene;
  std::vector<Bounds> boxes(scene.nodes.size());
  std::vector<bool> plane(scene.nodes.size(), false), subject(scene.nodes.size(), false);
  for (uint32_t n = 0; n < scene.nodes.size(); ++n) {
    const Node& node = *scene.nodes[n];
    if (node.model < 0) continue;
    const Bounds& box = scene.models[node.model]->bounds;
    if (!(box.min[0] <= box.max[0])) continue;
    growByBox(boxes[n], box, worldMatrixAt(import, n, 0));
    subject[n] = true;
    float e[3] = {boxes[n].max[0] - boxes[n].min[0], boxes[n].max[1] - boxes[n].min[1], boxes[n].max[2] - boxes[n].min[2]};
    plane[n] = std::min({e[0], e[1], e[2]}) < 0.05f * std::max({e[0], e[1], e[2]});
  }
  Bounds rest;
  for (uint32_t n = 0; n < scene.nodes.size(); ++n)
    if (subject[n] && !plane[n]) grow(rest, toVector(boxes[n].min)), grow(rest, toVector(boxes[n].max));
  if (!(rest.min[0] <= rest.max[0])) return {};  // nothing but planes: they are the subject
  float restSize = length(toVector(rest.max) - toVector(rest.min));
  bool any = false;
  for (uint32_t n = 0; n < scene.nodes.size(); ++n)
    if (plane[n] && length(toVector(boxes[n].max) - toVector(boxes[n].min)) > 2 * restSize) subject[n] = false, any = true;
  return any ? subject : std::vector<bool>{};
}

// The azimuth of the subject's longest horizontal axis, from the spread of
// its vertices at tick 0 (0 along z, a quarter turn along x).
float longestHorizontalAxis(const Import& import, const std::vector<bool>& include) {
  const Scene& scene = import.scene;
  double sx = 0, sz = 0, sxx = 0, szz = 0, sxz = 0, count = 0;
  for (uint32_t n = 0; n < scene.nodes.size(); ++n) {
    const Node& node = *scene.nodes[n];
    if (node.model < 0 || (!include.empty() && !include[n]) || scene.models[node.model]->meshes.keys.empty()) continue;
    Matrix world = worldMatrixAt(import, n, 0);
    for (const SubMesh& sub : scene.models[node.model]->meshes.keys[0].mesh->subMeshes)
      for (const Vertex& vertex : sub.vertices) {
        Vector3 p = transformPoint(toVector(vertex.position), world);
        sx += p.x, sz += p.z, sxx += double(p.x) * p.x, szz += double(p.z) * p.z, sxz += double(p.x) * p.z, ++count;
      }
  }
  if (count < 3) return pi / 2;
  double cxx = sxx / count - sx * sx / count / count, czz = szz / count - sz * sz / count / count,
         cxz = sxz / count - sx * sz / count / count;
  // Nearly round: no axis to speak of, and the usual quarter turns stand.
  if (std::fabs(cxx - czz) < 0.05 * (cxx + czz) && std::fabs(cxz) < 0.05 * (cxx + czz)) return pi / 2;
  double angle = 0.5 * std::atan2(2 * cxz, cxx - czz);  // from x towards z
  return float(std::atan2(std::cos(angle), std::sin(angle)));
}

}  // namespace

Framing timelineFraming(const Import& import, const std::vector<bool>& include) {
  Bounds bounds;
  const Scene& scene = import.scene;
  uint64_t animatedNodes = 0;
  for (uint32_t n = 0; n < scene.nodes.size(); ++n)
    animatedNodes += scene.nodes[n]->model >= 0 && isAnimated(import, n);
  uint32_t stride = uint32_t(std::max<uint64_t>(1, animatedNodes * import.frames * 8 / boundsBudget));
  for (uint32_t n = 0; n < scene.nodes.size(); ++n) {
    const Node& node = *scene.nodes[n];
    if (node.model < 0 || (!include.empty() && !include[n])) continue;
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
    framing.box = bounds;
  }
  if (!(framing.radius > 1e-6f) || !std::isfinite(framing.radius) || !std::isfinite(framing.centre.x) ||
      !std::isfinite(framing.centre.y) || !std::isfinite(framing.centre.z))
    framing = Framing{};
  return framing;
}

std::unique_ptr<Camera> automaticCamera(Import& import, const Framing& whole, const PackOptions& options) {
  std::vector<bool> include = subjectNodes(import);
  Framing subject = include.empty() ? whole : timelineFraming(import, include);
  if (!include.empty())
    import.detail("automatic camera: a large thin plane under or behind the scene is left out of its framing");
  float height = options.orbitHeight * pi / 180;
  float azimuth;
  double surface = 0;
  if (options.orbitStart) {
    azimuth = *options.orbitStart * pi / 180;
  } else {
    // Three-quarter views of the longest horizontal axis, the front right
    // first as viewers open a model; the side where most faces turn
    // towards the eye wins. From below only when from above the model
    // shows hardly any of its faces (a one-sided ceiling).
    float axis = longestHorizontalAxis(import, include);
    std::vector<float> azimuths;
    for (int k = 0; k < 4; ++k) azimuths.push_back(std::remainder(axis + pi / 4 + k * pi / 2, 2 * pi));
    std::stable_sort(azimuths.begin(), azimuths.end(), [](float a, float b) {
      return std::fabs(std::remainder(a - pi / 4, 2 * pi)) < std::fabs(std::remainder(b - pi / 4, 2 * pi));
    });
    std::vector<Vector3> eyes;
    for (float h : {height, -height})
      for (float a : azimuths) eyes.push_back(subject.centre + viewFrom(a, h) * viewDistance(subject) * options.orbitDistance);
    std::vector<double> shown = shownSurface(import, eyes);
    // The first in order of preference that shows nearly the most (within
    // a tenth), so that the views of a symmetric model, which differ only
    // in how the perspective falls on its triangles, do not compete.
    auto choose = [&](size_t first) {
      double most = *std::max_element(shown.begin() + first, shown.begin() + first + 4);
      for (size_t c = first; c < first + 4; ++c)
        if (shown[c] >= 0.9 * most) return c;
      return first;
    };
    size_t best = choose(0), bestBelow = choose(4);
    if (height > 0 && shown[bestBelow] > 4 * shown[best]) best = bestBelow, height = -height;
    azimuth = azimuths[best % 4];
    surface = shown[best];
  }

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
    // slowest orbit. The height stays, so the rules hold all the way round.
    float turn = seconds >= slowestOrbitSeconds ? phase : std::sin(phase) * seconds / slowestOrbitSeconds;
    camera->keys.keys[tick] = keyLookingAt(subject, whole, viewFrom(azimuth + turn, height), options.orbitDistance);
  }
  setSpans(camera->keys.keys);
  import.detail("automatic camera: " + std::to_string(surface) + " units of surface seen at tick 0" + (orbit ? ", orbiting" : ""));
  return camera;
}

// The logo mode turns the scene about the vertical axis, so its camera looks
// across it.
std::unique_ptr<Camera> logoCamera(const Framing& framing) {
  Vector3 from{1, 0, 0};
  CameraKey key = keyLookingAt(framing, framing, from);
  store(key.up, Vector3{0, 0, 1});
  auto camera = std::make_unique<Camera>();
  camera->keys.keys.resize(1);
  camera->keys.keys[0] = key;
  setSpans(camera->keys.keys);
  camera->name = "Framing";
  return camera;
}
