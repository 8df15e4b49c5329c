// The scene mode: the authored animation played against the wall clock,
// through the camera the user picked. Also the scene clock that every mode
// uses to turn milliseconds into scene ticks.
#pragma once

#include "shell/screensaver.h"

#include <cstdint>
#include <optional>

class ScreenSaver_Scene : public ScreenSaver {
public:
  void advance() override;
  void draw() override;
  void load(PackageStream& stream) override;
  void save(OutputStream& stream) override;
  // The stored settings (settings_store.cpp).
  void loadSettings() override;
  void saveSettings() override;
  bool frameChanged() override;

  uint32_t camera = 0;  // index into the scene's cameras

  // What the picture is a function of: the scene tick, the camera setting
  // and the window's size. The last frame drawn is kept to compare with.
  struct FrameInputs {
    std::optional<uint32_t> time;
    uint32_t camera = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const FrameInputs&) const = default;
  };
  std::optional<FrameInputs> lastDrawn;

private:
  FrameInputs inputsAt(uint32_t elapsed) const;
};

// The scene time for elapsed milliseconds, in 32-bit unsigned arithmetic
// (elapsed x framesPerSecond wraps). playbackStyle 0 walks the timeline
// forward then backward, 1 loops, 2 stays on the first frame; any other style
// gives no time, and then no frame is drawn. A frameCount of 0 has no
// timeline to walk: it gives time 0.
std::optional<uint32_t> sceneTimeAt(uint32_t elapsed, uint32_t framesPerSecond, uint32_t frameCount,
                                    uint32_t playbackStyle);
inline std::optional<uint32_t> sceneTimeAt(const ScreenSaver& saver, uint32_t elapsed) {
  return sceneTimeAt(elapsed, saver.framesPerSecond, saver.frameCount, saver.playbackStyle);
}

// Starts the saver's animation clock on its first frame and returns the
// milliseconds since then. The clock is never restarted, so a preview that is
// closed and opened again continues where it was.
uint32_t elapsedSinceClockStart(ScreenSaver& saver);
