// Does the packed scene keep what the scene's author made: every triangle,
// every animation and its timing, the highlights, every picture and the
// glow? Scenes written here (small glTF, OBJ and picture files) and real
// ones from Debian's assimp-testmodels.
#include "render/math.h"
#include "tests/support/files.h"
#include "tests/support/gltf_scene.h"
#include "tools/command_line.h"
#include "tools/pack/importer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path folderFor(const std::string& name) {
  fs::path folder = fs::path(scratchFolder("fidelity")) / name;
  fs::create_directories(folder);
  return folder;
}

size_t packedTriangles(const Import& import) {
  size_t count = 0;
  for (const auto& model : import.scene.models)
    for (const SubMesh& sub : model->meshes.keys[0].mesh->subMeshes) count += sub.indices.size() / 3;
  return count;
}

// --- Triangles --------------------------------------------------------------

// Corners of one triangle with sides of length size at (x, 0, 0).
std::vector<float> triangle(float size, float x = 0) { return {x, 0, 0, x + size, 0, 0, x, size, 0}; }

TEST(PackTriangles, EveryTriangleWithThreeCornersIsKeptAndCollapsedOnesAreCounted) {
  struct Case {
    const char* name;
    std::vector<float> positions;
    size_t kept;
    const char* warning;  // null: no warning about left-out faces
  } cases[] = {
      // Sides of 0.1 mm: an area of 5e-9, under Assimp's 1e-6 threshold.
      {"tiny", triangle(1e-4f), 1, nullptr},
      {"small and large", [] {
         std::vector<float> p = triangle(1e-3f);
         std::vector<float> big = triangle(1, 5);
         p.insert(p.end(), big.begin(), big.end());
         return p;
       }(), 2, nullptr},
      // Two corners at one point: no area at any scale.
      {"collapsed", [] {
         std::vector<float> p = triangle(1);
         std::vector<float> flat = {3, 0, 0, 3, 0, 0, 4, 1, 0};
         p.insert(p.end(), flat.begin(), flat.end());
         return p;
       }(), 1, "1 of 2 faces are left out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GltfWriter gltf;
    gltf.node({{"mesh", gltf.mesh(c.positions)}});
    auto import = importFile(gltf.write(folderFor("triangles"), c.name));
    EXPECT_EQ(packedTriangles(*import), c.kept);
    if (c.warning) EXPECT_TRUE(warned(*import, c.warning));
    else EXPECT_TRUE(import->warnings.empty()) << import->warnings[0];
  }
}

TEST(PackTriangles, LinesAndPointsAreCountedInOneWarning) {
  GltfWriter gltf;
  gltf.node({{"mesh", gltf.mesh(triangle(1))}});
  // Two segments of a LINES primitive and three POINTS, each on two nodes:
  // counted once per mesh, not per node that shows it.
  int lines = gltf.mesh({0, 0, 0, 1, 1, 1, 2, 0, 0, 2, 2, 2});
  int points = gltf.mesh({0, 0, 1, 1, 0, 1, 2, 0, 1});
  gltf.doc["meshes"][lines]["primitives"][0]["mode"] = 1;
  gltf.doc["meshes"][points]["primitives"][0]["mode"] = 0;
  for (int mesh : {lines, points, lines, points}) gltf.node({{"mesh", mesh}});
  auto import = importFile(gltf.write(folderFor("loose"), "loose"));
  ASSERT_EQ(import->warnings.size(), 1u);
  EXPECT_NE(import->warnings[0].find("2 lines and 3 points (in 2 meshes) are left out"), std::string::npos)
      << import->warnings[0];
  EXPECT_EQ(packedTriangles(*import), 1u);
  // Left out of the picture, they are left out of the framing too.
  Framing framing = timelineFraming(*import);
  EXPECT_LT(framing.radius, 1);
}

TEST(PackTriangles, RealScenesKeepTheirSmallTriangles) {
  // Triangles with three distinct corners, as Assimp counts them with its
  // area test turned off.
  struct Case {
    const char* path;
    size_t triangles;
  } cases[] = {
      {"OBJ/number_formats.obj", 1},  // a lone triangle of area 5e-7
      {"OBJ/regr01.obj", 2710},  // 16 of them under the threshold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(packedTriangles(*importFile(testModels / c.path)), c.triangles);
  }
}

// --- Animations --------------------------------------------------------------

uint32_t nodeNamed(const Import& import, const char* name) {
  for (uint32_t i = 0; i < import.sourceNodes.size(); ++i)
    if (import.sourceNodes[i] && std::strcmp(import.sourceNodes[i]->mName.C_Str(), name) == 0) return i;
  ADD_FAILURE() << "no node " << name;
  return 0;
}

// A node's local translation at a tick, as the package's keys give it.
Vector3 positionAt(const Import& import, const char* name, uint32_t tick) {
  const std::vector<Matrix>& local = import.localMatrices[nodeNamed(import, name)];
  const Matrix& m = local[std::min<size_t>(tick, local.size() - 1)];
  return {m.m[12], m.m[13], m.m[14]};
}

// Nodes A, B and C with one triangle each; every animation moves them in
// straight lines from the origin.
GltfWriter threeNodes() {
  GltfWriter gltf;
  int mesh = gltf.mesh(triangle(1));
  for (const char* name : {"A", "B", "C"}) gltf.node({{"name", name}, {"mesh", mesh}});
  return gltf;
}

GltfWriter::Channel move(int node, float seconds, Vector3 to, const char* interpolation = "LINEAR") {
  return {node, "translation", {0, seconds}, {0, 0, 0, to.x, to.y, to.z}, interpolation};
}

TEST(PackAnimations, NamedClipsPlayOneAfterAnotherEachFromItsStart) {
  GltfWriter gltf = threeNodes();
  gltf.animation("Up", {move(0, 1, {0, 1, 0})});
  gltf.animation("Right", {move(0, 2, {2, 0, 0}), move(1, 2, {0, 0, 2})});
  fs::path path = gltf.write(folderFor("clips"), "clips");

  auto all = importFile(path);
  EXPECT_EQ(all->frames, 30u + 60u);
  ASSERT_EQ(all->timeline.size(), 2u);
  EXPECT_EQ(all->timeline[1].firstTick, 30u);
  struct Case {
    const char* node;
    uint32_t tick;
    Vector3 expected;
  } cases[] = {
      {"A", 15, {0, 0.5f, 0}},  // half way up
      {"B", 15, {0, 0, 0}},  // Up leaves B alone
      {"A", 45, {0.5f, 0, 0}},  // a quarter of Right, from A's rest pose
      {"B", 45, {0, 0, 0.5f}},
      {"C", 45, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Vector3 p = positionAt(*all, c.node, c.tick);
    EXPECT_NEAR(p.x, c.expected.x, 1e-5f) << c.node << " at " << c.tick;
    EXPECT_NEAR(p.y, c.expected.y, 1e-5f) << c.node << " at " << c.tick;
    EXPECT_NEAR(p.z, c.expected.z, 1e-5f) << c.node << " at " << c.tick;
  }

  // One clip by name or by number: its own length, from its own start.
  for (const char* which : {"Right", "1"}) {
    PackOptions options;
    options.animation = which;
    auto one = importFile(path, options);
    EXPECT_EQ(one->frames, 60u) << which;
    EXPECT_NEAR(positionAt(*one, "A", 15).x, 0.5f, 1e-5f) << which;
  }
  PackOptions wrong;
  wrong.animation = "Run";
  try {
    importFile(path, wrong);
    ADD_FAILURE() << "an animation that is not there was packed";
  } catch (const ImportError& error) {
    EXPECT_NE(std::string(error.what()).find("1  \"Right\", 2.00 s"), std::string::npos) << error.what();
  }
}

TEST(PackAnimations, UnnamedAnimationsOfDifferentNodesPlayTogether) {
  // As exporters write a camera's and a light's motion: one animation each.
  GltfWriter gltf = threeNodes();
  gltf.animation("", {move(0, 1, {1, 0, 0})});
  gltf.animation("", {move(1, 2, {0, 2, 0})});
  gltf.animation("", {move(0, 1, {0, 0, 3})});  // A again: after the others
  auto import = importFile(gltf.write(folderFor("parts"), "parts"));
  ASSERT_EQ(import->timeline.size(), 2u);
  EXPECT_EQ(import->timeline[0].animations.size(), 2u);
  EXPECT_EQ(import->frames, 60u + 30u);
  EXPECT_NEAR(positionAt(*import, "A", 15).x, 0.5f, 1e-5f);
  EXPECT_NEAR(positionAt(*import, "B", 15).y, 0.5f, 1e-5f);
  EXPECT_NEAR(positionAt(*import, "A", 45).x, 1.0f, 1e-5f) << "A holds its end while B goes on";
  EXPECT_NEAR(positionAt(*import, "A", 75).z, 1.5f, 1e-5f);
  EXPECT_NEAR(positionAt(*import, "B", 75).y, 0.0f, 1e-5f) << "B back at rest";
}

TEST(PackAnimations, AnimationsOfDifferentObjectsPlayTogetherWhateverTheirNames) {
  GltfWriter gltf = threeNodes();
  gltf.animation("Spin", {move(0, 1, {1, 0, 0})});
  gltf.animation("Bob", {move(1, 2, {0, 2, 0})});
  fs::path path = gltf.write(folderFor("objects"), "objects");
  struct Case {
    const char* animation;
    size_t stretches;
    uint32_t frames;
  } cases[] = {{"all", 1, 60}, {"together", 1, 60}, {"sequence", 2, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.animation);
    PackOptions options;
    options.animation = c.animation;
    auto import = importFile(path, options);
    EXPECT_EQ(import->timeline.size(), c.stretches);
    EXPECT_EQ(import->frames, c.frames);
  }
  auto together = importFile(path);
  EXPECT_NEAR(positionAt(*together, "A", 15).x, 0.5f, 1e-5f);
  EXPECT_NEAR(positionAt(*together, "B", 15).y, 0.5f, 1e-5f) << "both move at once";

  Import listed;
  openSource(listed, path.string(), true);
  EXPECT_NE(describeTimelineRule(listed.source).find("rule: together"), std::string::npos);
}

TEST(PackAnimations, ClipsOfOneSkeletonBlendAtEachChange) {
  GltfWriter gltf = threeNodes();
  gltf.animation("Up", {move(0, 1, {0, 1, 0})});
  gltf.animation("Right", {move(0, 2, {2, 0, 0})});
  fs::path path = gltf.write(folderFor("blend"), "blend");
  auto import = importFile(path);
  ASSERT_EQ(import->timeline.size(), 2u);
  EXPECT_EQ(import->frames, 90u);
  // Up ends near y = 1; Right starts at the origin. The change is spread
  // over the first ticks of Right instead of a jump.
  float before = positionAt(*import, "A", 29).y;
  std::vector<float> heights;
  for (uint32_t tick = 30; tick < 38; ++tick) heights.push_back(positionAt(*import, "A", tick).y);
  EXPECT_GT(heights[0], 0.5f * before);
  for (size_t i = 1; i < heights.size(); ++i) EXPECT_LE(heights[i], heights[i - 1] + 1e-6f);
  EXPECT_NEAR(heights.back(), 0, 1e-6f) << "Right alone once the blend is over";
  EXPECT_NEAR(positionAt(*import, "A", 45).x, 0.5f, 1e-5f);

  Import listed;
  openSource(listed, path.string(), true);
  EXPECT_NE(describeTimelineRule(listed.source).find("rule: one after another"), std::string::npos);
}

TEST(PackAnimations, ASetOfPosesIsHeldAtItsFirstUnlessNamed) {
  GltfWriter gltf = threeNodes();
  // Four unrelated poses a thirtieth of a second apart.
  gltf.animation("Poses", {{0, "translation", {0, 1 / 30.0f, 2 / 30.0f, 3 / 30.0f}, {0, 0, 0, 5, 0, 0, 0, 3, 0, 2, 2, 2}, "STEP"}});
  // A real motion keyed as densely is left alone.
  gltf.animation("Slide", {{1, "translation", {0, 1 / 30.0f, 2 / 30.0f, 3 / 30.0f}, {0, 0, 0, 0.1f, 0, 0, 0.2f, 0, 0, 0.3f, 0, 0}}});
  fs::path path = gltf.write(folderFor("poses"), "poses");
  auto held = importFile(path);
  EXPECT_TRUE(warned(*held, "animation \"Poses\" is a set of poses")) << (held->warnings.empty() ? "" : held->warnings[0]);
  EXPECT_TRUE(warned(*held, "--animation Poses"));
  EXPECT_FALSE(warned(*held, "\"Slide\""));
  for (uint32_t tick : {0u, 1u, 2u, 3u}) EXPECT_NEAR(positionAt(*held, "A", tick).x, 0, 1e-6f) << tick;
  EXPECT_NEAR(positionAt(*held, "B", 2).x, 0.2f, 1e-5f);

  PackOptions options;
  options.animation = "Poses";
  auto named = importFile(path, options);
  EXPECT_TRUE(named->warnings.empty());
  float moved = 0;
  for (uint32_t tick : {1u, 2u, 3u}) moved = std::max(moved, length(positionAt(*named, "A", tick)));
  EXPECT_GT(moved, 2) << "named, the poses play in turn";
}

TEST(PackAnimations, RealClipsOfOneSkeletonFollowEachOther) {
  // Run 0.97 s, Walk 3.6 s and a bind pose of no length: 29 + 108 + 1 ticks.
  auto all = importFile(testModels / "X/Testwuson.X");
  EXPECT_EQ(all->timeline.size(), 3u);
  EXPECT_EQ(all->frames, 138u);
  PackOptions options;
  options.animation = "Wuson_Walk";
  EXPECT_EQ(importFile(testModels / "X/Testwuson.X", options)->frames, 108u);
}

TEST(PackAnimations, ChosenAndListedOnTheCommandLine) {
  EXPECT_EQ(parsePackOptions({"s.glb", "-o", "out", "--animation", "Walk"}).animation, "Walk");
  EXPECT_TRUE(parsePackOptions({"--list", "s.glb"}).list) << "listing needs no output";
  EXPECT_THROW(parsePackOptions({"s.glb", "-o", "out", "--animation", ""}), UsageError);
  EXPECT_THROW(parsePackOptions({"s.glb"}), UsageError) << "packing still does";
}

TEST(PackAnimations, StepKeysHoldUntilTheNextKey) {
  GltfWriter gltf = threeNodes();
  float half = std::sqrt(0.5f);
  gltf.animation("", {move(0, 2, {2, 0, 0}, "STEP"), move(1, 2, {2, 0, 0}),
                      {2, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, half, half}, "STEP"}});
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "GLB" : "glTF");
    auto import = importFile(gltf.write(folderFor("steps"), "steps", binary));
    EXPECT_EQ(import->frames, 60u);
    EXPECT_NEAR(positionAt(*import, "A", 30).x, 0.0f, 1e-5f) << "STEP";
    EXPECT_NEAR(positionAt(*import, "B", 30).x, 1.0f, 1e-5f) << "LINEAR beside it";
    const std::vector<Matrix>& turn = import->localMatrices[nodeNamed(*import, "C")];
    ASSERT_EQ(turn.size(), 60u);
    EXPECT_NEAR(turn[29].m[0], 1.0f, 1e-5f) << "not turned before its second key";
    EXPECT_NEAR(turn[30].m[0], 0.0f, 1e-5f) << "a quarter turn from it on";
  }
}

// --- Materials -------------------------------------------------------------

// The package's material for the source material of that name.
const Material& materialNamed(const Import& import, const char* name) {
  for (unsigned m = 0; m < import.source->mNumMaterials; ++m)
    if (std::strcmp(import.source->mMaterials[m]->GetName().C_Str(), name) == 0)
      return *import.scene.materials.at(import.materials.at(m).material);
  ADD_FAILURE() << "no material " << name;
  return *import.scene.materials.at(0);
}

TEST(PackMaterials, ShininessAsZeroToOneIsScaledToTheExponentRange) {
  // The package stores the exponent over 128.
  struct Case {
    const char* name;
    const char* shininess;
    float stored;
  } cases[] = {
      {"glossy", "0.109", 0.109f},  // 14 of 128, not an exponent of 0.109
      {"whole", "1", 1.0f},
      {"exponent", "50", 50 / 128.0f},
      {"beyond", "1000", 1.0f},  // clamped to 128
  };
  fs::path folder = folderFor("shininess");
  std::ofstream mtl(folder / "s.mtl"), obj(folder / "s.obj");
  obj << "mtllib s.mtl\n";
  int corner = 1;
  for (const Case& c : cases) {
    mtl << "newmtl " << c.name << "\nKd 1 0 0\nKs 0.9 0.9 0.9\nNs " << c.shininess << "\n";
    obj << "usemtl " << c.name << "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf " << corner << " " << corner + 1 << " " << corner + 2
        << "\n";
    corner += 3;
  }
  mtl.close(), obj.close();
  auto import = importFile(folder / "s.obj");
  for (const Case& c : cases) EXPECT_NEAR(materialNamed(*import, c.name).shininess.keys[0].value, c.stored, 1e-5f) << c.name;

  // A Collada file from a 3D package's exporter: 0.109283 with a 0.9 specular.
  auto real = importFile(testModels / "Collada/kwxport_test_vcolors.dae");
  EXPECT_NEAR(real->scene.materials.at(real->materials.at(2).material)->shininess.keys[0].value, 0.109283f, 1e-5f);
}

// --- Pictures ----------------------------------------------------------------

// Every picture below is 2 x 2: red, green on the top row; blue, white below.
const uint8_t quadPixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

void le16(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); }
void le32(std::vector<uint8_t>& out, uint32_t v) { le16(out, v & 0xFFFF), le16(out, v >> 16); }
void be16(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v >> 8)), out.push_back(uint8_t(v)); }
void be32(std::vector<uint8_t>& out, uint32_t v) { be16(out, v >> 16), be16(out, v & 0xFFFF); }

// Uncompressed true-colour TGA, stored bottom row first in BGRA.
std::vector<uint8_t> quadTga() {
  std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0};
  le16(out, 0), le16(out, 0), le16(out, 2), le16(out, 2);
  out.push_back(32), out.push_back(8);
  for (int row : {1, 0})
    for (int x = 0; x < 2; ++x) {
      const uint8_t* p = &quadPixels[(row * 2 + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  return out;
}

// 24-bit BMP: bottom row first, BGR, rows padded to four bytes.
std::vector<uint8_t> quadBmp() {
  std::vector<uint8_t> out = {'B', 'M'};
  le32(out, 54 + 16), le32(out, 0), le32(out, 54);
  le32(out, 40), le32(out, 2), le32(out, 2), le16(out, 1), le16(out, 24), le32(out, 0), le32(out, 16);
  le32(out, 2835), le32(out, 2835), le32(out, 0), le32(out, 0);
  for (int row : {1, 0}) {
    for (int x = 0; x < 2; ++x) {
      const uint8_t* p = &quadPixels[(row * 2 + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
    out.insert(out.end(), {0, 0});
  }
  return out;
}

// GIF with a four-colour palette; its LZW codes are 3 bits wide throughout
// because a clear code restarts the table after every two pixels.
std::vector<uint8_t> quadGif() {
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  le16(out, 2), le16(out, 2);
  out.insert(out.end(), {0x81, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  out.push_back(0x2C), le16(out, 0), le16(out, 0), le16(out, 2), le16(out, 2), out.push_back(0);
  uint32_t bits = 0;
  int shift = 0;
  for (uint32_t code : {4, 0, 1, 4, 2, 3, 5}) bits |= code << shift, shift += 3;
  out.insert(out.end(), {2, 3, uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), 0, 0x3B});
  return out;
}

// Photoshop RGB, uncompressed planes.
std::vector<uint8_t> quadPsd() {
  std::vector<uint8_t> out = {'8', 'B', 'P', 'S'};
  be16(out, 1), out.insert(out.end(), 6, 0), be16(out, 3), be32(out, 2), be32(out, 2), be16(out, 8), be16(out, 3);
  be32(out, 0), be32(out, 0), be32(out, 0), be16(out, 0);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 4; ++i) out.push_back(quadPixels[i * 4 + c]);
  return out;
}

// Radiance HDR, flat RGBE pixels: 1.0 is mantissa 128 with exponent 129.
std::vector<uint8_t> quadHdr() {
  std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 3; ++c) out.push_back(quadPixels[i * 4 + c] ? 128 : 0);
    out.push_back(129);
  }
  return out;
}

TEST(PackPictures, EveryFormatOfRealScenesDecodesTopRowFirst) {
  struct Case {
    const char* format;
    std::vector<uint8_t> bytes;
  } cases[] = {{"TGA", quadTga()}, {"BMP", quadBmp()}, {"GIF", quadGif()}, {"PSD", quadPsd()}, {"HDR", quadHdr()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    RgbaImage image;
    std::string reason;
    ASSERT_TRUE(decodeImage(c.bytes.data(), c.bytes.size(), image, reason)) << reason;
    ASSERT_EQ(image.width, 2u);
    ASSERT_EQ(image.height, 2u);
    EXPECT_EQ(image.pixels, std::vector<uint8_t>(quadPixels, quadPixels + 16));
  }
}

TEST(PackPictures, DamagedOrUnknownBytesAreRefusedWithAReason) {
  std::vector<uint8_t> truncatedGif = quadGif();
  truncatedGif.resize(20);
  const std::string dds = "DDS |some texture";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"truncated GIF", truncatedGif}, {"DDS", {dds.begin(), dds.end()}}, {"empty", {}}};
  for (const Case& c : cases) {
    RgbaImage image;
    std::string reason;
    EXPECT_FALSE(decodeImage(c.bytes.data(), c.bytes.size(), image, reason)) << c.name;
    EXPECT_FALSE(reason.empty()) << c.name;
  }
}

// The pixels of a package texture, decoded again.
std::vector<uint8_t> texturePixels(const Import& import, int32_t texture) {
  RgbaImage image;
  std::string reason;
  const std::vector<uint8_t>& png = import.pngs.at(size_t(texture));
  EXPECT_TRUE(decodeImage(png.data(), png.size(), image, reason)) << reason;
  return image.pixels;
}

TEST(PackPictures, EmbeddedAndFileTexturesBeyondPngAndJpegArePacked) {
  // A GLB whose base colour picture is a BMP inside the file: Assimp hands
  // it over as an embedded compressed texture.
  GltfWriter gltf;
  std::vector<uint8_t> bmp = quadBmp();
  gltf.doc["images"] = {{{"bufferView", gltf.view(bmp.data(), bmp.size())}, {"mimeType", "image/bmp"}}};
  gltf.doc["textures"] = {{{"source", 0}}};
  gltf.doc["materials"] = {{{"name", "painted"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
  gltf.node({{"mesh", gltf.mesh(triangle(1), 0)}});
  auto embedded = importFile(gltf.write(folderFor("embedded"), "painted", true));
  EXPECT_TRUE(embedded->warnings.empty()) << embedded->warnings[0];
  int32_t map = materialNamed(*embedded, "painted").maps[Material::baseMap];
  ASSERT_GE(map, 0);
  EXPECT_EQ(texturePixels(*embedded, map), std::vector<uint8_t>(quadPixels, quadPixels + 16));

  // Real scenes: a TGA file beside a Collada duck, a TGA inside an FBX box.
  for (const char* path : {"Collada/duck.dae", "FBX/box_orphant_embedded_texture.fbx"}) {
    auto real = importFile(testModels / path);
    EXPECT_TRUE(real->warnings.empty()) << path << ": " << real->warnings[0];
    EXPECT_GE(real->scene.materials.at(0)->maps[Material::baseMap], 0) << path;
  }
}

// --- Glow --------------------------------------------------------------------

// A 2 x 2 PNG of one colour, or of the quad's four when r is negative.
std::vector<uint8_t> png(int r, int g = 0, int b = 0) {
  uint8_t pixels[16];
  for (int i = 0; i < 4; ++i) {
    const uint8_t own[4] = {uint8_t(r), uint8_t(g), uint8_t(b), 255};
    std::memcpy(pixels + i * 4, r < 0 ? quadPixels + i * 4 : own, 4);
  }
  return encodePng(2, 2, PixelRgba, pixels);
}

TEST(PackMaterials, EmissivePicturesGlowInTheBaseTexture) {
  fs::path folder = folderFor("glow");
  std::vector<uint8_t> rock = png(40, 40, 40), glow = png(-1);
  writeBytes(folder / "rock.png", rock.data(), rock.size());
  writeBytes(folder / "glow.png", glow.data(), glow.size());
  GltfWriter gltf;
  gltf.doc["images"] = {{{"uri", "rock.png"}}, {{"uri", "glow.png"}}, {{"uri", "absent.png"}}};
  gltf.doc["textures"] = {{{"source", 0}}, {{"source", 1}}, {{"source", 2}}};
  auto material = [](const char* name, json base, int glowTexture, int glowCoordinates, std::vector<float> factor) {
    json m = {{"name", name}, {"pbrMetallicRoughness", base}, {"emissiveFactor", factor}};
    m["emissiveTexture"] = {{"index", glowTexture}, {"texCoord", glowCoordinates}};
    return m;
  };
  json rockBase = {{"baseColorTexture", {{"index", 0}}}};
  json black = {{"baseColorFactor", {0, 0, 0, 1}}};
  json grey = {{"baseColorFactor", {0.2, 0.2, 0.2, 1}}};
  gltf.doc["materials"] = {material("lava", rockBase, 1, 0, {1, 1, 1}), material("screen", black, 1, 0, {1, 1, 1}),
                           material("dim", grey, 1, 0, {0.5, 0.5, 0.5}), material("apart", rockBase, 1, 1, {1, 1, 1}),
                           material("lost", grey, 2, 0, {1, 1, 1})};
  for (int m = 0; m < 5; ++m) gltf.node({{"mesh", gltf.mesh(triangle(1, float(m) * 2), m)}});
  auto import = importFile(gltf.write(folder, "glow"));

  // Each quad texel of the glow over the colour beneath, as the texture's
  // top-left and bottom-right texels show it.
  struct Case {
    const char* material;
    std::array<uint8_t, 3> topLeft, bottomRight;  // base map texels
    bool shaded;  // emission below 1: some of the surface is not glow
  } cases[] = {
      {"lava", {255, 40, 40}, {255, 255, 255}, true},
      {"screen", {255, 0, 0}, {255, 255, 255}, false},
      {"dim", {179, 51, 51}, {179, 179, 179}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.material);
    const Material& m = materialNamed(*import, c.material);
    ASSERT_GE(m.maps[Material::baseMap], 0);
    std::vector<uint8_t> texels = texturePixels(*import, m.maps[Material::baseMap]);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(texels[k], c.topLeft[k], 1) << k;
      EXPECT_NEAR(texels[12 + k], c.bottomRight[k], 1) << k;
    }
    float emission = m.emission.keys[0].value[0];
    EXPECT_EQ(emission, m.emission.keys[0].value[2]);
    if (c.shaded) EXPECT_LT(emission, 0.9f);
    else EXPECT_FLOAT_EQ(emission, 1.0f);
    EXPECT_GT(emission, 0.0f);
  }

  // On other texture coordinates than the base picture: its mean colour,
  // with a warning. A picture that is not there: no glow, and not white.
  const Material& apart = materialNamed(*import, "apart");
  EXPECT_TRUE(warned(*import, "material \"apart\": the emissive texture uses other texture coordinates"));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(apart.emission.keys[0].value[c], 0.5f, 0.01f) << c;
  EXPECT_TRUE(warned(*import, "absent.png"));
  EXPECT_EQ(materialNamed(*import, "lost").emission.keys[0].value[0], 0.0f);
  EXPECT_FALSE(warned(*import, "emissive)")) << "the emissive maps are not listed as left out";
}

}  // namespace
