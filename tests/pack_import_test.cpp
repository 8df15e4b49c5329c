// The packer against small scenes written here and real scenes from Debian's
// assimp-testmodels: what lands in the package Scene, and what the player
// makes of it (the skin's deformation, the package read back).
#include "platform/headless_gl.h"
#include "render/animation.h"
#include "render/extensions.h"
#include "render/frame.h"
#include "render/math.h"
#include "render/skinning.h"
#include "scene/package_stream.h"
#include "tests/support/fixtures.h"
#include "tests/support/gltf_scene.h"
#include "tools/command_line.h"
#include "tools/pack/importer.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The package's payload, loaded into the player's global scene.
void loadIntoPlayer(const Import& import, uint32_t playback = 1) {
  // The contents hold a pointer to the import's scene, so the import has to stay alive until
  // writePayload has returned. Going through the written bytes, instead of handing the Scene over,
  // means that the player tests see what survives writing and reading back.
  PackageContents contents;
  contents.scene = &import.scene;
  contents.pngs = import.pngs;
  contents.saver.playbackStyle = playback;
  loadSceneFrom(writePayload(contents));
}

// The position in sourceNodes is also the node's index in the package scene, so callers use the
// result on scene.nodes directly. Entries may be null and are passed over; if two nodes share a
// name, the first wins.
uint32_t nodeNamed(const Import& import, const char* name) {
  for (uint32_t i = 0; i < import.sourceNodes.size(); ++i)
    if (import.sourceNodes[i] && std::strcmp(import.sourceNodes[i]->mName.C_Str(), name) == 0) return i;
  // A helper that returns a value cannot use ASSERT, so a missing name is recorded as a failure
  // and the test runs on with node 0.
  ADD_FAILURE() << "no node " << name;
  return 0;
}

// A failed decode is reported with its reason but does not stop the caller, which then gets the
// image as decodeImage left it.
RgbaImage decodedPng(const std::vector<uint8_t>& png) {
  RgbaImage image;
  std::string reason;
  EXPECT_TRUE(decodeImage(png.data(), png.size(), image, reason)) << reason;
  return image;
}

// A 2 x 2 picture: top row red, bottom row blue, the right column half
// transparent when alpha asks.
std::vector<uint8_t> redOverBlue(bool alpha = false) {
  // The bytes run texel by texel, top row first: bytes 0 to 3 are top left, 4 to 7 top right, 8 to
  // 11 bottom left. So pixels[3] is a left alpha, which stays 255, pixels[7] a right alpha, which
  // may be 128, and pixels[8 + 2] the blue of the bottom row. The tests below rely on these
  // positions.
  uint8_t a = alpha ? 128 : 255;
  uint8_t pixels[16] = {255, 0, 0, 255, 255, 0, 0, a, 0, 0, 255, 255, 0, 0, 255, a};
  return encodePng(2, 2, PixelRgba, pixels);
}

// The player keeps its scene in a global, so a test that loads one must derive from this fixture.
// TearDown also runs after a failed ASSERT, so the next test does not start with this one's scene.
class PlayerScene : public testing::Test {
protected:
  void TearDown() override { destroyScene(); }
};

// --- Node tree and baked animation -------------------------------------

TEST(PackNodes, RealSkinBakesOneKeyPerTickForTheMovingJointOnly) {
  // simple_skin: 5.5 s at glTF's 1,000 ticks per second; only nodes[2] turns.
  PackOptions options;
  // 5.5 s at 10 ticks per second gives the 55 frames expected below, ticks 0 to 54.
  options.fps = 10;
  auto import = importFile(testModels / "glTF2/simple_skin/simple_skin.gltf", options);
  EXPECT_EQ(import->frames, 55u);  // a loop leaves out the end pose
  ASSERT_EQ(import->scene.nodes.size(), 3u);
  const Node& joint = *import->scene.nodes[nodeNamed(*import, "nodes[2]")];
  ASSERT_EQ(joint.transform.keys.size(), 55u);
  // A baked key covers one tick, with both ends included, so its start and end are equal. The last
  // key is left out of the loop because it holds until endOfTime; a joint that never turns gets a
  // single key of that kind.
  for (uint32_t i = 0; i < 54; ++i) {
    EXPECT_EQ(joint.transform.keys[i].startTime, i);
    EXPECT_EQ(joint.transform.keys[i].endTime, i);
  }
  EXPECT_EQ(joint.transform.keys[54].endTime, endOfTime);
  EXPECT_EQ(import->scene.nodes[nodeNamed(*import, "nodes[1]")]->transform.keys.size(), 1u);
  EXPECT_EQ(import->scene.nodes[nodeNamed(*import, "nodes[1]")]->transform.keys[0].endTime, endOfTime);

  // With the end pose included the count is 55 + 1 = 56. A frame count given outright, 7 below,
  // takes the place of the one worked out from the clip's length.
  options.playback = 0;  // ping-pong shows both end poses
  EXPECT_EQ(importFile(testModels / "glTF2/simple_skin/simple_skin.gltf", options)->frames, 56u);
  options.frames = 7;
  EXPECT_EQ(importFile(testModels / "glTF2/simple_skin/simple_skin.gltf", options)->frames, 7u);
}

TEST(PackNodes, UnspecifiedTicksPerSecondMeansTwentyFive) {
  // The 3DS reader leaves mTicksPerSecond 0; its 90 ticks last 3.6 s.
  auto import = importFile(testModels / "3DS/TargetCameraAnim.3ds");
  // The three numbers belong together: 90 ticks / 25 per second = 3.6 s, and at the default 30
  // frames per second that makes 108 frames. Checking that Assimp really reports 0 shows that the
  // fallback is what is being tested.
  ASSERT_NE(import->animation, nullptr);
  EXPECT_EQ(import->animation->mTicksPerSecond, 0.0);
  EXPECT_EQ(import->frames, 108u);
}

TEST(PackNodes, ParentsComeBeforeChildrenAndChildListsMatch) {
  auto import = importFile(testModels / "FBX/animation_with_skeleton.fbx");
  const auto& nodes = import->scene.nodes;
  // A root's parent is -1, so the comparison holds for node 0 as well. With parents first, one
  // forward pass over the list can build world matrices, since a parent's matrix is ready when its
  // children need it.
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    EXPECT_LT(nodes[i]->parent, int32_t(i));
    for (uint32_t child : nodes[i]->children) EXPECT_EQ(nodes[child]->parent, int32_t(i));
  }
}

// --- Skinning -------------------------------------------------------------

// An arm along +x from 0 to 2 with a shoulder at the origin and an elbow at
// x = 1 that bends 90 degrees about z in the first second. The mesh's node
// is moved by (0, 0, 5), which glTF says a skin ignores.
fs::path writeArm() {
  // Four x positions with two heights each make eight vertices: the even ones lie at y = 0, the
  // odd ones at y = 0.2. Up to x = 1 they follow the shoulder alone, at x = 2 the elbow alone, and
  // at x = 1.5 both.
  GltfBuffers buffers;
  std::vector<float> positions;
  std::vector<uint16_t> joints, indices;
  std::vector<float> weights;
  const float xs[4] = {0, 1, 1.5f, 2};
  for (float x : xs)
    for (float y : {0.0f, 0.2f}) {
      positions.insert(positions.end(), {x, y, 0});
      // These numbers index the skin's joint list, [1,2] in the JSON below, and not the nodes: 0
      // is Shoulder (node 1) and 1 is Elbow (node 2). The last two slots are unused and have
      // weight 0.
      joints.insert(joints.end(), {0, 1, 0, 0});
      if (x <= 1) weights.insert(weights.end(), {1, 0, 0, 0});
      else if (x < 2) weights.insert(weights.end(), {0.3f, 0.3f, 0, 0});  // renormalised to halves
      else weights.insert(weights.end(), {0, 1, 0, 0});
    }
  // Quad q starts at vertex 2q and borrows the next pair, so q = 1 gives the triangles 2,4,5 and
  // 2,5,3, both counter-clockwise seen from +z.
  for (uint16_t q = 0; q < 3; ++q) {
    uint16_t a = q * 2;
    indices.insert(indices.end(), {a, uint16_t(a + 2), uint16_t(a + 3), a, uint16_t(a + 3), uint16_t(a + 1)});
  }
  // glTF stores matrices by column, so the translation is in elements 12 to 14. The second matrix
  // moves x by -1, which undoes the elbow's rest position at x = 1; without it the unbent arm
  // would already be shifted.
  std::vector<float> inverseBind = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                    1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1};
  // The quaternion (0, 0, s, s) is a turn of 90 degrees about z, as s is both the sine and the
  // cosine of half that angle. The first key, (0, 0, 0, 1), is no turn.
  float s = std::sqrt(0.5f);
  std::vector<float> times = {0, 1}, rotations = {0, 0, 0, 1, 0, 0, s, s};
  // add takes glTF's component type (5126 is float, 5123 is uint16_t), the accessor's shape and
  // the number of components in one element. It returns the accessor index that goes into the
  // JSON, so the data has to be added before the body is put together.
  int p = buffers.add(positions, 5126, "VEC3", 3);
  int j = buffers.add(joints, 5123, "VEC4", 4);
  int w = buffers.add(weights, 5126, "VEC4", 4);
  int i = buffers.add(indices, 5123, "SCALAR", 1);
  int ib = buffers.add(inverseBind, 5126, "MAT4", 16);
  int t = buffers.add(times, 5126, "SCALAR", 1);
  int r = buffers.add(rotations, 5126, "VEC4", 4);
  std::ostringstream body;
  body << "\"scenes\":[{\"nodes\":[0,1]}],"
       << "\"nodes\":[{\"name\":\"Arm\",\"mesh\":0,\"skin\":0,\"translation\":[0,0,5]},"
       << "{\"name\":\"Shoulder\",\"children\":[2]},{\"name\":\"Elbow\",\"translation\":[1,0,0]}],"
       << "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" << p << ",\"JOINTS_0\":" << j
       << ",\"WEIGHTS_0\":" << w << "},\"indices\":" << i << "}]}],"
       << "\"skins\":[{\"inverseBindMatrices\":" << ib << ",\"joints\":[1,2]}],"
       << "\"animations\":[{\"name\":\"Bend\",\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"rotation\"}}],"
       << "\"samplers\":[{\"input\":" << t << ",\"output\":" << r << ",\"interpolation\":\"LINEAR\"}]}]";
  fs::path path = scratch() / "arm.gltf";
  writeText(path, gltf(body.str(), buffers));
  return path;
}

TEST_F(PlayerScene, BentArmDeformsToTheHandComputedPose) {
  PackOptions options;
  // Ping-pong keeps the end pose: one second at 30 ticks makes 31 keys, so tick 30 is the full 90
  // degrees and tick 15 is 45. A loop would stop at tick 29 and the cases below could not test the
  // right angle.
  options.playback = 0;
  auto import = importFile(writeArm(), options);
  ASSERT_EQ(import->frames, 31u);
  EXPECT_EQ(import->scene.nodes[nodeNamed(*import, "Elbow")]->transform.keys.size(), 31u);
  EXPECT_EQ(import->scene.nodes[nodeNamed(*import, "Shoulder")]->transform.keys.size(), 1u);
  EXPECT_TRUE(import->warnings.empty());

  // Names are still looked up in the import while the nodes come from the player's global scene.
  // This works because the payload keeps the order of the nodes.
  loadIntoPlayer(*import);
  Node& arm = *scene.nodes[nodeNamed(*import, "Arm")];
  ASSERT_GE(arm.model, 0);
  Mesh& mesh = *scene.models[arm.model]->meshes.keys[0].mesh;
  ASSERT_TRUE(mesh.skinned);
  ASSERT_EQ(mesh.subMeshes.size(), 1u);
  const SubMesh& sub = mesh.subMeshes[0];

  // Where each bind-pose point is at 45 and 90 degrees, by hand: the
  // shoulder stays, the elbow turns about (1, 0, 0), the mid vertex averages.
  struct Case {
    uint32_t tick;
    float x, y;  // bind pose
    float wx, wy;  // world
  };
  // For example, (2, 0.2) lies (1, 0.2) from the elbow; turned by 90 degrees that becomes (-0.2,
  // 1), so the point lands at (0.8, 1). The mid vertex (1.5, 0) stays put for the shoulder and
  // goes to (1, 0.5) for the elbow, and the average is (1.25, 0.25). At tick 15 the sine and
  // cosine are both c.
  const float c = std::sqrt(0.5f);
  const Case cases[] = {
      {30, 0, 0, 0, 0},        {30, 1, 0.2f, 1, 0.2f},     {30, 2, 0, 1, 1},
      {30, 2, 0.2f, 0.8f, 1},  {30, 1.5f, 0, 1.25f, 0.25f}, {15, 2, 0, 1 + c, c},
      {15, 1.5f, 0.2f, 0.5f * (1.5f + 1 + 0.5f * c - 0.2f * c), 0.5f * (0.2f + 0.5f * c + 0.2f * c)},
      {0, 2, 0.2f, 2, 0.2f},
  };
  for (const Case& test : cases) {
    // The time is set first because deform works from the pose of the current tick; a null result
    // means that it succeeded. The cases go from tick 30 down to 15 and 0, so they also cover
    // stepping back in time.
    setSceneTime(test.tick);
    ASSERT_EQ(deform(mesh, arm), nullptr);
    bool found = false;
    // Vertices are matched by their bind position, not by index, so the case does not depend on
    // the order in which the packer leaves them. The found flag makes a case fail if it matches
    // nothing, where it would otherwise pass without a check.
    for (size_t v = 0; v < sub.vertices.size(); ++v) {
      if (std::fabs(sub.vertices[v].position[0] - test.x) > 1e-5f || std::fabs(sub.vertices[v].position[1] - test.y) > 1e-5f)
        continue;
      found = true;
      // Deformed positions are in the mesh node's own space, so the world matrix is still to be
      // applied. It adds the node's 5 along z; the result can be 0 only if deform has taken that 5
      // off beforehand.
      Vector3 world = transformPoint(toVector(sub.deformedVertices[v].position), arm.worldMatrix);
      EXPECT_NEAR(world.x, test.wx, 1e-4f) << "tick " << test.tick << " vertex " << test.x << "," << test.y;
      EXPECT_NEAR(world.y, test.wy, 1e-4f) << "tick " << test.tick << " vertex " << test.x << "," << test.y;
      EXPECT_NEAR(world.z, 0, 1e-4f) << "the skin ignores its node's own translation";
      // A negative bone node marks an unused slot, whose weight does not count. For the mid vertex
      // this shows that the file's 0.3 + 0.3 was scaled up to 1.
      float sum = 0;
      for (int k = 0; k < 4; ++k)
        if (sub.skinWeights[v].boneNodes[k] >= 0) sum += sub.skinWeights[v].weights[k];
      EXPECT_NEAR(sum, 1, 1e-6f);
    }
    EXPECT_TRUE(found) << test.x << "," << test.y;
  }
}

TEST_F(PlayerScene, RealSkinDrawsWhereItsInverseBindMatricesPutIt) {
  // simple_skin's joints stand at x = 0 while their inverse bind matrices
  // move x by -0.5, so at its unturned first tick glTF draws the skin half a
  // unit left of its raw vertices.
  auto import = importFile(testModels / "glTF2/simple_skin/simple_skin.gltf");
  loadIntoPlayer(*import);
  Node& owner = *scene.nodes[nodeNamed(*import, "nodes[0]")];
  Mesh& mesh = *scene.models[owner.model]->meshes.keys[0].mesh;
  // Going to tick 1 first makes the move to tick 0 a change of time, whatever tick the scene held
  // after loading.
  setSceneTime(1);
  setSceneTime(0);
  ASSERT_EQ(deform(mesh, owner), nullptr);
  for (const SubMesh& sub : mesh.subMeshes)
    for (size_t v = 0; v < sub.vertices.size(); ++v) {
      Vector3 world = transformPoint(toVector(sub.deformedVertices[v].position), owner.worldMatrix);
      // Only x may differ from the raw vertex, by the -0.5 of the inverse bind matrices. A player
      // that left those matrices out would draw the skin on its raw vertices.
      EXPECT_NEAR(world.x, sub.vertices[v].position[0] - 0.5f, 1e-4f);
      EXPECT_NEAR(world.y, sub.vertices[v].position[1], 1e-4f);
      EXPECT_NEAR(world.z, sub.vertices[v].position[2], 1e-4f);
    }
}

// --- Cameras and lights -----------------------------------------------------

// A triangle, a camera on a rig that moves 10 along x in the first second,
// and a directional and a spot light.
fs::path writeCameraScene() {
  // The rig's resting translation equals its first animation key, 10 along x, so tick 0 looks the
  // same with or without the animation. The eye is the rig's child and adds 3 along z, which puts
  // it at (10, 0, 3) to begin with and at (20, 0, 3) after one second.
  GltfBuffers buffers;
  std::string mesh = triangleMesh(buffers, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  std::vector<float> times = {0, 1}, moves = {10, 0, 0, 20, 0, 0};
  int t = buffers.add(times, 5126, "SCALAR", 1);
  int m = buffers.add(moves, 5126, "VEC3", 3);
  float s = std::sqrt(0.5f);
  std::ostringstream body;
  // Nodes 0, 1, 3 and 4 are the roots; the eye, node 2, is reached through its rig. Each light is
  // attached by a node that names its place in the extension's list, so the light's position and
  // direction come from that node.
  body << "\"extensionsUsed\":[\"KHR_lights_punctual\"],"
       << "\"extensions\":{\"KHR_lights_punctual\":{\"lights\":["
       << "{\"name\":\"Sun\",\"type\":\"directional\",\"color\":[1,0.5,0.25]},"
       << "{\"name\":\"Spot\",\"type\":\"spot\",\"spot\":{\"innerConeAngle\":0.2,\"outerConeAngle\":0.5}}]}},"
       << "\"scenes\":[{\"nodes\":[0,1,3,4]}],"
       << "\"nodes\":[{\"name\":\"Shape\",\"mesh\":0},"
       << "{\"name\":\"Rig\",\"translation\":[10,0,0],\"children\":[2]},"
       << "{\"name\":\"Eye\",\"translation\":[0,0,3],\"camera\":0},"
       << "{\"name\":\"SunNode\",\"rotation\":[" << -s << ",0,0," << s << "],\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}},"
       << "{\"name\":\"SpotNode\",\"translation\":[0,4,0],\"extensions\":{\"KHR_lights_punctual\":{\"light\":1}}}],"
       << "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"aspectRatio\":1.5,\"yfov\":0.7,\"znear\":0.1,\"zfar\":50}}],"
       << "\"meshes\":[" << mesh << "],"
       << "\"animations\":[{\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}}],"
       << "\"samplers\":[{\"input\":" << t << ",\"output\":" << m << "}]}]";
  fs::path path = scratch() / "camera.gltf";
  writeText(path, gltf(body.str(), buffers));
  return path;
}

TEST(PackCameras, GltfFieldOfViewAndPositionAreCorrected) {
  PackOptions options;
  options.playback = 0;
  options.camera = "Eye";  // it looks past the shape, and would be replaced
  auto import = importFile(writeCameraScene(), options);
  ASSERT_EQ(import->scene.cameras.size(), 1u);
  const Camera& camera = *import->scene.cameras[0];
  ASSERT_EQ(camera.keys.keys.size(), 31u) << "the camera follows its animated rig, one key per tick";
  // The package holds the whole vertical angle in degrees, while glTF gives radians; 57.29578 is
  // 180 / pi, so 0.7 rad becomes about 40.1 degrees.
  const CameraKey& first = camera.keys.keys[0];
  // yfov 0.7 rad, not 0.7 x 1.5.
  EXPECT_NEAR(first.fieldOfView, 0.7f * 57.29578f, 1e-3f);
  // The eye is the node's origin, not its translation applied twice.
  EXPECT_NEAR(first.position[0], 10, 1e-5f);
  EXPECT_NEAR(first.position[1], 0, 1e-5f);
  EXPECT_NEAR(first.position[2], 3, 1e-5f);
  // The rig moves evenly from 10 to 20 over 30 ticks, so the middle key, tick 15, must stand at
  // 15.
  EXPECT_NEAR(camera.keys.keys[15].position[0], 15, 1e-4f);
  EXPECT_NEAR(camera.keys.keys[30].position[0], 20, 1e-4f);
  EXPECT_NEAR(first.direction[2], -1, 1e-6f);
  EXPECT_NEAR(first.up[1], 1, 1e-6f);
  EXPECT_FLOAT_EQ(first.nearClip, 0.1f);
  EXPECT_FLOAT_EQ(first.farClip, 50);
  EXPECT_EQ(first.perspective, 1u);
  EXPECT_EQ(camera.name, "Eye");
}

TEST(PackCameras, ColladaFieldOfViewIsTheWholeHorizontalAngle) {
  // duck.dae gives yfov 37.8492 degrees at aspect 1.5; Assimp turns it into
  // the whole horizontal angle, which the packer turns back.
  auto import = importFile(testModels / "Collada/duck.dae");
  ASSERT_EQ(import->scene.cameras.size(), 1u);
  // At aspect 1.5 the horizontal angle is about 54.4 degrees, since tan(h / 2) = 1.5 x tan(37.85 /
  // 2). An angle that was not turned back would therefore miss by far more than the tolerance.
  EXPECT_NEAR(import->scene.cameras[0]->keys.keys[0].fieldOfView, 37.8492f, 0.01f);
}

TEST(PackLights, EachKindMapsToALightTypeThePlayerKnows) {
  auto import = importFile(writeCameraScene());
  ASSERT_EQ(import->scene.lights.size(), 2u);
  const Light* sun = nullptr;
  const Light* spot = nullptr;
  // The conditional picks which pointer is assigned: type 0 goes to sun and anything else to spot.
  // If both lights came out as the same kind, one pointer would stay null and the ASSERT would
  // stop the test before it is used. The lights still belong to the import.
  for (const auto& light : import->scene.lights) (light->type == 0 ? sun : spot) = light.get();
  ASSERT_TRUE(sun && spot);
  // A directional light shines along its node's -z; turned -90 degrees about
  // x it shines down, so its position is the direction up towards it, w = 0.
  const float* towards = sun->position.keys[0].value;
  EXPECT_NEAR(towards[1], 1, 1e-5f);
  EXPECT_EQ(towards[3], 0);
  // The sun keeps its colour; the spot above adds a little to what the
  // surface facing up receives, and the two together are exposed to 1.
  EXPECT_FLOAT_EQ(sun->diffuse.keys[0].value[1] / sun->diffuse.keys[0].value[0], 0.5f);
  EXPECT_GT(sun->diffuse.keys[0].value[0], 0.9f);
  EXPECT_LT(sun->diffuse.keys[0].value[0], 1.0f);
  EXPECT_EQ(spot->type, 3u);
  EXPECT_NEAR(spot->position.keys[0].value[1], 4, 1e-5f);
  // w = 1 marks a light with a real place, the node's (0, 4, 0), in contrast to the sun's w = 0.
  EXPECT_EQ(spot->position.keys[0].value[3], 1);
  EXPECT_NEAR(spot->spotDirection.keys[0].value[2], -1, 1e-5f);
  // glTF's outer cone angle is measured from the axis to the edge, as the cutoff is, so 0.5 rad
  // becomes about 28.6 degrees and is not halved.
  EXPECT_NEAR(spot->spotCutoff.keys[0].value, 0.5f * 57.29578f, 1e-3f);
  EXPECT_GT(spot->spotExponent.keys[0].value, 0);
}

TEST(PackCameras, SceneWithoutCameraOrLightsGetsAFramingCameraAndDefaultLights) {
  GltfBuffers buffers;
  // The triangle stands 100 units from the origin, so a camera that merely looked at the origin
  // would not pass. Its box runs from (100, 0, 0) to (104, 4, 0), and those four corners are
  // checked below.
  std::string mesh = triangleMesh(buffers, {100, 0, 0, 104, 0, 0, 100, 4, 0});
  fs::path path = scratch() / "bare.gltf";
  writeText(path, gltf("\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[" + mesh + "]", buffers));
  auto import = importFile(path);
  ASSERT_EQ(import->scene.cameras.size(), 1u);
  EXPECT_EQ(import->scene.lights.size(), 3u);  // key, fill and back light
  const CameraKey& key = import->scene.cameras[0]->keys.keys[0];
  // Every corner of the triangle's box lies inside the view: in front, between
  // near and far, and within the vertical and horizontal half angles.
  Vector3 eye = toVector(key.position), forward = normalise(toVector(key.direction)), up = normalise(toVector(key.up));
  // This is the cross product of forward and up. Together the three unit vectors let a corner be
  // split into its depth and its offsets across the view.
  Vector3 right{forward.y * up.z - forward.z * up.y, forward.z * up.x - forward.x * up.z, forward.x * up.y - forward.y * up.x};
  // The field of view is the whole angle in degrees, so it is halved and turned into radians
  // before the tangent is taken.
  float halfTan = std::tan(key.fieldOfView / 2 / 57.29578f);
  for (Vector3 corner : {Vector3{100, 0, 0}, Vector3{104, 4, 0}, Vector3{104, 0, 0}, Vector3{100, 4, 0}}) {
    // An offset divided by its depth is the tangent of the angle away from the view's centre, and
    // the corner is in view while that is below halfTan. The division makes sense only for a
    // corner in front of the eye, which the near-plane check covers.
    Vector3 d = corner - eye;
    float depth = dot(d, forward);
    EXPECT_GT(depth, key.nearClip);
    EXPECT_LT(depth, key.farClip);
    EXPECT_LT(std::fabs(dot(d, up)) / depth, halfTan);
    EXPECT_LT(std::fabs(dot(d, right)) / depth, halfTan);  // a screen wider than tall shows more
  }
}

TEST(PackCameras, LogoModeStandsTheSceneOnZAndOwnsCameraZero) {
  PackOptions options;
  options.mode = 2;
  auto import = importFile(writeCameraScene(), options);
  // The scene file has a camera of its own that follows a moving rig and would have 30 keys or
  // more. One camera with a single key shows that the mode has put its own still camera in its
  // place.
  ASSERT_EQ(import->scene.cameras.size(), 1u);
  const CameraKey& key = import->scene.cameras[0]->keys.keys[0];
  EXPECT_EQ(import->scene.cameras[0]->keys.keys.size(), 1u);
  EXPECT_NEAR(key.up[2], 1, 1e-6f);
  // The triangle's top corner (0, 1, 0) now stands at z = 1.
  Matrix world = worldMatrixAt(*import, nodeNamed(*import, "Shape"), 0);
  // The whole scene is turned by 90 degrees about x, which takes +y to +z. The check uses the
  // node's world matrix, so it does not matter at which node the turn was added.
  Vector3 top = transformPoint({0, 1, 0}, world);
  EXPECT_NEAR(top.z, 1, 1e-6f);
  EXPECT_NEAR(top.y, 0, 1e-6f);
}

// --- Materials and textures ---------------------------------------------

// Quads with a material each; the test gives the materials, images and
// textures JSON.
fs::path writeQuads(const std::string& name, const std::string& materials, const std::string& images, int count,
                    bool camera = false) {
  // All quads share one set of vertices and differ in their material and place: quad q uses
  // material q and stands at x = 3q. The materials given must therefore number at least count, in
  // the same order.
  GltfBuffers buffers;
  // (-1, 1) top left has uv (0, 0): glTF's uv origin is the picture's top left.
  std::vector<float> positions = {-1, 1, 0, -1, -1, 0, 1, -1, 0, 1, 1, 0};
  std::vector<float> uvs = {0, 0, 0, 1, 1, 1, 1, 0};
  // The corners go top left, bottom left, bottom right, top right, so both triangles are
  // counter-clockwise from +z, the side the camera looks from.
  std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3};
  int p = buffers.add(positions, 5126, "VEC3", 3);
  int u = buffers.add(uvs, 5126, "VEC2", 2);
  int i = buffers.add(indices, 5123, "SCALAR", 1);
  std::string meshes, nodes, roots;
  for (int q = 0; q < count; ++q) {
    meshes += std::string(q ? "," : "") + "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) +
              ",\"TEXCOORD_0\":" + std::to_string(u) + "},\"indices\":" + std::to_string(i) +
              ",\"material\":" + std::to_string(q) + "}]}";
    nodes += std::string(q ? "," : "") + "{\"name\":\"Quad" + std::to_string(q) + "\",\"mesh\":" + std::to_string(q) +
             ",\"translation\":[" + std::to_string(3 * q) + ",0,0]}";
    roots += std::string(q ? "," : "") + std::to_string(q);
  }
  if (camera) {
    // Camera 0 three units in front of the first quad, looking at it.
    nodes += ",{\"name\":\"Eye\",\"camera\":0,\"translation\":[0,0,3]}";
    // The quads take nodes 0 to count - 1, so the camera's node has the index count. The caller
    // has to supply the cameras list that it refers to, in the images text.
    roots += "," + std::to_string(count);
  }
  // The images text is appended directly after the materials list, so it must be empty or start
  // with a comma. It may hold further top-level entries too, such as samplers, textures or
  // cameras.
  std::string body = "\"scenes\":[{\"nodes\":[" + roots + "]}],\"nodes\":[" + nodes + "],\"meshes\":[" + meshes +
                     "],\"materials\":[" + materials + "]" + images;
  fs::path path = scratch() / name;
  writeText(path, gltf(body, buffers));
  return path;
}

// A data URI carries the picture inside the scene file, so these scenes need no picture beside
// them.
std::string pngUri(const std::vector<uint8_t>& png) { return "data:image/png;base64," + base64(png); }

TEST_F(PlayerScene, AlphaModesDecideWhichMaterialsBlend) {
  std::string images = ",\"images\":[{\"uri\":\"" + pngUri(redOverBlue(true)) +
                       "\"}],\"samplers\":[{}],\"textures\":[{\"source\":0,\"sampler\":0}]";
  std::string tex = "\"baseColorTexture\":{\"index\":0}";
  // The order counts, as the indices 0 to 4 below mean Glass, Cutout, Solid, Tinted and Plain.
  // Glass gets a texture of its own, the next three bake the shared picture in three different
  // ways and Plain has none, which makes the four textures counted further down.
  std::string materials =
      "{\"name\":\"Glass\",\"alphaMode\":\"BLEND\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0,0,0.5]}},"
      "{\"name\":\"Cutout\",\"alphaMode\":\"MASK\",\"alphaCutoff\":0.6,\"pbrMetallicRoughness\":{" + tex + "}},"
      "{\"name\":\"Solid\",\"pbrMetallicRoughness\":{" + tex + "}},"
      "{\"name\":\"Tinted\",\"alphaMode\":\"BLEND\",\"pbrMetallicRoughness\":{" + tex + ",\"baseColorFactor\":[0.5,1,1,1]}},"
      "{\"name\":\"Plain\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0,1,0,1]}}";
  auto import = importFile(writeQuads("alpha.gltf", materials, images, 5), {});
  const Scene& packed = import->scene;
  // Two steps lead from a source material to its texture: import->materials gives the package
  // material, whose map gives the texture index, with -1 for none. This lambda turns -1 into null.
  auto baseTexture = [&](int m) -> const Texture* {
    int32_t t = packed.materials[import->materials[m].material]->maps[Material::baseMap];
    return t < 0 ? nullptr : packed.textures[t].get();
  };
  // The same texture index is used for pngs, as the two lists run side by side. There is no check
  // for -1 here, so it may be called only for a material known to have a base map.
  auto basePixels = [&](int m) {
    return decodedPng(import->pngs[packed.materials[import->materials[m].material]->maps[Material::baseMap]]);
  };

  // A transparent colour without a picture: a one-pixel texture that blends.
  ASSERT_NE(baseTexture(0), nullptr);
  EXPECT_EQ(baseTexture(0)->opaque, 0);
  RgbaImage glass = basePixels(0);
  EXPECT_EQ(glass.width, 1u);
  // The factor's alpha of 0.5 becomes 128, that is 127.5 rounded up.
  EXPECT_EQ((std::vector<uint8_t>(glass.pixels.begin(), glass.pixels.begin() + 4)), (std::vector<uint8_t>{255, 0, 0, 128}));
  // MASK: alpha 128 is below the 0.6 cut-off, so those texels vanish and
  // the rest are solid.
  EXPECT_EQ(baseTexture(1)->opaque, 0);
  RgbaImage cutout = basePixels(1);
  EXPECT_EQ(cutout.pixels[3], 255);
  // Byte 7 is the right-hand alpha, 128 / 255 = 0.502 in the source and so under the cut-off. The
  // left-hand alpha in byte 3 was 255 and stays.
  EXPECT_EQ(cutout.pixels[7], 0);
  // OPAQUE (glTF's default) ignores the picture's alpha.
  EXPECT_EQ(baseTexture(2)->opaque, 1);
  // BLEND keeps it; the colour factor rides on the vertex colours, and the
  // picture stays as it is.
  EXPECT_EQ(baseTexture(3)->opaque, 0);
  RgbaImage tinted = basePixels(3);
  EXPECT_EQ(tinted.pixels[0], 255);
  EXPECT_EQ(tinted.pixels[7], 128);
  // The factor 0.5 for red is kept beside the material, so the picture can be shared by materials
  // that tint it differently.
  EXPECT_TRUE(import->materials[3].tinted);
  EXPECT_FLOAT_EQ(import->materials[3].vertexFactor[0], 0.5f);
  // An opaque colour stays a plain material colour.
  EXPECT_EQ(baseTexture(4), nullptr);
  EXPECT_FLOAT_EQ(packed.materials[import->materials[4].material]->diffuse.keys[0].value[1], 1);
  EXPECT_FLOAT_EQ(packed.materials[import->materials[4].material]->diffuse.keys[0].value[0], 0);
  // The one picture is stored once per way it is baked.
  EXPECT_EQ(packed.textures.size(), 4u);

  // In the player, the blending materials are the ones the frame draws last,
  // back to front.
  loadIntoPlayer(*import);
  // The flags follow the materials' order. Cutout counts as blended as well, because its baked
  // texture still has transparent texels.
  const bool blended[] = {true, true, false, true, false};
  for (int m = 0; m < 5; ++m) EXPECT_EQ(scene.materials[import->materials[m].material]->isBlended(), blended[m]) << m;
}

TEST(PackMaterials, GltfTextureKeepsItsTopRowAtVZero) {
  std::string images = ",\"images\":[{\"uri\":\"" + pngUri(redOverBlue()) +
                       "\"}],\"textures\":[{\"source\":0}]";
  auto import = importFile(
      writeQuads("orientation.gltf", "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}", images, 1), {});
  RgbaImage picture = decodedPng(import->pngs.at(0));
  EXPECT_EQ(picture.pixels[0], 255) << "stored top row first: red";
  EXPECT_EQ(picture.pixels[8 + 2], 255) << "bottom row blue";
  // The file was written with the top left corner at uv (0, 0), so the same pairs must come out
  // again: for a glTF scene neither the picture nor v may be flipped, since flipping one of them
  // would turn the image over.
  const SubMesh& sub = import->scene.models.at(0)->meshes.keys[0].mesh->subMeshes.at(0);
  for (const Vertex& v : sub.vertices) {
    // Top edge (y = 1) samples v = 0, the top row; bottom edge v = 1.
    EXPECT_NEAR(v.texCoord[1], v.position[1] > 0 ? 0 : 1, 1e-6f);
    EXPECT_NEAR(v.texCoord[0], v.position[0] < 0 ? 0 : 1, 1e-6f);
  }
}

TEST_F(PlayerScene, DrawnGltfTextureShowsItsTopRowAtTheTop) {
  // The quad seen straight on by a camera 3 units away: red must be drawn
  // above blue, as any glTF viewer shows this picture.
  std::string images = ",\"images\":[{\"uri\":\"" + pngUri(redOverBlue()) + "\"}],\"textures\":[{\"source\":0}]," +
                       "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":0.9,\"znear\":0.1,\"zfar\":10}}]";
  fs::path path = writeQuads("drawn.gltf", "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}", images, 1, true);
  auto import = importFile(path);
  ASSERT_EQ(import->scene.cameras.size(), 1u);

  // The GL context has to exist before any of the calls that set state or draw. The scene is then
  // loaded, its drawable nodes are listed from what was loaded, and the time is set before the
  // frame is drawn.
  HeadlessGl gl{64, 64};
  resetSceneClock();
  setDefaultGlState();
  initialiseExtensions();
  loadIntoPlayer(*import);
  buildDrawableNodes();
  setSceneTime(1);
  drawFrame(0);
  glFinish();
  std::vector<uint8_t> pixels = gl.readPixels();
  // The pixels are four bytes each in rows of 64, with the top row of the image first.
  auto at = [&](int x, int y) { return pixels.data() + (y * 64 + x) * 4; };
  // At 3 units and 0.9 rad the view reaches about 1.45 up and down, so the quad covers roughly
  // rows 10 to 54. Rows 20 and 44 then lie near y = 0.5 and y = -0.5, well inside the red and the
  // blue half.
  const uint8_t* top = at(32, 20);
  const uint8_t* bottom = at(32, 44);
  // The limits are wide because only the dominant colour matters here, not its exact shade.
  EXPECT_GT(top[0], 100);
  EXPECT_LT(top[2], 40);
  EXPECT_GT(bottom[2], 100);
  EXPECT_LT(bottom[0], 40);
}

TEST(PackMaterials, ObjTextureOriginIsThePictureBottomLeft) {
  fs::path folder = scratch() / "obj";
  fs::create_directories(folder);
  std::vector<uint8_t> png = redOverBlue();
  std::ofstream(folder / "picture.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  writeText(folder / "quad.mtl", "newmtl pic\nKd 1 1 1\nmap_Kd picture.png\n");
  writeText(folder / "quad.obj",
            "mtllib quad.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
            "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl pic\nf 1/1 2/2 3/3 4/4\n");
  auto import = importFile(folder / "quad.obj");
  ASSERT_EQ(import->pngs.size(), 1u);
  const SubMesh& sub = import->scene.models.at(0)->meshes.keys[0].mesh->subMeshes.at(0);
  // The two triangles made from the quad share their corners, so four vertices remain, not six.
  ASSERT_EQ(sub.vertices.size(), 4u);
  for (const Vertex& v : sub.vertices)  // OBJ's vt 0 0 is the bottom row: package v = 1
    EXPECT_NEAR(v.texCoord[1], v.position[1] < 0 ? 1 : 0, 1e-6f);
}

TEST(PackMaterials, MissingTextureIsReportedAndTheRestPacked) {
  std::string images = ",\"images\":[{\"uri\":\"missing.png\"}],\"textures\":[{\"source\":0}]";
  auto import = importFile(
      writeQuads("missing.gltf",
                 "{\"name\":\"Wood\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},\"baseColorFactor\":[0.5,0.25,0,1]}}",
                 images, 1),
      {});
  // There must be exactly one warning, and it names both the picture and the material that wanted
  // it, so that the user can find the reference in the scene.
  ASSERT_EQ(import->warnings.size(), 1u);
  EXPECT_NE(import->warnings[0].find("missing.png"), std::string::npos) << import->warnings[0];
  EXPECT_NE(import->warnings[0].find("Wood"), std::string::npos) << import->warnings[0];
  EXPECT_TRUE(import->scene.textures.empty());
  const Material& wood = *import->scene.materials.at(0);
  // -1 means no map. The material falls back to its base colour factor, whose green of 0.25 is
  // checked next.
  EXPECT_EQ(wood.maps[Material::baseMap], -1);
  EXPECT_FLOAT_EQ(wood.diffuse.keys[0].value[1], 0.25f) << "drawn in its colour instead";
  EXPECT_EQ(import->scene.models.size(), 1u);
}

// A Collada triangle whose material is grey with a reflective picture.
const char* const reflectiveCollada = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_images><image id="sky"><init_from>sky.png</init_from></image></library_images>
  <library_effects><effect id="chrome-fx"><profile_COMMON>
    <newparam sid="sky-surface"><surface type="2D"><init_from>sky</init_from></surface></newparam>
    <newparam sid="sky-sampler"><sampler2D><source>sky-surface</source></sampler2D></newparam>
    <technique sid="common"><phong>
      <diffuse><color>0.5 0.5 0.5 1</color></diffuse>
      <specular><color>1 1 1 1</color></specular>
      <shininess><float>64</float></shininess>
      <reflective><texture texture="sky-sampler" texcoord="UV"/></reflective>
    </phong></technique>
  </profile_COMMON></effect></library_effects>
  <library_materials><material id="chrome" name="chrome"><instance_effect url="#chrome-fx"/></material></library_materials>
  <library_geometries><geometry id="tri"><mesh>
    <source id="tri-p"><float_array id="tri-pa" count="9">0 0 0 1 0 0 0 1 0</float_array>
      <technique_common><accessor source="#tri-pa" count="3" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <vertices id="tri-v"><input semantic="POSITION" source="#tri-p"/></vertices>
    <triangles material="mat" count="1"><input semantic="VERTEX" source="#tri-v" offset="0"/><p>0 1 2</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="scene"><node id="shape" name="shape">
    <instance_geometry url="#tri"><bind_material><technique_common>
      <instance_material symbol="mat" target="#chrome"/>
    </technique_common></bind_material></instance_geometry>
  </node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";

TEST(PackMaterials, ReflectionMapGoesToSlotZero) {
  fs::path folder = scratch() / "reflection";
  fs::create_directories(folder);
  std::vector<uint8_t> png = redOverBlue();
  std::ofstream(folder / "sky.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  writeText(folder / "shiny.dae", reflectiveCollada);
  auto import = importFile(folder / "shiny.dae");
  const Material& chrome = *import->scene.materials.at(import->materials.back().material);
  // The 0 expected here is the index of the scene's only texture, not the number of the slot. The
  // base map stays empty because the diffuse part of the effect is a plain colour.
  EXPECT_EQ(chrome.maps[Material::reflectionMap], 0);
  EXPECT_EQ(chrome.maps[Material::baseMap], -1);
  // The exponent 64 is stored as a fraction, 64 / 128 = 0.5.
  EXPECT_NEAR(chrome.shininess.keys[0].value, 0.5f, 1e-6f);
  EXPECT_GT(chrome.specular.keys[0].value[0], 0);
  EXPECT_FLOAT_EQ(chrome.diffuse.keys[0].value[0], 0.5f);
}

// --- Geometry -----------------------------------------------------------

TEST(PackGeometry, MeshOverSixtyFiveThousandVerticesIsSplit) {
  const int side = 300;  // 90,000 vertices, 178,802 triangles
  std::string obj;
  obj.reserve(4 << 20);
  char line[96];
  // The height pattern takes the values 0 to 4, for example (2 x 7 + 0) % 5 = 4 at x = 2, y = 0.
  // That is where the upper bound of 4 in z at the end comes from.
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      std::snprintf(line, sizeof line, "v %d %d %d\n", x, y, (x * 7 + y * 3) % 5);
      obj += line;
    }
  for (int y = 0; y + 1 < side; ++y)
    for (int x = 0; x + 1 < side; ++x) {
      // OBJ counts vertices from 1, hence the + 1. Each face is a square of four corners that
      // becomes two triangles, which gives 2 x 299 x 299 = 178,802.
      int a = y * side + x + 1;
      std::snprintf(line, sizeof line, "f %d %d %d %d\n", a, a + 1, a + side + 1, a + side);
      obj += line;
    }
  fs::path path = scratch() / "grid.obj";
  writeText(path, obj);
  auto import = importFile(path);
  ASSERT_EQ(import->scene.models.size(), 1u);
  const Mesh& mesh = *import->scene.models[0]->meshes.keys[0].mesh;
  // A 16-bit index reaches at most 65,536 vertices, so 90,000 cannot fit in one part. The mesh
  // stays one model; the split shows only in its submeshes.
  ASSERT_GE(mesh.subMeshes.size(), 2u);
  size_t triangles = 0;
  for (const SubMesh& sub : mesh.subMeshes) {
    EXPECT_LE(sub.vertices.size(), 65536u);
    EXPECT_EQ(sub.materialSlot, 0u);
    // An ASSERT ends the test at the first bad index, where an EXPECT could report hundreds of
    // thousands of them.
    for (uint16_t index : sub.indices) ASSERT_LT(index, sub.vertices.size());
    triangles += sub.indices.size() / 3;
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(mesh.bounds.min[k], sub.bounds.min[k]);
      EXPECT_GE(mesh.bounds.max[k], sub.bounds.max[k]);
    }
  }
  // Triangles are counted, not vertices, because corners along a seam may be stored in more than
  // one part, while each triangle must turn up exactly once.
  EXPECT_EQ(triangles, size_t(2 * (side - 1) * (side - 1)));
  EXPECT_FLOAT_EQ(mesh.bounds.max[0], side - 1);
  EXPECT_FLOAT_EQ(mesh.bounds.max[2], 4);
}

TEST(PackGeometry, VertexColoursCarryTheMaterialColourAndMissingNormalsAreMade) {
  fs::path folder = scratch() / "colours";
  fs::create_directories(folder);
  writeText(folder / "c.mtl", "newmtl half\nKd 0.5 0.5 0.5\n");
  // OBJ's vertex colours follow the position; no normals are given.
  writeText(folder / "c.obj", "mtllib c.mtl\nv 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nusemtl half\nf 1 2 3\n");
  auto import = importFile(folder / "c.obj");
  // The importer may add nodes that show nothing, so the one with a model is searched for instead
  // of taking a fixed index.
  const Node* shown = nullptr;
  for (const auto& node : import->scene.nodes)
    if (node->model >= 0) shown = node.get();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->vertexColours, 1);
  const SubMesh& sub = import->scene.models[shown->model]->meshes.keys[0].mesh->subMeshes.at(0);
  for (const Vertex& v : sub.vertices) {
    // The position tells which colour the vertex was given: red at the origin (channel 0), green
    // at x = 1 (channel 1), blue at y = 1 (channel 2). That channel must then be 255 x 0.5,
    // rounded to 128.
    int lit = v.position[0] > 0 ? 1 : v.position[1] > 0 ? 2 : 0;
    EXPECT_EQ(v.colour[lit], 128) << "vertex colour times the diffuse 0.5";
    EXPECT_EQ(v.colour[3], 255);
    // The triangle lies in the plane z = 0, so a generated normal points straight along z; either
    // direction is accepted.
    EXPECT_NEAR(std::fabs(v.normal[2]), 1, 1e-5f);
  }

  // A colour set of -1s, as a reader fills Blender's default cube with, is
  // no colour: the cube is drawn in its material's grey, not in black.
  auto blend = importFile(testModels / "BLEND/BlenderDefault_250.blend");
  for (const auto& node : blend->scene.nodes) {
    if (node->model < 0) continue;
    EXPECT_EQ(node->vertexColours, 0);
  }
  ASSERT_EQ(blend->warnings.size(), 1u);
  EXPECT_NE(blend->warnings[0].find("mesh \"Cube\" has vertex colours below 0"), std::string::npos);
}

// --- Whole packages of real scenes ------------------------------------------

struct RealScene {
  // The path is relative to the folder of test models. The texture count is the number in the
  // finished package, and animated refers to moving nodes, not to the camera.
  const char* path;
  size_t textures;
  bool skinned;
  bool animated;
};

// Deriving from PlayerScene clears the global scene after each model, so no model is compared with
// leftovers from the one before.
class PackRealScene : public PlayerScene, public testing::WithParamInterface<RealScene> {};

TEST_P(PackRealScene, PacksAndLoadsBack) {
  const RealScene& real = GetParam();
  PackOptions options;
  options.scenePath = (testModels / real.path).string();
  options.outputPath = (scratch() / "real.pkg").string();
  // With this option the output is the bare package without a player in front, which openPackage
  // can read below.
  options.packageOnly = true;
  options.quiet = true;
  Import import;
  // packScene writes the file and also fills the import, so the test can compare what was packed
  // with what the player reads back.
  packScene(options, import);
  EXPECT_EQ(import.scene.textures.size(), real.textures);
  // (A still scene gets a timeline too: the automatic camera orbits in it.)
  bool moves = false;
  for (uint32_t n = 0; n < import.scene.nodes.size(); ++n) moves |= isAnimated(import, n);
  EXPECT_EQ(moves, real.animated);
  bool skinned = false;
  for (const auto& model : import.scene.models) skinned |= model->meshes.keys[0].mesh->skinned != 0;
  EXPECT_EQ(skinned, real.skinned);

  // The bare package as the player opens it.
  OpenedPackage opened = openPackage(options.outputPath);
  PackageFileStream stream(opened.file, opened.compressedLength);
  loadScene(stream);
  EXPECT_EQ(scene.nodes.size(), import.scene.nodes.size());
  EXPECT_EQ(scene.textures.size(), real.textures);
  for (const auto& texture : scene.textures) EXPECT_GT(texture->width, 0u);
  // The scene mode is stored right after the scene, so it can be read only once loadScene has
  // consumed the stream up to that point. 1 is the value written when no mode is asked for.
  EXPECT_EQ(readValue<uint32_t>(stream), 1u) << "scene mode";
  // The opened file is the caller's to close. The checks above are all EXPECTs, so a failed one
  // still gets here.
  std::fclose(opened.file);
}

// The columns are the path, the number of textures, whether there is a skin and whether nodes
// move. The FBX scene is the one with a skin, and the last two have moving nodes.
INSTANTIATE_TEST_SUITE_P(
    TestModels, PackRealScene,
    testing::Values(RealScene{"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", 1, false, false},  // embedded PNG
                    RealScene{"OBJ/spider.obj", 4, false, false},  // JPEG files beside the scene; a fifth material no face uses
                    RealScene{"Collada/duck.dae", 1, false, false},  // camera and light; a TGA picture
                    RealScene{"FBX/animation_with_skeleton.fbx", 0, true, true},
                    RealScene{"3DS/TargetCameraAnim.3ds", 0, false, true}));

// --- Errors, command line and desktop files ---------------------------------

TEST(PackErrors, UnreadableScenesNameTheFileAndTheCause) {
  fs::path broken = scratch() / "broken.gltf";
  // The text lacks its last closing brace and also names a mesh that is not there, so it cannot be
  // read as a scene. The other path does not exist at all, and both must fail in the same manner.
  writeText(broken, "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"mesh\":7}]");
  for (const fs::path& path : {scratch() / "absent.gltf", broken}) {
    // The message is to be looked at, so EXPECT_THROW would not do. An exception of another type
    // is not caught here and fails the test by itself.
    try {
      importFile(path);
      ADD_FAILURE() << path << " was packed";
    } catch (const ImportError& error) {
      EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
    }
  }
}

TEST(PackCommandLine, OptionsAndTheirMistakes) {
  // Both ways of giving a value are used, "--speed 0.25" and "--size=1". The words for mode, type
  // and playback all become 0 here, and the name is taken from the scene file without its
  // extension.
  PackOptions options = parsePackOptions({"scene.glb", "-o", "out", "--mode", "dynamics", "--speed", "0.25", "--size=1",
                                          "--type", "bouncing", "--playback", "pingpong", "--background", "0.1,0.2,0.3"});
  EXPECT_EQ(options.mode, 0u);
  EXPECT_FLOAT_EQ(options.dynamics.speed, 0.25f);
  EXPECT_FLOAT_EQ(options.dynamics.size, 1);
  EXPECT_EQ(options.dynamics.type, 0u);
  EXPECT_EQ(options.playback, 0u);
  EXPECT_FLOAT_EQ((*options.background)[2], 0.3f);
  EXPECT_EQ(options.name, "scene");

  // Each row has one mistake: no scene, no output, an unknown mode, a speed out of range, a colour
  // with two numbers, a frame rate of 0 and an unknown option. In most rows the last argument
  // shows which case failed.
  const Arguments mistakes[] = {
      {"-o", "out"},
      {"scene.glb"},
      {"scene.glb", "-o", "out", "--mode", "movie"},
      {"scene.glb", "-o", "out", "--speed", "2"},
      {"scene.glb", "-o", "out", "--ambient", "1,1"},
      {"scene.glb", "-o", "out", "--fps", "0"},
      {"scene.glb", "-o", "out", "--bogus"},
  };
  for (const Arguments& args : mistakes) EXPECT_THROW(parsePackOptions(args), UsageError) << args.back();
}

TEST(PackCommandLine, CameraBeyondTheSceneIsRefused) {
  PackOptions options;
  options.scenePath = writeCameraScene().string();
  options.outputPath = (scratch() / "never.pkg").string();
  options.packageOnly = true;
  options.quiet = true;
  // The scene has one camera, number 0, so 1 is the first number past the end. The option takes a
  // name as well, as "Eye" above.
  options.camera = 1;
  Import import;
  EXPECT_THROW(packScene(options, import), std::runtime_error);
  // A refused scene must not leave a package behind, not even an unfinished one.
  EXPECT_FALSE(fs::exists(options.outputPath));
}

TEST(PackDesktop, SaverWithXscreensaverFilesIsExecutable) {
  fs::path folder = scratch() / "desktop";
  fs::create_directories(folder);
  // Any file with the player's mark serves as the player here.
  std::string text = "#!player\ntessaloom-player-mark:1\n";
  std::vector<uint8_t> player(text.begin(), text.end());
  std::ofstream(folder / "player", std::ios::binary).write(reinterpret_cast<const char*>(player.data()), player.size());
  // The space in the output name and the & in the title are there on purpose: they test the
  // quoting in the two desktop files below.
  PackOptions options = parsePackOptions({(testModels / "3DS/fels.3ds").string(), "-o", (folder / "my saver").string(),
                                          "--player", (folder / "player").string(), "--name", "Rock & Roll",
                                          "--xscreensaver", (folder / "xss").string(), "--quiet"});
  Import import;
  packScene(options, import);

  fs::path saver = folder / "my saver";
  EXPECT_NE(fs::status(saver).permissions() & fs::perms::owner_exec, fs::perms::none);
  std::ifstream in(saver, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This has to hold before going on, since the comparison and the trailer read below would
  // otherwise run past the bytes.
  ASSERT_GT(bytes.size(), player.size() + 4);
  EXPECT_TRUE(std::equal(player.begin(), player.end(), bytes.begin()));
  uint32_t length;
  // The saver is the player, then the package, then four bytes with the package's length. They may
  // begin at any offset, so they are copied out instead of being read through a uint32_t pointer.
  std::memcpy(&length, &bytes[bytes.size() - 4], 4);
  EXPECT_EQ(length + player.size() + 4, bytes.size()) << "trailer counts the package that follows the player";

  // The files are named after the saver, while the title goes into the label. The & must be
  // escaped in XML but stays as it is in the desktop entry.
  std::ifstream xmlFile(folder / "xss" / "my saver.xml");
  std::string xml((std::istreambuf_iterator<char>(xmlFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(xml.find("<screensaver name=\"my saver\" _label=\"Rock &amp; Roll\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<command arg=\"-root\"/>"), std::string::npos) << xml;
  std::ifstream desktopFile(folder / "xss" / "screensavers" / "my saver.desktop");
  std::string desktop((std::istreambuf_iterator<char>(desktopFile)), std::istreambuf_iterator<char>());
  // The command needs the absolute path because it is started from another folder, and the quotes
  // keep the space in "my saver" from splitting it into two words.
  EXPECT_NE(desktop.find("Exec=\"" + fs::absolute(saver).string() + "\" -root\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("Name=Rock & Roll\n"), std::string::npos) << desktop;
}

}  // namespace
