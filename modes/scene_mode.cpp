// The scene mode's frame and data, and the scene clock.
#include "modes/scene_mode.h"

#include "platform/platform.h"
#include "render/frame.h"
#include "scene/scene.h"

#include <GL/gl.h>

std::optional<uint32_t> sceneTimeAt(uint32_t elapsed, uint32_t framesPerSecond, uint32_t frameCount,
                                    uint32_t playbackStyle) {
  uint32_t frames = elapsed * framesPerSecond / 1000;
  uint32_t n = frameCount;
  switch (playbackStyle) {
    case 0:
      if (n == 0) return 0;
      // Odd passes run backward, so each end frame shows twice in a row.
      return (frames / n) % 2 == 1 ? n - frames % n - 1 : frames % n;
    case 1:
      if (n == 0) return 0;
      return frames % n;
    case 2:
      return 0;
    default:
      return std::nullopt;
  }
}

uint32_t elapsedSinceClockStart(ScreenSaver& saver) {
  if (saver.clockPending) {
    saver.clockStart = timeGetTime() - saver.clockStart;
    saver.clockPending = 0;
  }
  return timeGetTime() - saver.clockStart;
}

ScreenSaver_Scene::FrameInputs ScreenSaver_Scene::inputsAt(uint32_t elapsed) const {
  Rect client;
  GetClientRect(window, &client);
  return FrameInputs{sceneTimeAt(*this, elapsed), camera, client.right, client.bottom};
}

void ScreenSaver_Scene::advance() {
  uint32_t elapsed = elapsedSinceClockStart(*this);
  // The renderer falls back to camera 0 for an index the scene lacks; the
  // setting itself keeps what the user chose.
  scene.currentCamera = camera;
  lastDrawn = inputsAt(elapsed);
}

void ScreenSaver_Scene::draw() {
  if (lastDrawn && lastDrawn->time) drawFrame(*lastDrawn->time);
}

bool ScreenSaver_Scene::frameChanged() {
  // The statistics overlay shows the frame's own timings, which change with
  // every frame drawn.
  if (clockPending || !lastDrawn || scene.showStatistics) return true;
  return inputsAt(timeGetTime() - clockStart) != *lastDrawn;
}

void ScreenSaver_Scene::load(PackageStream& stream) {
  ScreenSaver::load(stream);
  stream.read(&camera, 4);
}

void ScreenSaver_Scene::save(OutputStream& stream) {
  ScreenSaver::save(stream);
  stream.write(&camera, 4);
}
