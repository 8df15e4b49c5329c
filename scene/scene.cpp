#include "scene/scene.h"

#include "platform/platform.h"
#include "scene/load_worker.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

Scene scene;

namespace {

// The smallest stored record of each kind: a section count that these could
// not fit into the rest of the package is refused before the arrays grow.
constexpr uint64_t minimumModelBytes = 24 + 4 + 4;
constexpr uint64_t minimumTextureBytes = 1 + 8;
constexpr uint64_t minimumCameraBytes = 4 + 1;
constexpr uint64_t minimumMaterialBytes = 91;
constexpr uint64_t minimumLightBytes = 41;
constexpr uint64_t minimumNodeBytes = 3 * 4 + 3 * 64 + 4 + 4 + 6 + 4;

template <class T>
void loadSection(PackageStream& stream, std::vector<std::unique_ptr<T>>& objects, const char* kind, int section,
                 const RecordRead& recordRead) {
  for (size_t index = 0; index < objects.size(); ++index) {
    objects[index] = std::make_unique<T>();
    try {
      objects[index]->load(stream);
    } catch (const PackageError& error) {
      throw PackageError(std::string(kind) + " " + std::to_string(index) + ": " + error.what());
    }
    if (recordRead) recordRead(section, index);
  }
}

template <class T>
void destroyObjects(std::vector<std::unique_ptr<T>>& objects) {
  for (auto& object : objects) object.reset();
}

// Textures decode on the worker while the sections after them load. Every
// texture's PNG bytes are read before the first is decoded, so that what
// their pixels will take is known, and refused, before any is allocated.
// The worker runs its jobs in order, so a job posted after the last texture
// runs once every texture is decoded.
void loadTextures(PackageStream& stream, LoadWorker& worker, std::function<void()> texturesDecoded,
                  const RecordRead& recordRead) {
  std::vector<std::shared_ptr<Array<uint8_t>>> pngs(scene.textures.size());
  for (size_t index = 0; index < scene.textures.size(); ++index) {
    scene.textures[index] = std::make_unique<Texture>();
    try {
      pngs[index] = worker.readTexture(*scene.textures[index], stream);
    } catch (const PackageError& error) {
      throw PackageError("texture " + std::to_string(index) + ": " + error.what());
    }
    if (recordRead) recordRead(1, index);
  }
  for (size_t index = 0; index < pngs.size(); ++index)
    if (pngs[index]) worker.decodeTexture(*scene.textures[index], std::move(pngs[index]));
  if (texturesDecoded) worker.decoding.post(std::move(texturesDecoded));
}

// Lends the worker to a file stream's large reads for as long as loading runs.
struct PopulatorScope {
  PopulatorScope(PackageStream& stream, LoadWorker& worker) : fileStream(dynamic_cast<PackageFileStream*>(&stream)) {
    if (fileStream) fileStream->populator = &worker;
  }
  ~PopulatorScope() {
    if (fileStream) fileStream->populator = nullptr;
  }
  PackageFileStream* fileStream;
};

void loadRecords(PackageStream& stream, LoadWorker& worker, std::function<void()> texturesDecoded,
                 const RecordRead& recordRead) {
  uint32_t counts[6];  // models, textures, cameras, materials, lights, nodes
  stream.read(counts, sizeof counts);
  static const char* const sectionNames[6] = {"models", "textures", "cameras", "materials", "lights", "nodes"};
  static const uint64_t minimumBytes[6] = {minimumModelBytes,    minimumTextureBytes, minimumCameraBytes,
                                           minimumMaterialBytes, minimumLightBytes,   minimumNodeBytes};
  uint64_t total = 0;
  for (int section = 0; section < 6; ++section) {
    checkCount(stream, counts[section], minimumBytes[section], sectionNames[section]);
    total += counts[section] * minimumBytes[section];
  }
  checkCount(stream, 1, total, "scene sections");

  scene.models.resize(counts[0]);
  scene.textures.resize(counts[1]);
  scene.cameras.resize(counts[2]);
  scene.materials.resize(counts[3]);
  scene.lights.resize(counts[4]);
  scene.nodes.resize(counts[5]);
  loadSection(stream, scene.models, "model", 0, recordRead);
  loadTextures(stream, worker, std::move(texturesDecoded), recordRead);
  loadSection(stream, scene.cameras, "camera", 2, recordRead);
  loadSection(stream, scene.materials, "material", 3, recordRead);
  loadSection(stream, scene.lights, "light", 4, recordRead);
  loadSection(stream, scene.nodes, "node", 5, recordRead);

  scene.backgroundImage = readValue<uint8_t>(stream);
  scene.background.load(stream, "background keys");
  scene.ambient.load(stream, "ambient keys");
  scene.aspectRatio = readValue<float>(stream);
  scene.showStatistics = readValue<uint8_t>(stream);
}

}  // namespace

void resetSceneClock() {
  scene.sceneTime = 0;
  scene.currentCamera = 0;
}

void loadScene(PackageStream& stream, const RecordRead& recordRead) {
  try {
    loadSceneBeside(stream, nullptr, recordRead);
  } catch (...) {
    clearScene();
    throw;
  }
}

void loadSceneBeside(PackageStream& stream, std::function<void()> texturesDecoded, const RecordRead& recordRead) {
  {
    // What a saver may take of the machine's memory: a quarter, which leaves
    // the desktop and the driver's copies of the textures room; never less
    // than a generous typical scene needs.
    if (stream.memoryAllowed == UINT64_MAX) {
      stream.memoryAllowed = std::max<uint64_t>(physicalMemoryBytes() / 4, uint64_t(1) << 30);
      stream.memoryLeft = stream.memoryAllowed;
    }
    LoadWorker worker;
    PopulatorScope populating(stream, worker);
    loadRecords(stream, worker, std::move(texturesDecoded), recordRead);
    worker.finish();
  }  // the worker's threads are done before the scene could be destroyed
  // A background picture needs a texture to show; without one the colour
  // background is drawn instead, which is what the flag's absence means.
  if (scene.backgroundImage && scene.textures.empty()) scene.backgroundImage = 0;
  validateScene(scene);
}

void clearScene() {
  destroyScene();
  scene.backgroundImage = 0;
  scene.aspectRatio = 1.0f;
  scene.showStatistics = 0;
}

void buildDrawableNodes() {
  scene.drawableNodes.clear();
  for (auto& node : scene.nodes)
    if (node && node->model != -1) scene.drawableNodes.push_back(node.get());
}

void destroyScene() {
  destroyObjects(scene.models);
  destroyObjects(scene.textures);
  destroyObjects(scene.cameras);
  destroyObjects(scene.materials);
  destroyObjects(scene.lights);
  destroyObjects(scene.nodes);
  scene.drawableNodes.clear();
  scene.models.clear();
  scene.textures.clear();
  scene.cameras.clear();
  scene.materials.clear();
  scene.lights.clear();
  scene.nodes.clear();
  scene.background.keys.clear();
  scene.background.cursor = nullptr;
  scene.ambient.keys.clear();
  scene.ambient.cursor = nullptr;
}
