// The frames of the real player on a real X server: paced to the display's
// refresh, never faster.
#include "tests/support/ci.h"
#include "tests/support/fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

XvfbServer& xvfb() {
  static XvfbServer server("640x480x24");
  return server;
}

// Frames drawn per second over `seconds`, after the first few.
double framesPerSecond(PlayerProcess& player, double seconds) {
  if (!player.waitForLines("ScreenSaver::run()", 10, 30000)) return -1;
  auto start = std::chrono::steady_clock::now();
  int before = player.countLines("ScreenSaver::run()");
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  int after = player.countLines("ScreenSaver::run()");
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return (after - before) / elapsed;
}

class FrameRateOnX : public ::testing::Test {
protected:
  void SetUp() override {
    if (xvfb().display.empty()) SKIP_OR_FAIL_IN_CI("Xvfb could not be started");
    folder = freshFolder("framerate");
    env = {{"DISPLAY", xvfb().display}, {"SDL_VIDEODRIVER", "x11"}, {"XSCREENSAVER_WINDOW", ""}};
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string folder;
  std::map<std::string, std::string> env;
};

// Xvfb's one mode is 60 Hz and its swaps never wait: the pacing alone keeps
// the frames to the refresh (before, the 10 ms timer and naps gave anything
// from 50 to 100 a second, depending on how long a frame and a swap took).
// A small screen keeps the frames cheap, so that a busy machine delays them
// less.
TEST_F(FrameRateOnX, ALogoSaverDrawsSixtyFramesASecondAndNoMore) {
  std::string saver = writeSaverTo(folder, "logo", loggingSmallPackage(LogoModeData{}));
  PlayerProcess player(saver, {"/s"}, folder, env);
  double fps = framesPerSecond(player, 3);
  player.signal(SIGTERM);
  ASSERT_TRUE(player.waitExit(20000));
  std::printf("logo saver on Xvfb: %.1f frames a second\n", fps);
  EXPECT_GE(fps, 57.0) << player.err();
  EXPECT_LE(fps, 60.5);
}

int xset(const std::string& display, const std::string& args) {
  return std::system(("xset -display " + display + " " + args + " >/dev/null 2>&1").c_str());
}

bool serverHasDpms(const std::string& display) {
  return std::system(("xset -display " + display + " q 2>/dev/null | grep -q 'DPMS is'").c_str()) == 0;
}

// Frames that the player draws in `seconds` from now.
int framesWithin(PlayerProcess& player, double seconds) {
  int before = player.countLines("ScreenSaver::run()");
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return player.countLines("ScreenSaver::run()") - before;
}

// Screens the server has blanked or powered down show nothing: the frames
// stop within a second, and come back as soon as the screens do.
TEST_F(FrameRateOnX, NoFramesWhileTheServerBlanksOrPowersDownTheScreens) {
  struct Case {
    const char* how;
    const char* off;
    const char* on;
    bool dpms;
  };
  std::string saver = writeSaverTo(folder, "logo", loggingSmallPackage(LogoModeData{}));
  for (Case c : {Case{"the server's screen saver", "s activate", "s reset", false},
                 Case{"DPMS", "dpms force off", "dpms force on", true}}) {
    SCOPED_TRACE(c.how);
    // No X server of Debian 12 offers DPMS without a screen (Xvfb, Xorg's
    // dummy driver, Xephyr, Xvnc, Xwayland); a server that does is tested
    // too.
    std::string display = xvfb().display;
    if (c.dpms && !serverHasDpms(display)) {
      std::printf("%s: this server does not offer it\n", c.how);
      continue;
    }
    env["DISPLAY"] = display;
    PlayerProcess player(saver, {"/s"}, folder, env);
    ASSERT_TRUE(player.waitForLines("ScreenSaver::run()", 10, 30000)) << player.err();
    ASSERT_EQ(xset(display, c.off), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int dark = framesWithin(player, 2);
    ASSERT_EQ(xset(display, c.on), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int back = framesWithin(player, 1);
    std::printf("%s: %d frames in 2 s dark, %d in the second after\n", c.how, dark, back);
    EXPECT_EQ(dark, 0);
    EXPECT_GE(back, 50);
    EXPECT_TRUE(player.running()) << "the screens going dark is no input";
    player.signal(SIGTERM);
    ASSERT_TRUE(player.waitExit(20000));
    EXPECT_EQ(player.exitCode, -SIGTERM);
  }
}

}  // namespace
