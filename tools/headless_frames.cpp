#include "tools/headless_frames.h"

#include "render/frame.h"
#include "scene/scene.h"
#include "tools/inspect.h"

#include <GL/gl.h>

#include <cstdio>
#include <memory>

namespace {

// The player's frames update the nodes only when the scene time changes, and
// a fresh scene stands at time 0 with identity matrices. A tool drawing a
// chosen time therefore marks every node and skinned mesh out of date first,
// so that the frame brings them all to exactly that time.
void bringSceneTo(uint32_t time) {
  scene.sceneTime = ~time;
  for (auto& node : scene.nodes) node->updatedAt = ~time;
  for (auto& model : scene.models)
    for (MeshKey& key : model->meshes.keys) key.mesh->deformedAt = ~time;
}

}  // namespace

Presentation loadPackage(const std::string& path) {
  OpenedPackage opened = openPackage(path);
  std::unique_ptr<FILE, int (*)(FILE*)> file(opened.file, std::fclose);
  PackageFileStream stream(file.get(), opened.compressedLength);
  Presentation presentation;
  resetSceneClock();
  loadScene(stream);
  readPresentation(stream, presentation.mode, presentation.saver, presentation.data);
  buildDrawableNodes();
  return presentation;
}

uint32_t packageCamera(const Presentation& presentation) {
  if (auto* sceneMode = std::get_if<SceneModeData>(&presentation.data)) return sceneMode->camera;
  return 0;
}

std::vector<uint8_t> drawSceneAt(HeadlessGl& gl, uint32_t time, uint32_t camera) {
  scene.currentCamera = camera;
  bringSceneTo(time);
  drawFrame(time);
  glFinish();
  return gl.readPixels();
}

SceneRelease::~SceneRelease() { destroyScene(); }
