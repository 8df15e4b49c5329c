// The player with faults put in on purpose, for the tests of how a run ends
// when something goes wrong, and with a probe of its frames. It is built
// with the tests only: the player that users get reads none of these
// variables.
//
//   TESSALOOM_FAULT=run         the scene mode throws from its third frame,
//                               after changing the display to its current
//                               mode, so that the restore is on the way out
//   TESSALOOM_FAULT_HOLD=FILE   loading stops after the scene until FILE
//                               exists (two minutes at most), so that a test
//                               can take the preview's window away meanwhile
//   TESSALOOM_PROBE_PIXELS=1    the scene mode reads every tenth frame back
//                               from its window with glReadPixels before the
//                               swap and logs "Frame pixels: WxH, N lit, M
//                               colours": what the window really got, where
//                               a screenshot cannot see it (a preview under
//                               Wine shows black on the X display)
#include "modes/mode_factory.h"
#include "modes/scene_mode.h"
#include "shell/log.h"
#include "shell/startup.h"

#include <GL/gl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <set>
#include <thread>
#include <vector>

// tessaloom-pack builds savers only on a program that carries this mark.
extern "C" [[gnu::used]] const char tessaloomPlayerMark[] = "tessaloom-player-mark:1";

namespace {

bool faultAsked(const char* name) {
  const char* fault = std::getenv("TESSALOOM_FAULT");
  return fault && std::strcmp(fault, name) == 0;
}

class FaultyScene final : public ScreenSaver_Scene {
public:
  void loadSettings() override {
    ScreenSaver_Scene::loadSettings();
    DisplayMode current = currentDisplayMode();
    refreshRate = current.refreshRate;
    bitDepth = current.bitDepth;
    height = current.height;
    width = current.width;
  }
  void run() override {
    ScreenSaver_Scene::run();
    if (++frames == 3) throw std::runtime_error("fault injected in frame 3");
  }
  int frames = 0;
};

// The frame just drawn, as the window's back buffer holds it: its size,
// the pixels that are not black, and the colours among them (to six bits
// per channel, so that a flat fill and a shaded scene tell apart).
class ProbingScene final : public ScreenSaver_Scene {
public:
  void run() override {
    ScreenSaver_Scene::run();
    if (frames++ % 10 != 0) return;
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[2] <= 0 || viewport[3] <= 0) return;
    std::vector<unsigned char> pixels(size_t(viewport[2]) * size_t(viewport[3]) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(viewport[0], viewport[1], viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    size_t lit = 0;
    std::set<uint32_t> colours;
    for (size_t i = 0; i < pixels.size(); i += 4) {
      if (pixels[i] == 0 && pixels[i + 1] == 0 && pixels[i + 2] == 0) continue;
      ++lit;
      colours.insert(uint32_t(pixels[i] >> 2) << 12 | uint32_t(pixels[i + 1] >> 2) << 6 | uint32_t(pixels[i + 2] >> 2));
    }
    Log::message("Frame pixels: %dx%d, %lu lit, %lu colours", viewport[2], viewport[3], static_cast<unsigned long>(lit),
                 static_cast<unsigned long>(colours.size()));
  }
  int frames = 0;
};

void holdLoading() {
  const char* file = std::getenv("TESSALOOM_FAULT_HOLD");
  if (!file || !*file) return;
  Log::message("Loading held until %s exists", file);
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::error_code error;
  while (!std::filesystem::exists(file, error) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Log::message("Loading goes on");
}

std::unique_ptr<ScreenSaver> createFaultyMode(uint32_t presentationMode, bool configurable) {
  holdLoading();
  if (presentationMode == 1 && !configurable && faultAsked("run")) return std::make_unique<FaultyScene>();
  const char* probe = std::getenv("TESSALOOM_PROBE_PIXELS");
  if (presentationMode == 1 && !configurable && probe && std::strcmp(probe, "1") == 0)
    return std::make_unique<ProbingScene>();
  return createModeObject(presentationMode, configurable);
}

}  // namespace

int main(int argc, char** argv) { return processEntry(argc, argv, createFaultyMode); }
