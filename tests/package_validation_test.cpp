// Bad input: every refusal names its record, a refused load leaves the Scene
// empty, and no truncation or damaged count gets past the loaders.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

// The contents keep only the address of the scene, so built has to outlive the write. Broken
// scenes must get through the writer unrefused: a PackageError thrown here would escape loadError,
// which catches only what the load throws.
std::vector<uint8_t> payloadOf(const Scene& built) {
  PackageContents contents;
  contents.scene = &built;
  return writePayload(contents);
}

// The message of the PackageError that loading payload ends in.
std::string loadError(const std::vector<uint8_t>& payload) {
  try {
    loadSceneFrom(payload);
  } catch (const PackageError& error) {
    // Returns without destroying the scene, so that a following sceneIsEmpty sees what the refused
    // load itself left behind.
    return error.what();
  }
  // A load that succeeds fills the global scene; it is torn down here so that the next load starts
  // from nothing.
  destroyScene();
  return "loaded";
}

bool sceneIsEmpty() {
  return scene.models.empty() && scene.textures.empty() && scene.cameras.empty() && scene.materials.empty() &&
         scene.lights.empty() && scene.nodes.empty() && scene.background.keys.empty() && scene.ambient.keys.empty();
}

// The reference points into built and lives no longer than it. It is the sub-mesh that the
// messages call model 0, mesh key 0, sub-mesh 0.
SubMesh& quadOf(Scene& built) { return built.models[0]->meshes.keys[0].mesh->subMeshes[0]; }

// Overwrites four bytes in the host's byte order. memcpy allows an unaligned offset, but nothing
// checks the range: offset + 4 must not pass the end of bytes.
void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) { memcpy(bytes.data() + offset, &value, 4); }

}  // namespace

TEST(Validation, EachBrokenReferenceIsRefusedByName) {
  struct Case {
    std::function<void(Scene&)> breakIt;
    std::string message;
  };
  const std::string quad = "model 0, mesh key 0, sub-mesh 0: ";
  const Case cases[] = {
      {[](Scene& s) { s.nodes[1]->parent = 300; }, "node 1: parent 300, but the package holds 2 nodes"},
      {[](Scene& s) { s.nodes[1]->parent = -2; }, "node 1: parent -2, but the package holds 2 nodes"},
      {[](Scene& s) { s.nodes[1]->model = 5; }, "node 1: model 5, but the package holds 1 models"},
      {[](Scene& s) { s.nodes[1]->materials = {0, 9}; },
       "node 1: material 9 (list entry 1), but the package holds 2 materials"},
      {[](Scene& s) { s.nodes[0]->children = {7}; }, "node 0: child 7, but the package holds 2 nodes"},
      {[](Scene& s) { s.nodes[0]->parent = 1; }, "node 0: its parent chain loops back to it"},
      {[](Scene& s) { s.nodes[1]->parent = 1; }, "node 1: its parent chain loops back to it"},
      {[](Scene& s) { s.nodes[1]->materials.clear(); }, "node 1: shows model 0 but lists no materials"},
      {[](Scene& s) { quadOf(s).indices[5] = 4; }, quad + "index 5 is 4, but the sub-mesh holds 4 vertices"},
      {[](Scene& s) { quadOf(s).skinWeights.resize(3, SkinWeights{{-1, -1, -1, -1}, {}}); },
       quad + "3 skin weights for 4 vertices"},
      {[](Scene& s) { s.models[0]->meshes.keys[0].mesh->skinned = 1; },
       quad + "skinned, but holds 0 skin weights for 4 vertices"},
      {[](Scene& s) {
         // Four entries match the four vertices, so the count check passes and the bone check is
         // reached. Vertex 1 then names node 2, the first index out of range when only nodes 0 and
         // 1 exist. The skinned flag is not set here, so bone nodes are checked without it.
         quadOf(s).skinWeights.resize(4, SkinWeights{{0, -1, -1, -1}, {1, 0, 0, 0}});
         quadOf(s).skinWeights[1].boneNodes[2] = 2;
       },
       quad + "vertex 1 names bone node 2, but the package holds 2 nodes"},
      {[](Scene& s) { s.materials[0]->maps[3] = 1; },
       "material 0: map slot 3 names texture 1, but the package holds 1 textures"},
      {[](Scene& s) { s.materials[1]->maps[6] = -7; },
       "material 1: map slot 6 names texture -7, but the package holds 1 textures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Built anew for each case, so that one defect cannot hide behind the one before it.
    Scene built = smallScene();
    c.breakIt(built);
    EXPECT_EQ(loadError(payloadOf(built)), c.message);
    EXPECT_TRUE(sceneIsEmpty());
    // The same check on a scene built in memory.
    try {
      validateScene(built);
      ADD_FAILURE() << "validateScene accepted it";
    } catch (const PackageError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

TEST(Validation, SoundSkinAndFrameNodesPass) {
  Scene built = smallScene();
  // Bone slots holding -1 are unused, and their weights may be anything: the NaNs in the last two
  // must not cause a refusal.
  quadOf(built).skinWeights.resize(4, SkinWeights{{0, 1, -1, -1}, {0.5f, 0.5f, NAN, NAN}});
  built.models[0]->meshes.keys[0].mesh->skinned = 1;
  built.nodes.push_back(frameNode(1));  // a frame node needs no materials
  EXPECT_NO_THROW(validateScene(built));
  EXPECT_EQ(loadError(payloadOf(built)), "loaded");
}

TEST(Validation, BackgroundImageWithoutTexturesFallsBackToTheColour) {
  Scene built = smallScene();
  built.backgroundImage = 1;
  loadSceneFrom(payloadOf(built));
  EXPECT_EQ(scene.backgroundImage, 1);
  destroyScene();

  built.textures.clear();
  // With the texture list empty, an index left in this slot would be refused before the fallback
  // could be seen; -1 means no texture.
  built.materials[0]->maps[3] = -1;
  loadSceneFrom(payloadOf(built));
  // The payload still carries 1; the load itself turns the image off and keeps the one background
  // colour key.
  EXPECT_EQ(scene.backgroundImage, 0);
  EXPECT_EQ(scene.background.keys.size(), 1u);
  destroyScene();
}

TEST(Validation, EveryTruncationOfTheSceneIsAnError) {
  Scene built = smallScene();
  ByteWriter sceneBytes;
  writeScene(sceneBytes, built);
  std::vector<uint8_t> payload = smallPayload();
  for (size_t length = 0; length < sceneBytes.bytes.size(); ++length) {
    std::vector<uint8_t> cut(payload.begin(), payload.begin() + length);
    EXPECT_NE(loadError(cut), "loaded") << length;
    ASSERT_TRUE(sceneIsEmpty()) << length;
  }

  // The same through the inflating reader: cut the zlib stream anywhere, with
  // bytes after it as a trailer would be. The error says the stream ended or
  // is damaged; the bytes after it are never read as a value.
  std::vector<uint8_t> package = compressPackage(payload);
  package.resize(package.size() - 4);
  for (size_t length = 0; length < package.size(); ++length) {
    std::vector<uint8_t> cut(package.begin(), package.begin() + length);
    std::vector<uint8_t> file_bytes = cut;
    file_bytes.insert(file_bytes.end(), {0x2A, 0x2A, 0x2A, 0x2A});
    FILE* file = fopen(writeTemporaryFile("cut.z", file_bytes).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    bool loaded = false, whole = false;
    try {
      PackageFileStream stream(file, uint32_t(cut.size()));
      loadScene(stream);
      loaded = true;
      std::vector<uint8_t> rest(payload.size() - sceneBytes.bytes.size());
      stream.read(rest.data(), uint32_t(rest.size()));
      whole = std::equal(rest.begin(), rest.end(), payload.begin() + sceneBytes.bytes.size());
    } catch (const PackageError& error) {
      if (!loaded) {
        EXPECT_TRUE(sceneIsEmpty()) << length;
      }
      std::string message = error.what();
      EXPECT_NE(message.find("package stream: "), std::string::npos) << length << ": " << message;
    }
    destroyScene();
    fclose(file);
    // Only the end of the deflate data and the Adler-32 check can go missing
    // while every byte arrives.
    if (whole) {
      EXPECT_GE(length, package.size() - 5);
    }
  }
}

TEST(Validation, ImpossibleCountsAreRefusedBeforeAllocating) {
  std::vector<uint8_t> payload = smallPayload();
  // Offsets in the small payload: six counts, then the quad model.
  const size_t modelStart = 24, subMeshCounts = modelStart + 24 + 4 + 4 + 8 + 4;
  struct Case {
    size_t offset;
    uint32_t value;
    std::string message;
  };
  // What is left once the six leading counts have been read, which is the limit quoted for models
  // and textures.
  const size_t bound = payload.size() - 24;
  // Two limits are tried. 200000000 vertices of 36 bytes make 7200000000, past 4 GiB, a product
  // that would wrap in 32 bits. 268435456 textures of 9 bytes make 2415919104, which fits but
  // exceeds the bytes left. The index count ends at 68 + 16 = 84, hence its own smaller remainder.
  const Case cases[] = {
      {20, 0xFFFFFFFF, "nodes: 4294967295 entries of 222 bytes exceed 4 GiB"},
      {0, 100000, "models: 100000 entries of 32 bytes, but the package can hold at most " + std::to_string(bound) +
                      " more bytes"},
      {4, 0x10000000, "textures: 268435456 entries of 9 bytes, but the package can hold at most " +
                          std::to_string(bound) + " more bytes"},
      {modelStart + 28, 0x7FFFFFFF, "model 0: mesh keys: 2147483647 entries of 41 bytes exceed 4 GiB"},
      {subMeshCounts + 8, 200'000'000, "model 0: mesh key 0: sub-mesh 0: vertices: 200000000 entries of 36 bytes exceed 4 GiB"},
      {subMeshCounts + 12, 1'000'000, "model 0: mesh key 0: sub-mesh 0: indices: 1000000 entries of 2 bytes, but the package can hold at most " +
                                          std::to_string(payload.size() - subMeshCounts - 16) + " more bytes"},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so exactly one count is wrong at a time.
    std::vector<uint8_t> damaged = payload;
    putU32(damaged, c.offset, c.value);
    EXPECT_EQ(loadError(damaged), c.message);
    EXPECT_TRUE(sceneIsEmpty());
  }
}

// Pictures count against what a package may take of the machine before any
// of them is decoded: a small stream can name pictures of gigabytes. The
// refusal names the texture, and the scene is left empty.
TEST(Validation, PicturesPastThePackagesMemoryAreRefusedBeforeDecoding) {
  Scene built = smallScene();
  for (int i = 0; i < 7; ++i) built.textures.push_back(solidTexture(1024, 1024, 10, 20, 30));
  std::vector<uint8_t> payload = payloadOf(built);
  ASSERT_LT(payload.size(), 1u << 20) << "one colour compresses well";

  MemoryStream stream(payload.data(), payload.size());
  stream.memoryAllowed = stream.memoryLeft = 18u << 20;
  std::string message = "loaded";
  try {
    loadScene(stream);
  } catch (const PackageError& error) {
    message = error.what();
  }
  // Texture 0 is the small scene's 4 x 4; textures 1 to 4 take 16 MiB.
  EXPECT_EQ(message.rfind("texture 5: 1024x1024 pixels would take 4 MiB, and the package may take 18 MiB in all "
                          "on this machine (",
                          0),
            0u)
      << message;
  EXPECT_TRUE(sceneIsEmpty());

  // With room for them the same package loads.
  MemoryStream roomy(payload.data(), payload.size());
  roomy.memoryAllowed = roomy.memoryLeft = 64u << 20;
  EXPECT_NO_THROW(loadScene(roomy));
  EXPECT_EQ(scene.textures.size(), 8u);
  destroyScene();
}

// PNG bytes without a header, or with one that names an impossible size,
// are a texture that failed to decode, never a read past the bytes.
TEST(Validation, PicturesWithoutAUsableHeaderFailAlone) {
  const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const std::vector<uint8_t> end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  std::vector<uint8_t> headerless = signature;
  headerless.insert(headerless.end(), end.begin(), end.end());
  std::vector<uint8_t> huge = signature;
  const uint8_t header[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            16, 6, 0, 0, 0, 0, 0, 0, 0};
  huge.insert(huge.end(), std::begin(header), std::end(header));
  huge.insert(huge.end(), end.begin(), end.end());
  for (const std::vector<uint8_t>& png : {signature, headerless, huge}) {
    Scene built = smallScene();
    PackageContents contents;
    contents.scene = &built;
    contents.pngs = {png};
    std::string message = loadError(writePayload(contents));
    EXPECT_TRUE(message == "loaded" || message.find("texture 0: ") == 0) << message;
  }
}
