// Whether a file's camera gives a view worth opening on. Real files carry
// cameras left over from modelling: inside a wall, a lens Assimp misread
// as a pinhole, a close-up of one face. Such a view is the saver's first
// impression, so pack judges each from the geometry at tick 0.
#include "render/math.h"
#include "tools/pack/importer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float degreesPerRadian = 57.29578f;
constexpr size_t triangleBudget = 200'000;

struct WorldTriangle {
  Vector3 a, b, c;
};

std::vector<WorldTriangle> trianglesAtTickZero(const Import& import) {
  const Scene& scene = import.scene;
  size_t total = 0;
  for (const auto& node : scene.nodes)
    if (node->model >= 0 && !scene.models[node->model]->meshes.keys.empty())
      for (const SubMesh& sub : scene.models[node->model]->meshes.keys[0].mesh->subMeshes) total += sub.indices.size() / 3;
  size_t stride = std::max<size_t>(1, total / triangleBudget), seen = 0;
  std::vector<WorldTriangle> out;
  for (uint32_t n = 0; n < scene.nodes.size(); ++n) {
    const Node& node = *scene.nodes[n];
    if (node.model < 0 || scene.models[node.model]->meshes.keys.empty()) continue;
    Matrix world = worldMatrixAt(import, n, 0);
    for (const SubMesh& sub : scene.models[node.model]->meshes.keys[0].mesh->subMeshes)
      for (size_t t = 0; t + 2 < sub.indices.size(); t += 3) {
        if (seen++ % stride) continue;
        const uint16_t* i = &sub.indices[t];
        if (i[0] >= sub.vertices.size() || i[1] >= sub.vertices.size() || i[2] >= sub.vertices.size()) continue;
        out.push_back({transformPoint(toVector(sub.vertices[i[0]].position), world),
                       transformPoint(toVector(sub.vertices[i[1]].position), world),
                       transformPoint(toVector(sub.vertices[i[2]].position), world)});
      }
  }
  return out;
}

struct Hit {
  float distance = INFINITY;
  Vector3 normal{0, 0, 0};  // of the triangle hit, as wound (unnormalised)
};

Hit nearestHit(const std::vector<WorldTriangle>& triangles, Vector3 from, Vector3 direction) {
  Hit hit;
  for (const WorldTriangle& t : triangles) {
    Vector3 e1 = t.b - t.a, e2 = t.c - t.a;
    Vector3 p = cross(direction, e2);
    float det = dot(e1, p);
    if (std::fabs(det) < 1e-20f) continue;
    Vector3 s = from - t.a;
    float u = dot(s, p) / det;
    if (u < 0 || u > 1) continue;
    Vector3 q = cross(s, e1);
    float v = dot(direction, q) / det;
    if (v < 0 || u + v > 1) continue;
    float distance = dot(e2, q) / det;
    if (distance > 0 && distance < hit.distance) hit = {distance, cross(e1, e2)};
  }
  return hit;
}

float halfTanOf(const CameraKey& key) { return key.perspective ? std::tan(key.fieldOfView / 2 / degreesPerRadian) : 0; }

std::string percent(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", share * 100);
  return text;
}

}  // namespace

std::string cameraFault(const Import& import, const CameraKey& key, const Framing& framing) {
  if (key.perspective && (key.fieldOfView < 5 || key.fieldOfView > 150)) {
    char text[96];
    std::snprintf(text, sizeof text, "its field of view of %.1f degrees is implausible", double(key.fieldOfView));
    return text;
  }
  std::vector<WorldTriangle> triangles = trianglesAtTickZero(import);
  if (triangles.empty()) return "";
  Vector3 eye = toVector(key.position);
  Vector3 forward = normalise(toVector(key.direction));
  Vector3 up = normalise(toVector(key.up));
  Vector3 right = normalise(cross(forward, up));
  up = cross(right, forward);
  float halfTan = halfTanOf(key);

  // Inside a closed surface every way out meets the back of a face.
  int hits = 0, backs = 0, directions = 0;
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y)
      for (int z = -1; z <= 1; ++z) {
        if (!x && !y && !z) continue;
        ++directions;
        Vector3 d = normalise(Vector3{float(x), float(y), float(z)});
        Hit hit = nearestHit(triangles, eye, d);
        if (!std::isfinite(hit.distance)) continue;
        ++hits;
        backs += dot(hit.normal, d) > 0;
      }
  if (hits >= directions * 3 / 4 && backs >= hits * 9 / 10) return "it sits inside the geometry";

  // One surface close up: rays across the view all meet one plane near
  // the eye.
  if (key.perspective) {
    int grid = 0, met = 0;
    bool onePlane = true, near = true;
    Vector3 first{0, 0, 0};
    for (int i = -3; i <= 3; ++i)
      for (int j = -3; j <= 3; ++j) {
        ++grid;
        Vector3 d = normalise(forward + up * (halfTan * i / 3.5f) + right * (halfTan * 4 / 3 * j / 3.5f));
        Hit hit = nearestHit(triangles, eye, d);
        if (!std::isfinite(hit.distance)) continue;
        ++met;
        Vector3 normal = normalise(hit.normal);
        if (met == 1) first = normal;
        onePlane = onePlane && std::fabs(dot(normal, first)) > 0.97f;
        near = near && hit.distance < 0.1f * framing.radius;
      }
    if (met >= grid * 9 / 10 && onePlane && near) return "it shows one surface close up";
  }

  // The whole scene a speck in the picture: its bounding sphere would
  // cover under 1% of a 4:3 frame.
  float distance = length(framing.centre - eye);
  if (key.perspective && distance > framing.radius && halfTan > 0) {
    float across = std::tan(std::asin(std::min(1.0f, framing.radius / distance))) / halfTan;
    if (3.14159265f * across * across / (4 * 4.0f / 3) < 0.01f) return "the scene is a speck far away in its view";
  }

  // How much of the scene's surface lies in view, at the player's default
  // 4:3 screen.
  double inView = 0, area = 0;
  for (const WorldTriangle& t : triangles) {
    float size = length(cross(t.b - t.a, t.c - t.a));
    if (!(size > 0) || !std::isfinite(size)) continue;
    area += size;
    // The centre and three points towards the corners, so that a large
    // triangle partly in view counts in part.
    Vector3 middle = (t.a + t.b + t.c) / 3;
    for (Vector3 p : {middle, (middle + t.a) / 2, (middle + t.b) / 2, (middle + t.c) / 2}) {
      Vector3 d = p - eye;
      float depth = dot(d, forward);
      if (depth <= key.nearClip || depth >= key.farClip) continue;
      float across = key.perspective ? depth * halfTan : key.zoom;
      if (std::fabs(dot(d, up)) <= across && std::fabs(dot(d, right)) <= across * 4 / 3) inView += size / 4;
    }
  }
  if (area > 0 && inView / area < 0.03)
    return "it shows only " + percent(inView / area) + " of the scene's surface";

  return "";
}

void chooseCamera(Import& import, const Framing& framing, const PackOptions& options) {
  std::vector<std::unique_ptr<Camera>>& cameras = import.scene.cameras;
  const uint32_t fromFile = uint32_t(cameras.size());
  const std::string& wanted = options.camera;
  auto addAutomatic = [&] {
    cameras.push_back(automaticCamera(import, framing, options));
    import.defaultCamera = fromFile;
  };
  if (fromFile == 0) {
    if (!wanted.empty() && wanted != "auto" && wanted != "0")
      throw ImportError(import.path + ": --camera " + wanted + ": the scene has no cameras; it is seen through the automatic one");
    addAutomatic();
    return;
  }
  if (wanted == "auto") {
    addAutomatic();
    import.progress("camera: the automatic view, number " + std::to_string(fromFile) + " (--camera auto)");
    return;
  }
  if (!wanted.empty()) {
    uint32_t chosen = fromFile;
    for (uint32_t c = 0; c < fromFile && chosen == fromFile; ++c)
      if (cameras[c]->name == wanted) chosen = c;
    bool number = wanted.find_first_not_of("0123456789") == std::string::npos && wanted.size() < 10;
    if (chosen == fromFile && number && std::stoul(wanted) < fromFile) chosen = uint32_t(std::stoul(wanted));
    if (chosen == fromFile) {
      std::string list;
      for (uint32_t c = 0; c < fromFile; ++c) list += "\n  " + std::to_string(c) + "  \"" + cameras[c]->name + "\"";
      throw ImportError(import.path + ": --camera " + wanted +
                        ": no camera of that name or number (auto is the automatic view); the scene has:" + list);
    }
    import.defaultCamera = chosen;
    std::string fault = cameraFault(import, cameras[chosen]->keys.keys[0], framing);
    if (!fault.empty()) import.warn("camera \"" + cameras[chosen]->name + "\": " + fault + "; kept, as --camera names it");
    return;
  }
  import.defaultCamera = 0;
  // The dynamics mode throws the models about in camera 0's view; what the
  // file's camera shows of the scene at rest says little there.
  if (options.mode == 0) return;
  std::string fault = cameraFault(import, cameras[0]->keys.keys[0], framing);
  if (fault.empty()) return;
  import.warn("camera \"" + cameras[0]->name + "\": " + fault + "; the saver opens on the automatic view instead (--camera 0 keeps it)");
  addAutomatic();
}
