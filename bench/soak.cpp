// Soak: the typical package in the scene mode, headless, for many frames,
// with resident memory at the start and the end. The settable clock moves
// 50 ms, one scene tick, per round of the message loop, so every frame is a
// new tick and the run takes only as long as its frames take to draw.
//
// Usage: soak [FRAMES] (default 100000). Prints resident memory after the
// first frame, every 10,000 frames, after 1,000 frames and at the end, in
// KiB.
#include "modes/scene_mode.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "tools/synth.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct CountingScene : ScreenSaver_Scene {
  void run() override {
    ScreenSaver_Scene::run();
    ++frames;
  }
  uint64_t frames = 0;
};

long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  // A small window: the soak is about memory over many frames, not pixels.
  setenv("TESSALOOM_SIZE", "320x240", 0);
  // Every frame writes its log line; the soak's own figures go to stderr.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  setClock(1);
  prepareHeap();  // the player's own heap, whose growth the soak watches

  // Loaded as start-up loads it: from a file through the inflating stream.
  std::string path = "/tmp/tessaloom-soak-" + std::to_string(getpid()) + ".pkg";
  {
    std::vector<uint8_t> package = synthTypicalPackage();
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(package.data(), 1, package.size(), file);
    std::fclose(file);
  }
  CountingScene saver;
  resetSceneClock();
  OpenedPackage opened = openPackage(path);
  {
    PackageFileStream stream(opened.file, opened.compressedLength);
    loadScene(stream);
    readValue<uint32_t>(stream);
    saver.load(stream);
  }
  std::fclose(opened.file);
  std::remove(path.c_str());
  buildDrawableNodes();

  if (!saver.begin(DESKTOP_WINDOW)) {
    std::fprintf(stderr, "soak: no window: %s\n", lastError());
    return 1;
  }
  long atFirst = -1, atThousand = -1;
  uint64_t reported = 0;
  while (saver.frames < frames && saver.active) {
    advanceClock(50);
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(msg);
    if (atFirst < 0 && saver.frames >= 1) atFirst = residentKilobytes();
    if (atThousand < 0 && saver.frames >= 1000) atThousand = residentKilobytes();
    // A line every 10,000 frames, so that a long soak shows its course.
    if (saver.frames % 10000 == 0 && saver.frames != reported) {
      reported = saver.frames;
      std::fprintf(stderr, "frames %llu, resident KiB %ld\n", static_cast<unsigned long long>(reported),
                   residentKilobytes());
    }
  }
  long atEnd = residentKilobytes();
  saver.end();
  std::fprintf(stderr, "frames %llu, resident KiB: after the first %ld, after 1000 %ld, at the end %ld (%+ld since 1000)\n",
               static_cast<unsigned long long>(saver.frames), atFirst, atThousand, atEnd, atEnd - atThousand);
  return 0;
}
