// The player with faults put in on purpose, for the tests of how a run ends
// when something goes wrong. It is built with the tests only: the player that
// users get reads none of these variables.
//
//   TESSALOOM_FAULT=run         the scene mode throws from its third frame,
//                               after changing the display to its current
//                               mode, so that the restore is on the way out
//   TESSALOOM_FAULT_HOLD=FILE   loading stops after the scene until FILE
//                               exists (two minutes at most), so that a test
//                               can take the preview's window away meanwhile
#include "modes/mode_factory.h"
#include "modes/scene_mode.h"
#include "shell/log.h"
#include "shell/startup.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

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
  return createModeObject(presentationMode, configurable);
}

}  // namespace

int main(int argc, char** argv) { return processEntry(argc, argv, createFaultyMode); }
