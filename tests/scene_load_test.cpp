// Loading records and whole scenes: stored sizes, exact stream positions,
// one read per bulk array, and the Scene's lifecycle.
#include "scene/load_worker.h"
#include "scene/loading_thread.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Records every read so tests can see how loaders take their bytes.
struct RecordingStream : PackageStream {
  // The bound is copied from the inner stream here and after each read, so a loader that looks at
  // it through this wrapper sees the same figure as with a plain MemoryStream.
  explicit RecordingStream(const std::vector<uint8_t>& bytes) : inner(bytes.data(), bytes.size()) {
    remainingBound = inner.remainingBound;
  }
  // The length noted is the one asked for, which shows how the loader divides its reads.
  uint32_t read(void* buffer, uint32_t length) override {
    reads.push_back(length);
    inner.read(buffer, length);
    remainingBound = inner.remainingBound;
    return length;
  }
  MemoryStream inner;
  std::vector<uint32_t> reads;
};

// The position returned is the number of bytes the loader took. It may be less than the input
// holds, and the caller decides whether that is right.
template <class T>
size_t loadAll(const std::vector<uint8_t>& bytes, T& object) {
  MemoryStream stream(bytes.data(), bytes.size());
  object.load(stream);
  return stream.position;
}

// The scene is global, so it is emptied after each test, including one that a failed assertion
// ended early.
class SceneLoad : public ::testing::Test {
protected:
  void TearDown() override { destroyScene(); }
};

}  // namespace

// The writer's size is compared with a fixed number and the loader's position with the same
// number, so a writer and a loader that are wrong in the same way do not pass.
TEST(RecordSizes, MatchTheStoredLayoutsAndLoadBackExactly) {
  struct Case {
    const char* record;
    size_t size;
    std::function<std::vector<uint8_t>()> write;
    std::function<size_t(const std::vector<uint8_t>&)> load;
  };
  // std::function needs a callable that can be copied, which a lambda holding a unique_ptr is not.
  // The material therefore moves into a shared_ptr.
  auto material = [](std::unique_ptr<Material> m) {
    return [m = std::shared_ptr<Material>(std::move(m))] { ByteWriter out; writeMaterial(out, *m); return out.bytes; };
  };
  auto loadMaterial = [](const std::vector<uint8_t>& b) { Material m; return loadAll(b, m); };
  // The camera rows show how the sizes add up: an empty camera is a 4-byte count and the name's
  // closing 0 byte, 5 in all. The named one has 64 bytes of track data more, and its 11 characters
  // take 12 bytes with the closing 0.
  const Case cases[] = {
      {"empty material", 91, material(std::make_unique<Material>()), loadMaterial},
      {"untextured material", 211, material(plainMaterial()), loadMaterial},
      {"textured material", 283, material(texturedMaterial(0)), loadMaterial},
      {"quad model", 277, [] { ByteWriter out; writeModel(out, *quadModel()); return out.bytes; },
       [](const std::vector<uint8_t>& b) { Model m; return loadAll(b, m); }},
      {"frame node", 294, [] { ByteWriter out; writeNode(out, *frameNode()); return out.bytes; },
       [](const std::vector<uint8_t>& b) { Node n; return loadAll(b, n); }},
      {"empty camera", 5, [] { ByteWriter out; writeCamera(out, Camera{}); return out.bytes; },
       [](const std::vector<uint8_t>& b) { Camera c; return loadAll(b, c); }},
      {"camera named by 11 characters", 4 + 64 + 12,
       [] { ByteWriter out; writeCamera(out, *frontCamera("Camera01234")); return out.bytes; },
       [](const std::vector<uint8_t>& b) { Camera c; return loadAll(b, c); }},
      {"empty light", 41, [] { ByteWriter out; writeLight(out, Light{}); return out.bytes; },
       [](const std::vector<uint8_t>& b) { Light l; return loadAll(b, l); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::vector<uint8_t> bytes = c.write();
    EXPECT_EQ(bytes.size(), c.size);
    // Followed by foreign bytes, the loader still stops at the record's end.
    bytes.insert(bytes.end(), {0xAB, 0xCD});
    // The position must be that of the record alone: a loader that takes one byte too many ends at
    // size + 1, because foreign bytes are there to be read.
    EXPECT_EQ(c.load(bytes), c.size);
  }
}

TEST(RecordSizes, LoadedRecordsHoldWhatWasWritten) {
  // The 4 passed here is the material slot that is checked below, a value that a slot left at zero
  // could not match.
  auto model = quadModel(4);
  ByteWriter out;
  writeModel(out, *model);
  Model loaded;
  loadAll(out.bytes, loaded);
  ASSERT_EQ(loaded.meshes.keys.size(), 1u);
  const SubMesh& subMesh = loaded.meshes.keys[0].mesh->subMeshes.at(0);
  EXPECT_EQ(subMesh.vertices.size(), 4u);
  // The vertices are compared as raw memory, 4 of 36 bytes each, so every field counts without
  // being named.
  EXPECT_EQ(memcmp(subMesh.vertices.data(), model->meshes.keys[0].mesh->subMeshes[0].vertices.data(), 4 * 36), 0);
  // The two triangles of the quad share the edge from 0 to 2. The indices are copied into a plain
  // vector because the sub-mesh keeps them in another container type.
  EXPECT_EQ(std::vector<uint16_t>(subMesh.indices.begin(), subMesh.indices.end()),
            (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(subMesh.materialSlot, 4u);
  EXPECT_TRUE(subMesh.skinWeights.empty());
  EXPECT_TRUE(subMesh.deformedVertices.empty());
  EXPECT_EQ(loaded.meshes.cursor, nullptr);

  // Lights read quadratic, constant, then linear attenuation.
  Light light;
  light.type = 7;
  // Only this track gets a key, so the order of the tracks shows in the bytes.
  light.quadraticAttenuation = scalarTrack(0.5f);
  ByteWriter lightOut;
  writeLight(lightOut, light);
  uint32_t firstCount;
  // The first attenuation track's key count stands 5 bytes into the record. If another track were
  // written first, a 0 would be found here instead of 1.
  memcpy(&firstCount, lightOut.bytes.data() + 5, 4);
  EXPECT_EQ(firstCount, 1u);
  Light loadedLight;
  loadAll(lightOut.bytes, loadedLight);
  EXPECT_EQ(loadedLight.type, 7u);
  ASSERT_EQ(loadedLight.quadraticAttenuation.keys.size(), 1u);
  EXPECT_EQ(loadedLight.quadraticAttenuation.keys[0].value, 0.5f);
  EXPECT_TRUE(loadedLight.constantAttenuation.keys.empty());
}

TEST(RecordSizes, BulkArraysAreReadInOneCallEach) {
  auto node = frameNode();
  node->transform.keys.resize(1281);
  // Each key becomes a copy of key 0 and then gets its own start time, so that a key loaded into
  // the wrong place would show.
  for (uint32_t i = 0; i < 1281; ++i) node->transform.keys[i] = node->transform.keys[0], node->transform.keys[i].startTime = i;
  ByteWriter out;
  writeNode(out, *node);
  RecordingStream stream(out.bytes);
  Node loaded;
  loaded.load(stream);
  // 1281 keys of 72 bytes make 92232 bytes. Exactly one read of that length means the array came
  // in whole, neither key by key nor in blocks.
  EXPECT_EQ(std::count(stream.reads.begin(), stream.reads.end(), 92232u), 1);
  EXPECT_EQ(loaded.transform.keys[1280].startTime, 1280u);

  // A sub-mesh's weights, vertices and indices: one read each.
  auto model = quadModel();
  SubMesh& subMesh = model->meshes.keys[0].mesh->subMeshes[0];
  // The quad has four vertices, so it gets four sets of weights, one for each.
  subMesh.skinWeights.resize(4, SkinWeights{{-1, -1, -1, -1}, {1, 0, 0, 0}});
  subMesh.reservedTriples.resize(2, ReservedTriple{});
  ByteWriter modelOut;
  writeModel(modelOut, *model);
  RecordingStream modelStream(modelOut.bytes);
  Model loadedModel;
  loadedModel.load(modelStream);
  // Among these, 128 is 4 sets of weights of 32 bytes, 144 is 4 vertices of 36 and 12 is 6 indices
  // of 2. The check works only while no other read in the model has one of these lengths, so a
  // change to the model or its layout may call for other counts.
  for (uint32_t size : {72u, 128u, 144u, 12u}) EXPECT_EQ(std::count(modelStream.reads.begin(), modelStream.reads.end(), size), 1) << size;
  EXPECT_EQ(loadedModel.meshes.keys[0].mesh->subMeshes[0].reservedTriples.size(), 2u);
}

TEST(RecordSizes, CameraNamesAreCappedAt4096Bytes) {
  Camera camera;
  // The limit applies to the characters alone: the closing 0 byte comes on top, so this name takes
  // 4097 bytes in the record and must still load.
  camera.name.assign(4096, 'x');
  ByteWriter out;
  writeCamera(out, camera);
  Camera loaded;
  EXPECT_EQ(loadAll(out.bytes, loaded), out.bytes.size());
  EXPECT_EQ(loaded.name.size(), 4096u);

  camera.name.push_back('y');
  ByteWriter longer;
  writeCamera(longer, camera);
  Camera refused;
  // The message matters as well as the type, so the exception is caught by hand. One of any other
  // type passes this handler and fails the test.
  try {
    loadAll(longer.bytes, refused);
    FAIL() << "a 4097-byte name loaded";
  } catch (const PackageError& error) {
    EXPECT_STREQ(error.what(), "name: longer than 4096 bytes (no terminating 0 byte)");
  }
}

TEST_F(SceneLoad, EmptyPackageStopsAtThePresentationMode) {
  PackageContents contents;
  contents.mode = LogoModeData{};
  // The sum below is 24 + 1 + 4 + 4 + 4 + 1 = 38, which is where the loader must stop and where
  // the presentation mode's number is then read.
  std::vector<uint8_t> payload = writePayload(contents);
  // Six counts, backgroundImage, two empty tracks, aspectRatio, showStatistics.
  EXPECT_EQ(loadSceneFrom(payload), 6 * 4 + 1 + 4 + 4 + 4 + 1u);
  EXPECT_TRUE(scene.models.empty() && scene.nodes.empty() && scene.background.keys.empty());
  uint32_t mode;
  memcpy(&mode, payload.data() + 38, 4);
  // The mode's number takes 4 bytes, so its record starts at 38 + 4 = 42, the base of the offsets
  // below.
  EXPECT_EQ(mode, 2u);
  // The common record: loggingEnabled at offset 14, then the name.
  EXPECT_EQ(payload[42 + 14], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data()) + 42 + 15), "MyScreenSaver");
  // After the 15 bytes up to the name come 14 for "MyScreenSaver" with its closing 0, then 12 that
  // belong to the logo mode.
  EXPECT_EQ(payload.size(), 42 + 15 + 14 + 12u);
}

TEST_F(SceneLoad, SmallPackageLoadsWholeAndStopsAtThePresentationMode) {
  // The same scene is written once without a mode. Its length tells where the loader has to stop
  // in the payload, so no fixed number needs changing when smallScene grows.
  Scene built = smallScene();
  ByteWriter sceneBytes;
  writeScene(sceneBytes, built);
  std::vector<uint8_t> payload = smallPayload();
  EXPECT_EQ(loadSceneFrom(payload), sceneBytes.bytes.size());
  uint32_t mode;
  memcpy(&mode, payload.data() + sceneBytes.bytes.size(), 4);
  EXPECT_EQ(mode, 1u);

  ASSERT_EQ(scene.models.size(), 1u);
  ASSERT_EQ(scene.textures.size(), 1u);
  EXPECT_EQ(scene.textures[0]->width, 4u);
  EXPECT_EQ(scene.textures[0]->pixelFormat, uint32_t(PixelRgba));
  EXPECT_EQ(std::vector<uint8_t>(scene.textures[0]->pixels.begin(), scene.textures[0]->pixels.end()),
            std::vector<uint8_t>(built.textures[0]->pixels.begin(), built.textures[0]->pixels.end()));
  EXPECT_EQ(scene.cameras[0]->name, "Front");
  EXPECT_EQ(scene.materials[0]->maps[Material::baseMap], 0);
  EXPECT_EQ(scene.lights[0]->type, 2u);
  ASSERT_EQ(scene.nodes.size(), 2u);
  // The link must hold in both directions: node 1 names node 0 as its parent, and node 0 has one
  // child.
  EXPECT_EQ(scene.nodes[1]->parent, 0);
  EXPECT_EQ(scene.nodes[0]->children.size(), 1u);
  EXPECT_FLOAT_EQ(scene.aspectRatio, 4.0f / 3.0f);
  EXPECT_EQ(scene.ambient.keys.size(), 1u);

  // Writing the loaded scene again gives the same bytes.
  ByteWriter again;
  // Comparing the bytes also covers the fields that have no check of their own above.
  writeScene(again, scene);
  EXPECT_EQ(again.bytes, sceneBytes.bytes);
}

// loadScene decodes PNGs on a helper thread from the bytes it walked; the
// textures must come out as a sequential decode leaves them.
TEST_F(SceneLoad, TexturesDecodedAlongsideLoadingMatchTheirPixels) {
  Scene built = smallScene();
  // Grey takes one byte per pixel, so 3 x 2 pixels are six bytes.
  std::vector<uint8_t> grey = {0, 50, 100, 150, 200, 250};
  auto greyTexture = std::make_unique<Texture>();
  greyTexture->width = 3, greyTexture->height = 2, greyTexture->pixelFormat = PixelGrey;
  greyTexture->pixels.assign(grey.begin(), grey.end());
  built.textures.push_back(std::move(greyTexture));
  built.textures.push_back(solidTexture(64, 32, 1, 2, 3, 4));
  // There is one place per texture, in the same order. Only the last is filled; for the empty ones
  // the writer makes the PNG itself.
  std::vector<std::vector<uint8_t>> pngs(3);
  pngs[2] = encodePng(64, 32, PixelRgba, built.textures[2]->pixels.data());
  PackageContents contents;
  contents.scene = &built;
  contents.pngs = pngs;
  std::vector<uint8_t> payload = writePayload(contents);
  ByteWriter sceneBytes;
  // The same PNGs have to be passed here as in the payload, or this length might not be the place
  // where the loader stops.
  writeScene(sceneBytes, built, pngs);
  EXPECT_EQ(loadSceneFrom(payload), sceneBytes.bytes.size());
  ASSERT_EQ(scene.textures.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Texture& loaded = *scene.textures[i];
    EXPECT_EQ(loaded.width, built.textures[i]->width);
    EXPECT_EQ(loaded.height, built.textures[i]->height);
    EXPECT_EQ(loaded.pixelFormat, built.textures[i]->pixelFormat);
    EXPECT_EQ(loaded.opaque, built.textures[i]->opaque);
    EXPECT_TRUE(std::equal(loaded.pixels.begin(), loaded.pixels.end(), built.textures[i]->pixels.begin(),
                           built.textures[i]->pixels.end()));
  }
}

// Several large PNGs in a row, each read whole before any is decoded, every
// texture still comes out whole.
TEST_F(SceneLoad, LargeTexturesInARowDecodeWhole) {
  Scene built = smallScene();
  // The fixed start value gives the same pixels on every run, so a failure can be repeated.
  uint32_t noise = 12345;
  const uint32_t side = 1024;  // noise does not compress: about 4 MiB of PNG each
  for (int t = 0; t < 3; ++t) {
    auto texture = std::make_unique<Texture>();
    texture->width = texture->height = side, texture->pixelFormat = PixelRgba;
    texture->pixels.resize(size_t(side) * side * 4);
    // The product wraps at 32 bits, as unsigned arithmetic does. The top eight bits are taken
    // because the low bits of such a generator repeat after a short cycle and would compress.
    for (uint8_t& byte : texture->pixels) byte = uint8_t((noise = noise * 1103515245u + 12345u) >> 24);
    built.textures.push_back(std::move(texture));
  }
  // Place 0 stays empty for the texture that smallScene brings along, so the three large ones are
  // numbers 1 to 3.
  std::vector<std::vector<uint8_t>> pngs(built.textures.size());
  for (size_t t = 1; t < pngs.size(); ++t)
    pngs[t] = encodePng(side, side, PixelRgba, built.textures[t]->pixels.data());
  PackageContents contents;
  contents.scene = &built;
  contents.pngs = pngs;
  loadSceneFrom(writePayload(contents));
  ASSERT_EQ(scene.textures.size(), 4u);
  for (size_t t = 1; t < 4; ++t)
    EXPECT_TRUE(std::equal(scene.textures[t]->pixels.begin(), scene.textures[t]->pixels.end(),
                           built.textures[t]->pixels.begin(), built.textures[t]->pixels.end()))
        << t;
}

// The load beside start-up's window: textures are final once announced, and
// a failure (before or after them) is rethrown by finish with the Scene
// emptied on the calling thread.
TEST_F(SceneLoad, LoadingThreadAnnouncesTexturesAndCarriesFailures) {
  Scene built = smallScene();
  ByteWriter sceneBytes;
  writeScene(sceneBytes, built);
  std::vector<uint8_t> payload = smallPayload();
  // The three lengths are the whole payload, a cut after 30 bytes, before any texture is complete,
  // and a cut 3 bytes before the scene's end, where the textures are already decoded but the rest
  // fails.
  struct Case {
    size_t length;
    bool texturesDecoded;
    bool fails;
  } cases[] = {{payload.size(), true, false}, {30, false, true}, {sceneBytes.bytes.size() - 3, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Only the first part of the payload is copied, so the stream really ends at the cut. The
    // bytes and the stream are declared before the loading object and therefore outlive it.
    std::vector<uint8_t> bytes(payload.begin(), payload.begin() + ptrdiff_t(c.length));
    MemoryStream stream(bytes.data(), bytes.size());
    LoadingThread loading(stream);
    // A load that fails before the textures must end this wait with false and not leave the caller
    // waiting.
    ASSERT_EQ(loading.waitForTextures(), c.texturesDecoded);
    if (c.texturesDecoded) {
      EXPECT_TRUE(std::equal(scene.textures[0]->pixels.begin(), scene.textures[0]->pixels.end(),
                             built.textures[0]->pixels.begin(), built.textures[0]->pixels.end()));
    }
    if (c.fails) {
      EXPECT_THROW(loading.finish(), PackageError);
      EXPECT_TRUE(scene.textures.empty() && scene.models.empty() && scene.nodes.empty());
    } else {
      // The stream's position and the nodes are looked at only after finish, since until then the
      // load may still be working on them.
      loading.finish();
      EXPECT_EQ(stream.position, sceneBytes.bytes.size());
      EXPECT_EQ(scene.nodes.size(), 2u);
    }
    // The next case must not find this one's textures, or its checks could pass on old data.
    destroyScene();
  }
}

TEST_F(SceneLoad, DrawableNodesAreTheNodesWithAModelInOrder) {
  Scene built = smallScene();
  // smallScene has nodes 0 and 1, of which only 1 has a model. The two added here become 2,
  // without a model, and 3, with one, so the list must skip both 0 and 2.
  built.nodes.push_back(frameNode(0));
  built.nodes.push_back(modelNode(0, {1}, 0));
  PackageContents contents;
  contents.scene = &built;
  loadSceneFrom(writePayload(contents));
  buildDrawableNodes();
  ASSERT_EQ(scene.drawableNodes.size(), 2u);
  // The list holds plain pointers to nodes that scene.nodes owns, so it has to be rebuilt when the
  // nodes change and emptied together with them.
  EXPECT_EQ(scene.drawableNodes[0], scene.nodes[1].get());
  EXPECT_EQ(scene.drawableNodes[1], scene.nodes[3].get());

  destroyScene();
  EXPECT_TRUE(scene.drawableNodes.empty() && scene.nodes.empty() && scene.textures.empty() &&
              scene.background.keys.empty() && scene.ambient.keys.empty());
  destroyScene();  // a second time finds nothing
  EXPECT_TRUE(scene.models.empty());
}

TEST(SceneClock, ResetSetsTimeAndCameraToZero) {
  // Both start from values other than zero, so a reset that does nothing is noticed.
  scene.sceneTime = 77;
  scene.currentCamera = 3;
  resetSceneClock();
  EXPECT_EQ(scene.sceneTime, 0u);
  EXPECT_EQ(scene.currentCamera, 0u);
}

// The payloads in tests/fixtures seed the package fuzzer. They must stay what
// the writer produces; TESSALOOM_WRITE_FIXTURES=1 rewrites them.
TEST(FixtureFiles, MatchTheWriter) {
  Scene skinned = smallScene();
  SubMesh& subMesh = skinned.models[0]->meshes.keys[0].mesh->subMeshes[0];
  // Two of the four places are used, with weights of 0.75 and 0.25. The other two are marked -1
  // and hold NaN, which has to reach the file unchanged; the fixtures are compared as bytes
  // because NaN does not equal itself.
  subMesh.skinWeights.resize(4, SkinWeights{{0, 1, -1, -1}, {0.75f, 0.25f, NAN, NAN}});
  skinned.models[0]->meshes.keys[0].mesh->skinned = 1;
  PackageContents skinnedContents;
  skinnedContents.scene = &skinned;
  const std::pair<const char*, std::vector<uint8_t>> fixtures[] = {
      {"empty.payload", writePayload(PackageContents{})},
      {"small-scene.payload", smallPayload()},
      {"small-dynamics.payload", smallPayload(DynamicsModeData{})},
      {"small-logo.payload", smallPayload(LogoModeData{})},
      {"small-skinned.payload", writePayload(skinnedContents)},
  };
  // Only the variable's presence counts, so even an empty value rewrites the files.
  bool rewrite = getenv("TESSALOOM_WRITE_FIXTURES") != nullptr;
  for (const auto& [name, bytes] : fixtures) {
    std::string path = std::string(TESSALOOM_SOURCE_DIR) + "/tests/fixtures/" + name;
    if (rewrite) {
      FILE* file = fopen(path.c_str(), "wb");
      ASSERT_NE(file, nullptr) << path;
      fwrite(bytes.data(), 1, bytes.size(), file);
      fclose(file);
    }
    // The file is read back after a rewrite too, so the comparison covers what is really on the
    // disk.
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << path;
    // Room for one byte more than expected makes a longer file show: it fills the extra byte and
    // differs in size. A shorter one shrinks the vector to what fread returned.
    std::vector<uint8_t> stored(bytes.size() + 1);
    stored.resize(fread(stored.data(), 1, stored.size(), file));
    fclose(file);
    EXPECT_EQ(stored, bytes) << name;
    EXPECT_NO_THROW(loadSceneFrom(stored)) << name;
    // This test has no fixture class to empty the scene, so each payload's scene is cleared here
    // before the next one loads.
    destroyScene();
  }
}
