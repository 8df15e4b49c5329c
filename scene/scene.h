// The process-wide Scene: six collections in payload order, the records after
// them, and the run-time clock. Objects refer to each other by index.
#pragma once

#include "scene/camera.h"
#include "scene/material.h"
#include "scene/mesh.h"
#include "scene/node.h"
#include "scene/texture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct Scene {
  std::vector<std::unique_ptr<Model>> models;
  std::vector<std::unique_ptr<Texture>> textures;
  std::vector<std::unique_ptr<Camera>> cameras;
  std::vector<std::unique_ptr<Material>> materials;
  std::vector<std::unique_ptr<Light>> lights;
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<Node*> drawableNodes;
  uint8_t backgroundImage = 0;
  Track<ColourKey> background;
  Track<ColourKey> ambient;
  float aspectRatio = 1.0f;
  uint8_t showStatistics = 0;
  uint32_t sceneTime = 0xFFFFFFFF;
  uint32_t currentCamera = 0;
};

extern Scene scene;

// Told after each object of a section has been read from the stream, with
// the section (0 models ... 5 nodes, payload order) and the object's index:
// a tool reading through a stream that counts bytes learns what each takes.
// A texture's pixels may still be decoding then; they are ready when
// loadScene returns.
using RecordRead = std::function<void(int section, size_t index)>;

void resetSceneClock();
// Reads payload items 1 to 12; the stream then stands at the PresentationMode.
// Throws PackageError for a damaged stream or a record that fails validation;
// the Scene is then left empty.
void loadScene(PackageStream& stream, const RecordRead& recordRead = nullptr);
// loadScene for a load that runs beside other work: `texturesDecoded`, when
// given, is called on a helper thread once every texture is decoded, while
// the sections after them still load. On failure the Scene is left as far as
// the load got, so that whoever still reads its textures can finish first;
// clearScene then empties it.
void loadSceneBeside(PackageStream& stream, std::function<void()> texturesDecoded,
                     const RecordRead& recordRead = nullptr);
// Empties the Scene and puts its records back to their state before loading.
void clearScene();
void buildDrawableNodes();
void destroyScene();

// The cross-reference checks run by loadScene after the last record, exposed
// so the writer's tests and the tools can run them on scenes built in memory.
// Throws PackageError naming the first record at fault.
void validateScene(const Scene& scene);
