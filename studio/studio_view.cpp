#include "studio/studio_view.h"

#include "platform/platform.h"
#include "render/extensions.h"
#include "render/frame.h"
#include "scene/package_stream.h"
#include "scene/scene.h"
#include "tools/inspect.h"

void closeView(StudioView& view) {
  if (!view.gl) return;
  // Textures belong to the context: the scene goes while it is current.
  view.gl->makeCurrent();
  destroyScene();
  view.gl.reset();
}

void showPayload(StudioView& view, std::vector<uint8_t> payload, int width, int height, bool smoothEdges) {
  closeView(view);
  view.payload = std::move(payload);
  view.width = width;
  view.height = height;
  view.smoothEdges = smoothEdges;
  view.gl = std::make_unique<HeadlessGl>(width, height, smoothEdges ? smoothEdgeSamples : 0);
  setDefaultGlState();
  initialiseExtensions();
  try {
    MemoryStream stream(view.payload.data(), view.payload.size());
    resetSceneClock();
    loadScene(stream);
    readPresentation(stream, view.presentation.mode, view.presentation.saver, view.presentation.data);
    buildDrawableNodes();
  } catch (...) {
    closeView(view);
    throw;
  }
}

void reshapeView(StudioView& view, int width, int height, bool smoothEdges) {
  if (view.payload.empty()) return;
  std::vector<uint8_t> payload = std::move(view.payload);
  showPayload(view, std::move(payload), width, height, smoothEdges);
}

std::vector<uint8_t> drawView(StudioView& view, uint32_t time) {
  if (!view.gl) return {};
  view.gl->makeCurrent();
  return drawSceneAt(*view.gl, time, packageCamera(view.presentation));
}
