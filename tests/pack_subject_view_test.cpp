// Where the automatic camera stands: on the subject, not the ground under
// it; above the horizon; over the rim of an open container; and where the
// orbit options put it.
#include "tests/support/gltf_scene.h"
#include "tools/pack/importer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

constexpr float degrees = 57.29578f;

// Quads as pairs of counter-clockwise triangles, given as corners.
void addQuad(std::vector<float>& out, Vector3 a, Vector3 b, Vector3 c, Vector3 d) {
  for (Vector3 p : {a, b, c, a, c, d}) out.insert(out.end(), {p.x, p.y, p.z});
}

// A box from low to high with outward faces; without its top when open.
std::vector<float> box(Vector3 l, Vector3 h, bool open = false) {
  std::vector<float> out;
  addQuad(out, {l.x, l.y, h.z}, {h.x, l.y, h.z}, {h.x, h.y, h.z}, {l.x, h.y, h.z});  // +z
  addQuad(out, {h.x, l.y, l.z}, {l.x, l.y, l.z}, {l.x, h.y, l.z}, {h.x, h.y, l.z});  // -z
  addQuad(out, {h.x, l.y, h.z}, {h.x, l.y, l.z}, {h.x, h.y, l.z}, {h.x, h.y, h.z});  // +x
  addQuad(out, {l.x, l.y, l.z}, {l.x, l.y, h.z}, {l.x, h.y, h.z}, {l.x, h.y, l.z});  // -x
  addQuad(out, {l.x, l.y, l.z}, {h.x, l.y, l.z}, {h.x, l.y, h.z}, {l.x, l.y, h.z});  // -y
  if (!open) addQuad(out, {l.x, h.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, l.z}, {l.x, h.y, l.z});  // +y
  return out;
}

// A single-sided ground square at y = 0 facing up, `half` wide each way.
std::vector<float> ground(float half) {
  std::vector<float> out;
  addQuad(out, {-half, 0, half}, {half, 0, half}, {half, 0, -half}, {-half, 0, -half});
  return out;
}

// A glTF scene of one red mesh (the subject) and, when given, a grey one.
std::string scene(const std::string& name, const std::vector<float>& subject, const std::vector<float>& floor = {}) {
  GltfBuffers buffers;
  std::string meshes = triangleMesh(buffers, subject, 0);
  std::string nodes = "{\"mesh\":0}";
  if (!floor.empty()) meshes += "," + triangleMesh(buffers, floor, 1), nodes += ",{\"mesh\":1}";
  fs::path path = scratch() / name;
  writeText(path, gltf("\"scenes\":[{\"nodes\":[0" + std::string(floor.empty() ? "" : ",1") + "]}],\"nodes\":[" + nodes +
                           "],\"meshes\":[" + meshes +
                           "],\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0,0,1]}},"
                           "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.5,0.5,0.5,1]}}]",
                           buffers));
  return path.string();
}

// The share of the frame the red subject covers.
double redShare(const std::vector<uint8_t>& pixels) {
  size_t red = 0;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) red += pixels[i] > 30 && pixels[i] > 2 * pixels[i + 1] + 10;
  return double(red) / double(pixels.size() / 4);
}

Vector3 eyeOf(const Import& import) { return toVector(import.scene.cameras[0]->keys.keys[0].position); }
Vector3 targetOf(const Import& import) {
  const CameraKey& key = import.scene.cameras[0]->keys.keys[0];
  return toVector(key.position) + toVector(key.direction);
}

TEST(PackSubjectView, ASmallThingOnAWideGroundFillsTheView) {
  std::string path = scene("on-ground.gltf", box({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}), ground(100));
  Import import;
  double share = redShare(firstFrame(path, import));
  EXPECT_GT(share, 0.12) << "the box, not the ground, decides the distance";
  EXPECT_LT(length(targetOf(import) - Vector3{0, 0.5f, 0}), 0.01f);
  Vector3 eye = eyeOf(import);
  EXPECT_GT(eye.y, 1) << "from above the box";
  EXPECT_LT(length(eye), 6);
  // The ground is not cut away by the clip planes.
  const CameraKey& key = import.scene.cameras[0]->keys.keys[0];
  EXPECT_GT(key.farClip, 100);
  EXPECT_LT(key.nearClip, eye.y * 0.6f);
}

TEST(PackSubjectView, NeverFromBelowWhatStandsAndOverTheRimOfAContainer) {
  struct Case {
    const char* what;
    std::vector<float> mesh;
    float top;
  } cases[] = {
      // Only the box's bottom and the ground faces would turn towards an eye
      // below; the sides show from above as well.
      {"a box on a ground", [] {
         auto m = box({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f});
         auto g = ground(1);
         m.insert(m.end(), g.begin(), g.end());
         return m;
       }(), 1},
      {"an open box", box({-1, 0, -1}, {1, 1.5f, 1}, true), 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto import = importFile(scene("stands.gltf", c.mesh));
    const Array<CameraKey>& keys = import->scene.cameras[0]->keys.keys;
    ASSERT_GT(keys.size(), 1u);
    // All the way round the orbit.
    for (size_t k = 0; k < keys.size(); k += keys.size() / 8) EXPECT_GT(keys[k].position[1], c.top) << "tick " << k;
  }
}

TEST(PackSubjectView, OrbitOptionsPlaceTheEye) {
  std::string path = scene("orbit.gltf", box({-1, 0, -1}, {1, 2, 1}));
  auto standard = importFile(path);
  float distance = length(eyeOf(*standard) - targetOf(*standard));
  PackOptions options;
  options.orbitStart = 90;
  options.orbitHeight = 60;
  options.orbitDistance = 2;
  auto placed = importFile(path, options);
  Vector3 from = eyeOf(*placed) - targetOf(*placed);
  EXPECT_NEAR(length(from), 2 * distance, 1e-3f * distance);
  EXPECT_NEAR(std::asin(from.y / length(from)) * degrees, 60, 0.01f);
  EXPECT_NEAR(std::atan2(from.x, from.z) * degrees, 90, 0.01f) << "starts on +x";
}

// The three-quarter view follows the model's longest horizontal axis even
// when it lies diagonally.
TEST(PackSubjectView, ThreeQuarterViewOfTheLongestAxis) {
  std::vector<float> slab = box({-4, 0, -0.5f}, {4, 1, 0.5f});
  // Turned 30 degrees about y, its length runs along (cos 30, 0, -sin 30).
  float c = std::cos(30 / degrees), s = std::sin(30 / degrees);
  for (size_t i = 0; i < slab.size(); i += 3) {
    float x = slab[i], z = slab[i + 2];
    slab[i] = c * x + s * z, slab[i + 2] = -s * x + c * z;
  }
  auto import = importFile(scene("diagonal.gltf", slab));
  Vector3 from = eyeOf(*import) - targetOf(*import);
  float azimuth = std::atan2(from.x, from.z) * degrees;
  float axis = std::atan2(c, -s) * degrees;
  float offAxis = std::fmod(std::fabs(azimuth - axis) + 360, 90.0f);
  EXPECT_NEAR(offAxis, 45, 0.5f) << azimuth;
}

// pack and inspect --json as a user runs them: the package tells where each
// camera stands at tick 0 and what the drawn scene spans, with its up axis.
nlohmann::json packAndInspect(const std::string& scenePath, const std::string& options) {
  std::string tool = std::string(TESSALOOM_BINARY_DIR) + "/bin/tessaloom-pack";
  std::string package = (scratch() / "inspected.pkg").string(), out = (scratch() / "inspect.json").string();
  std::string command = "'" + tool + "' pack '" + scenePath + "' -o '" + package + "' --package-only --quiet " + options +
                        " && '" + tool + "' inspect --json '" + package + "' >'" + out + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out);
  return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

TEST(PackSubjectView, InspectReportsTheCameraAndTheBoundsFromThePackage) {
  std::string path = scene("inspect.gltf", box({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}), ground(100));
  nlohmann::json report = packAndInspect(path, "--orbit-start 90 --orbit-height 45 --orbit-distance 1.5");
  ASSERT_EQ(report["cameras"].size(), 1u);
  const nlohmann::json& camera = report["cameras"][0];
  Vector3 eye{camera["eye"][0], camera["eye"][1], camera["eye"][2]};
  Vector3 target{camera["target"][0], camera["target"][1], camera["target"][2]};
  EXPECT_LT(length(target - Vector3{0, 0.5f, 0}), 1e-3f) << "it looks at the box";
  Vector3 from = eye - target;
  EXPECT_NEAR(std::asin(from.y / length(from)) * degrees, 45, 0.01f);
  EXPECT_NEAR(std::atan2(from.x, from.z) * degrees, 90, 0.01f);
  EXPECT_EQ(camera["fieldOfView"], 45);
  const nlohmann::json& bounds = report["bounds"];
  EXPECT_EQ(bounds["up"], "+y");
  EXPECT_EQ(bounds["min"][1], 0);
  EXPECT_EQ(bounds["max"][1], 1);
  EXPECT_EQ(bounds["max"][0], 100) << "the ground is drawn, though it does not decide the view";
  // 1.5 times the distance that frames the box alone: its bounding sphere
  // fits the 45 degree view with a tenth to spare.
  float framed = std::sqrt(3.0f) / 2 / std::sin(22.5f / degrees) * 1.1f;
  EXPECT_NEAR(length(from), 1.5f * framed, 1e-3f);
}

}  // namespace
