// The frames of the real player under a real Wayland compositor (headless
// sway): with its one output disabled nothing shows, and no frames are drawn
// until it comes back.
#include "tests/support/ci.h"
#include "tests/support/fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/sway_session.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

int framesWithin(PlayerProcess& player, double seconds) {
  int before = player.countLines("ScreenSaver::run()");
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return player.countLines("ScreenSaver::run()") - before;
}

TEST(FrameRateOnWayland, AnOutputThatSwayDisablesStopsItsFrames) {
  SwaySession sway(1);
  if (sway.waylandDisplay.empty()) SKIP_OR_FAIL_IN_CI("headless sway did not start");
  std::string folder = freshFolder("framerate-wayland");
  std::string saver = writeSaverTo(folder, "logo", loggingSmallPackage(LogoModeData{}));
  std::map<std::string, std::string> env = {{"WAYLAND_DISPLAY", sway.waylandDisplay},
                                            {"XDG_RUNTIME_DIR", sway.runtimeDir},
                                            {"SDL_VIDEODRIVER", "wayland"},
                                            {"DISPLAY", ""},
                                            {"XSCREENSAVER_WINDOW", ""},
                                            {"XDG_CONFIG_HOME", folder}};
  PlayerProcess player(saver, {"/s"}, folder, env);
  ASSERT_TRUE(player.waitForLines("ScreenSaver::run()", 10, 30000)) << player.err();
  int shown = framesWithin(player, 1);
  auto swaymsg = [&](const std::string& command) {
    return std::system(("SWAYSOCK=" + sway.swaysock + " swaymsg " + command + " >/dev/null 2>&1").c_str());
  };
  ASSERT_EQ(swaymsg("output HEADLESS-1 disable"), 0);
  // Sway 1.7's headless outputs take the command and stay active.
  std::string active = "SWAYSOCK=" + sway.swaysock + " swaymsg -t get_outputs | grep -q '\"active\": true'";
  if (std::system(active.c_str()) == 0) {
    player.signal(SIGTERM);
    player.waitExit(20000);
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "this sway keeps a disabled headless output active";
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  int dark = framesWithin(player, 2);
  ASSERT_EQ(swaymsg("output HEADLESS-1 enable"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int back = framesWithin(player, 1);
  std::printf("%d frames in 1 s shown, %d in 2 s disabled, %d in 1 s after\n", shown, dark, back);
  EXPECT_LE(dark, 1);
  EXPECT_GE(back, 30);
  EXPECT_TRUE(player.running());
  player.signal(SIGTERM);
  EXPECT_TRUE(player.waitExit(20000));
  std::filesystem::remove_all(folder);
}

}  // namespace
