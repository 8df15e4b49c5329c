// What a packed saver opens on: the cameras of a file (3DS targets and
// roll), the automatic camera of a scene without one, how lights are
// exposed, the probe frame's warning, and pack's command-line checks.
#include "render/extensions.h"
#include "render/frame.h"
#include "tests/support/gltf_scene.h"
#include "tools/command_line.h"
#include "tools/headless_frames.h"
#include "tools/pack/importer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr float degrees = 57.29578f;

// Whether the point lies inside the key's view volume, for a screen at
// least as wide as tall.
bool inView(const CameraKey& key, Vector3 point) {
  Vector3 eye = toVector(key.position), forward = normalise(toVector(key.direction)), up = normalise(toVector(key.up));
  Vector3 right = cross(forward, up);
  Vector3 d = point - eye;
  float depth = dot(d, forward);
  float halfTan = std::tan(key.fieldOfView / 2 / degrees);
  return depth > key.nearClip && depth < key.farClip && std::fabs(dot(d, up)) / depth < halfTan &&
         std::fabs(dot(d, right)) / depth < halfTan;
}

std::string sceneFile(const std::string& name, const std::string& body, const GltfBuffers& buffers) {
  fs::path path = scratch() / name;
  writeText(path, gltf(body, buffers));
  return path.string();
}

// A square from (0, 0, 0) to (1, 1, 0) whose front faces -z: seen from the
// usual front view (+z), its only faces are culled.
std::string backFacingSquare() {
  GltfBuffers buffers;
  std::string mesh = triangleMesh(buffers, {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
  return sceneFile("away.gltf", "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[" + mesh + "]", buffers);
}

// A unit cube's twelve outward triangles, the default white material.
std::vector<float> cubeTriangles() {
  static const int faces[6][4][3] = {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                                     {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
                                     {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}};
  std::vector<float> out;
  for (const auto& face : faces)
    for (int corner : {0, 1, 2, 0, 2, 3})
      for (int axis = 0; axis < 3; ++axis) out.push_back(float(face[corner][axis]));
  return out;
}

// --- Cameras of the file ----------------------------------------------------

// Hand-worked from the files' camera chunks and keyframer tracks (3DS is z up;
// the packed world is y up: x, y, z become x, z, -y). The eye is the camera
// node's origin, not that origin counted twice; the direction points at the
// target, whose track moves it.
struct ThreeDsView {
  const char* file;
  uint32_t tick;  // 30 per second over 25 keyframer frames per second
  Vector3 eye, direction;
  float roll;  // degrees between up and the vertical, about the line of sight
};

TEST(PackFileCameras, ThreeDsCamerasLookFromTheirNodeAtTheirTarget) {
  const ThreeDsView views[] = {
      // Eye (-65.87, 16.12, 0) looking at (14.43, 28.22, 0) at frame 0.
      {"3DS/TargetCameraAnim.3ds", 0, {-65.8677f, 0, -16.1213f}, {0.98886f, 0, -0.14889f}, 0},
      // Frame 60: the eye risen to z 85.42, the target moved to (100.41, 28.22, 0).
      {"3DS/TargetCameraAnim.3ds", 72, {-65.8677f, 85.4181f, -16.1213f}, {0.88763f, -0.45599f, -0.06455f}, 0},
      // Eye (-153.08, 3.27, 22.78), target (-37.23, -0.22, 22.78), rolled to
      // -77.3 degrees at frame 120 (tick 144, the timeline's last is 143).
      {"3DS/CameraRollAnim.3ds", 0, {-153.0771f, 22.7776f, -3.2720f}, {0.99955f, 0, 0.03013f}, 0.05f},
      {"3DS/CameraRollAnim.3ds", 143, {-153.0771f, 22.7776f, -3.2720f}, {0.99955f, 0, 0.03013f}, 76.7f},
  };
  for (const ThreeDsView& view : views) {
    SCOPED_TRACE(std::string(view.file) + " tick " + std::to_string(view.tick));
    auto import = importFile(testModels / view.file);
    ASSERT_EQ(import->scene.cameras.size(), 1u);
    EXPECT_FALSE(warned(*import, "does not look at the scene"));
    const Array<CameraKey>& keys = import->scene.cameras[0]->keys.keys;
    const CameraKey& key = keys[std::min<size_t>(view.tick, keys.size() - 1)];
    Vector3 eye = toVector(key.position), direction = normalise(toVector(key.direction)), up = toVector(key.up);
    EXPECT_LT(length(eye - view.eye), 0.01f) << eye.x << " " << eye.y << " " << eye.z;
    EXPECT_LT(length(direction - view.direction), 0.002f) << direction.x << " " << direction.y << " " << direction.z;
    EXPECT_NEAR(dot(up, direction), 0, 1e-4f);
    Vector3 level = normalise(Vector3{0, 1, 0} - direction * direction.y);
    EXPECT_NEAR(std::acos(std::clamp(dot(normalise(up), level), -1.0f, 1.0f)) * degrees, view.roll, 0.5f);
  }
}

// Their readers give these cameras the default look direction, +z, but the
// nodes are oriented as their programs orient cameras, looking down -z.
TEST(PackFileCameras, AseAndLightWaveCamerasLookDownTheirNodesMinusZ) {
  struct Case {
    const char* file;
    Vector3 eye, direction;
  };
  const Case cases[] = {
      // The scene of CameraRollAnim.3ds again, with the same eye and target.
      {"ASE/CameraRollAnim.ase", {-153.0771f, 22.7776f, -3.2720f}, {0.99955f, 0, 0.03013f}},
      // An unrotated camera at (-0.1, 0.95, 6.384) facing the cube at the origin.
      {"LWS/move_x.lws", {-0.1f, 0.95f, 6.384f}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto import = importFile(testModels / c.file);
    ASSERT_EQ(import->scene.cameras.size(), 1u);
    const CameraKey& key = import->scene.cameras[0]->keys.keys[0];
    Vector3 eye = toVector(key.position), direction = normalise(toVector(key.direction));
    EXPECT_LT(length(eye - c.eye), 0.01f) << eye.x << " " << eye.y << " " << eye.z;
    EXPECT_LT(length(direction - c.direction), 0.002f) << direction.x << " " << direction.y << " " << direction.z;
    EXPECT_FALSE(warned(*import, "shows nothing"));
  }
}

// --- The automatic camera ---------------------------------------------------

TEST(PackAutomaticCamera, LooksFromTheSideThatShowsTheFrontFaces) {
  Import import;
  std::vector<uint8_t> pixels = firstFrame(backFacingSquare(), import);
  const CameraKey& key = import.scene.cameras[0]->keys.keys[0];
  EXPECT_LT(key.position[2], 0) << "the square's front faces -z";
  EXPECT_GT(key.position[1], 0.5f) << "still from above";
  size_t covered = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) covered += pixels[i] > 3 || pixels[i + 1] > 3 || pixels[i + 2] > 3;
  EXPECT_GT(covered, pixels.size() / 4 / 100);
  EXPECT_FALSE(warned(import, "shows nothing"));
}

TEST(PackAutomaticCamera, FramesEveryTickAndOrbitsOncePerLoop) {
  // A triangle that flies 20 units along x in the first second and back.
  GltfBuffers buffers;
  std::string mesh = triangleMesh(buffers, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  int t = buffers.add(std::vector<float>{0, 1, 2}, 5126, "SCALAR", 1);
  int m = buffers.add(std::vector<float>{0, 0, 0, 20, 0, 0, 0, 0, 0}, 5126, "VEC3", 3);
  std::string path = sceneFile("flight.gltf",
                               "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[" + mesh +
                                   "],\"animations\":[{\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":"
                                   "\"translation\"}}],\"samplers\":[{\"input\":" + std::to_string(t) +
                                   ",\"output\":" + std::to_string(m) + "}]}]",
                               buffers);
  auto import = importFile(path);
  const Array<CameraKey>& keys = import->scene.cameras[0]->keys.keys;
  ASSERT_EQ(keys.size(), import->frames) << "one key per tick: the view moves";
  for (uint32_t tick = 0; tick < import->frames; ++tick) {
    Matrix world = worldMatrixAt(*import, 0, tick);
    for (Vector3 corner : {Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 1, 0}})
      EXPECT_TRUE(inView(keys[tick], transformPoint(corner, world))) << "tick " << tick;
  }

  // A still scene gets a timeline to orbit in; --still keeps one key.
  auto still = importFile(backFacingSquare());
  const Array<CameraKey>& orbit = still->scene.cameras[0]->keys.keys;
  ASSERT_GT(orbit.size(), 100u);
  // Half way round the loop the eye stands opposite its start.
  Vector3 start = toVector(orbit[0].position), half = toVector(orbit[orbit.size() / 2].position);
  EXPECT_NEAR(start.x + half.x, 1.0f, 0.05f);  // the square's centre is (0.5, 0.5, 0)
  EXPECT_NEAR(start.z + half.z, 0.0f, 0.05f);
  PackOptions options;
  options.still = true;
  auto fixed = importFile(backFacingSquare(), options);
  EXPECT_EQ(fixed->scene.cameras[0]->keys.keys.size(), 1u);
  EXPECT_EQ(fixed->frames, 1u);
}

// --- Lights ---------------------------------------------------------------

TEST(PackLightUnits, BrightestSurfaceIsExposedToOneAndRatiosKept) {
  // A sun of 6,830 lux, one of 683, and a 54,351 candela point light 10
  // units above a square at the origin.
  GltfBuffers buffers;
  std::string mesh = triangleMesh(buffers, {-1, 0, 1, 1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, -1, 0, -1});
  float s = std::sqrt(0.5f);
  std::ostringstream body;
  body << "\"extensionsUsed\":[\"KHR_lights_punctual\"],\"extensions\":{\"KHR_lights_punctual\":{\"lights\":["
       << "{\"name\":\"Sun\",\"type\":\"directional\",\"intensity\":6830},"
       << "{\"name\":\"Dim\",\"type\":\"directional\",\"intensity\":683},"
       << "{\"name\":\"Lamp\",\"type\":\"point\",\"intensity\":54351}]}},"
       << "\"scenes\":[{\"nodes\":[0,1,2,3]}],\"nodes\":[{\"mesh\":0},"
       << "{\"name\":\"Sun\",\"rotation\":[" << -s << ",0,0," << s << "],\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}},"
       << "{\"name\":\"Dim\",\"rotation\":[" << -s << ",0,0," << s << "],\"extensions\":{\"KHR_lights_punctual\":{\"light\":1}}},"
       << "{\"name\":\"Lamp\",\"translation\":[0,10,0],\"extensions\":{\"KHR_lights_punctual\":{\"light\":2}}}],"
       << "\"meshes\":[" << mesh << "]";
  Import import;
  std::vector<uint8_t> pixels = firstFrame(sceneFile("lights.gltf", body.str(), buffers), import);
  ASSERT_EQ(import.scene.lights.size(), 3u);
  const Light& sun = *import.scene.lights[0];
  const Light& dim = *import.scene.lights[1];
  const Light& lamp = *import.scene.lights[2];
  // All three light the square from above: together they give it 1.0,
  // 6,830 + 683 + 543.5 units of which the sun's are 6,830.
  const float exposure = 6830 + 683 + 54351.0f / 100;
  EXPECT_NEAR(sun.diffuse.keys[0].value[0], 6830 / exposure, 1e-4f);
  EXPECT_NEAR(dim.diffuse.keys[0].value[0], 683 / exposure, 1e-4f);
  // The lamp gives 54,351 / 10^2 = 543.5 lux at the square's centre, against
  // the sun's 6,830; its law is rescaled to 1 at that distance.
  const float* at = lamp.position.keys[0].value;
  float distance = length(Vector3{at[0], at[1], at[2]} - timelineFraming(import).centre);
  EXPECT_NEAR(distance, 10, 1e-3f);
  float attenuation = lamp.constantAttenuation.keys[0].value + lamp.linearAttenuation.keys[0].value * distance +
                      lamp.quadraticAttenuation.keys[0].value * distance * distance;
  EXPECT_NEAR(attenuation, 1, 1e-3f);
  EXPECT_NEAR(lamp.diffuse.keys[0].value[0], 54351.0f / 100 / exposure, 1e-4f);
  EXPECT_GT(lamp.constantAttenuation.keys[0].value, 0) << "no unbounded hot spot next to the lamp";
  // Drawn, the square is lit (the three lights and the ambient light add up
  // past 1 on it, so it may clamp).
  int brightest = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) brightest = std::max<int>(brightest, pixels[i]);
  EXPECT_GT(brightest, 100);
}

TEST(PackLightUnits, DefaultLightsShadeTheFacesOfAWhiteCube) {
  GltfBuffers buffers;
  std::string mesh = triangleMesh(buffers, cubeTriangles());
  Import import;
  std::vector<uint8_t> pixels =
      firstFrame(sceneFile("cube.gltf", "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[" + mesh + "]", buffers),
                 import);
  // A three-quarter view from above shows three faces; each gets its own
  // brightness and none is clamped.
  std::map<int, size_t> levels;
  for (size_t i = 0; i < pixels.size(); i += 4)
    if (pixels[i] > 3) ++levels[pixels[i] / 16];
  size_t faces = 0;
  for (auto [level, count] : levels) {
    faces += count > 300;
    EXPECT_LT(level, 255 / 16) << "a face clamps to white";
  }
  EXPECT_GE(faces, 3u);
}

// --- The probe frame --------------------------------------------------------

TEST(PackProbeFrame, WarnsWhenTheFirstFrameShowsNothing) {
  struct Case {
    const char* name;
    std::string scene;  // the glTF body
    const char* says;  // nothing when the frame shows something
  };
  GltfBuffers buffers;
  std::string mesh = triangleMesh(buffers, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  std::string shape = "\"meshes\":[" + mesh + "],";
  std::string camera = "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":0.8,\"znear\":0.1,\"zfar\":100}}]";
  const Case cases[] = {
      {"camera.gltf", shape + camera + ",\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[{\"mesh\":0},{\"translation\":[0.3,0.3,3],\"camera\":0}]", nullptr},
      // Turned round, the camera looks down +z, away from the triangle.
      {"away.gltf", shape + camera + ",\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[{\"mesh\":0},{\"translation\":[0.3,0.3,3],\"rotation\":[0,1,0,0],\"camera\":0}]",
       "nothing lies in view of camera"},
      // In view, but three pixels of the frame.
      {"far.gltf", shape + camera + ",\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[{\"mesh\":0},{\"translation\":[0.3,0.3,60],\"camera\":0}]",
       "small or far away in the view of camera"},
      // In view, but black on black.
      {"black.gltf", "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0,0,0,1]}}],\"meshes\":[" +
           triangleMesh(buffers, {0, 0, 0, 1, 0, 0, 0, 1, 0}, 0) + "]," + camera +
           ",\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[{\"mesh\":0},{\"translation\":[0.3,0.3,3],\"camera\":0}]",
       "background's colour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Import import;
    PackOptions options;
    options.camera = "0";  // kept, though poor: the probe judges what it shows
    firstFrame(sceneFile(c.name, c.scene, buffers), import, options);
    bool nothing = warned(import, "the saver's first frame shows nothing: ");
    EXPECT_EQ(nothing, c.says != nullptr);
    if (c.says) {
      EXPECT_TRUE(warned(import, c.says));
    }
  }
}

// --- The command line --------------------------------------------------------

std::string errorOf(const Arguments& args) {
  try {
    PackOptions options = parsePackOptions(args);
    options.quiet = true;
    Import import;
    packScene(options, import);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

TEST(PackCommandLineChecks, MistakesAreNamedBeforeTheImport) {
  fs::path folder = scratch() / "checks";
  fs::create_directories(folder);
  writeText(folder / "broken.gltf", "{ not json");
  std::string scene = backFacingSquare(), output = (folder / "saver").string();
  const struct {
    Arguments args;
    const char* says;
  } cases[] = {
      {{folder.string(), "-o", output}, "is a folder; give the scene file inside it"},
      // The output folder is checked first: the broken scene is never read.
      {{(folder / "broken.gltf").string(), "-o", (folder / "none" / "saver").string()}, "the folder"},
      {{scene, "-o", folder.string()}, "is a folder; give the file name of the saver"},
      {{scene, "-o", output, "--fps", "12.5"}, "--fps must be a whole number from 1 to 1000, not '12.5'"},
      {{scene, "-o", output, "--frames", "0"}, "--frames must be a whole number from 1 to 108000"},
      {{scene, "-o", output, "--player", "/bin/sh"}, "not a tessaloom player"},
      {{scene, "-o", output, "--player", TESSALOOM_BINARY_DIR "/bin/tessaloom-pack"}, "not a tessaloom player"},
      {{scene, "-o", output, "--player", folder.string()}, "not a file"},
  };
  for (const auto& c : cases) EXPECT_NE(errorOf(c.args).find(c.says), std::string::npos) << errorOf(c.args);
}

std::vector<uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackCommandLineChecks, ASaverGivenAsThePlayerLeavesItsPackageBehind) {
  fs::path folder = scratch() / "resaver";
  fs::create_directories(folder);
  std::string player = TESSALOOM_BINARY_DIR "/bin/tessaloom";
  ASSERT_EQ(errorOf({backFacingSquare(), "-o", (folder / "first").string(), "--player", player}), "");
  ASSERT_EQ(errorOf({(testModels / "3DS/fels.3ds").string(), "-o", (folder / "second").string(), "--player",
                     (folder / "first").string()}),
            "");
  std::vector<uint8_t> bare = fileBytes(player), second = fileBytes(folder / "second");
  ASSERT_GT(second.size(), bare.size() + 4);
  EXPECT_TRUE(std::equal(bare.begin(), bare.end(), second.begin()));
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= uint32_t(second[second.size() - 4 + i]) << (8 * i);
  EXPECT_EQ(bare.size() + length + 4, second.size()) << "only the new package follows the player";
}

TEST(PackCommandLineChecks, MaterialsGetOneLineUnlessVerbose) {
  // Eleven meshes of a triangle, each with a material of its own (Assimp
  // adds a twelfth, its default).
  GltfBuffers buffers;
  std::string materials, meshes, nodes;
  for (int m = 0; m < 11; ++m) {
    std::string sep = m ? "," : "";
    materials += sep + "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[" + std::to_string(m / 10.0) + ",0,0,1]}}";
    meshes += sep + triangleMesh(buffers, {0, 0, float(m), 1, 0, float(m), 0, 1, float(m)}, m);
    nodes += sep + "{\"mesh\":" + std::to_string(m) + "}";
  }
  std::string path = sceneFile("materials.gltf",
                               "\"materials\":[" + materials + "],\"scenes\":[{\"nodes\":[0,1,2,3,4,5,6,7,8,9,10]}],"
                               "\"nodes\":[" + nodes + "],\"meshes\":[" + meshes + "]",
                               buffers);
  for (bool verbose : {false, true}) {
    PackOptions options;
    options.scenePath = path;
    options.verbose = verbose;
    Import import;
    testing::internal::CaptureStderr();
    importScene(import, options);
    std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_NE(lines.find("converting 12 materials\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("material 12 of 12") != std::string::npos, verbose) << lines;
  }
}

}  // namespace
