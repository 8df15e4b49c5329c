#include "studio/studio_view.h"

#include "modes/mode_factory.h"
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
  if (view.mode) view.mode->finalise();
  view.mode.reset();  // a mode object takes the scene with it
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
    size_t modeStart = stream.position + sizeof(uint32_t);  // after the PresentationMode
    readPresentation(stream, view.presentation.mode, view.presentation.saver, view.presentation.data);
    buildDrawableNodes();
    if (view.presentation.mode != 1) {
      // The mode reads its records itself, as the player's start-up has it
      // do: the payload is read again after the PresentationMode.
      MemoryStream records(view.payload.data() + modeStart, view.payload.size() - modeStart);
      view.mode = createModeObject(view.presentation.mode, false);
      if (!view.mode) throw PackageError("presentation mode " + std::to_string(view.presentation.mode) + " is not known");
      view.mode->preview = 1;  // the pointer is the studio's
      view.mode->load(records);
      view.mode->initialise();
    }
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
  if (!view.mode) return drawSceneAt(*view.gl, time, packageCamera(view.presentation));
  view.mode->run();
  return view.gl->readPixels();
}
