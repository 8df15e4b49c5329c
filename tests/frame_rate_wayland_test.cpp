// The frames of the real player under a real Wayland compositor: none while
// the output it shows on sends no frames (its screen powered down or
// showing something else), back as soon as the output sends them again,
// and a key still ends the saver meanwhile.
//
// The player's compositor is a sway whose output is a window of another
// headless sway: the outer one showing another workspace stops the inner
// output's frames, as a screen powered down stops a real output's, while
// the saver keeps the keyboard. Sway's own "dpms off" and "disable" are
// tried too; this sway refuses both for an output without a screen.
#include "tests/support/ci.h"
#include "tests/support/fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/process_list.h"
#include "tests/support/sway_session.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <thread>

namespace {

int framesWithin(PlayerProcess& player, double seconds) {
  int before = player.countLines("ScreenSaver::run()");
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return player.countLines("ScreenSaver::run()") - before;
}

struct DarkOutput {
  const char* how;
  bool outer;  // the command goes to the outer compositor
  const char* off;
  const char* on;
  const char* tookWhen;  // what get_outputs shows when sway did it; null: always does
};

const DarkOutput darkOutputs[] = {
    {"sway powering the output down", false, "output WL-1 dpms off", "output WL-1 dpms on", "\"dpms\": false"},
    {"sway disabling the output", false, "output WL-1 disable", "output WL-1 enable", "\"active\": false"},
    {"the output's screen showing something else", true, "workspace 2", "workspace 1", nullptr},
};

class FrameRateOnWayland : public ::testing::Test {
protected:
  // The saver on a sway of `outputs` outputs, each a window of the outer
  // sway's one output.
  void start(int outputs) {
    outer = std::make_unique<SwaySession>(1);
    sway = std::make_unique<SwaySession>(outputs, std::vector<std::string>{}, outer.get());
    if (sway->waylandDisplay.empty()) SKIP_OR_FAIL_IN_CI("headless sway did not start");
    folder = freshFolder("framerate-wayland");
    std::string saver = writeSaverTo(folder, "logo", loggingSmallPackage(LogoModeData{}));
    player = std::make_unique<PlayerProcess>(saver, std::vector<std::string>{"/s"}, folder,
                                             std::map<std::string, std::string>{
                                                 {"WAYLAND_DISPLAY", sway->waylandDisplay},
                                                 {"XDG_RUNTIME_DIR", sway->runtimeDir},
                                                 {"SDL_VIDEODRIVER", "wayland"},
                                                 {"DISPLAY", ""},
                                                 {"XSCREENSAVER_WINDOW", ""},
                                                 {"XDG_CONFIG_HOME", folder}});
    ASSERT_TRUE(player->waitForLines("ScreenSaver::run()", 10, 30000)) << player->err();
  }
  void TearDown() override {
    player.reset();
    sway.reset();
    outer.reset();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  // Turns the output off or on as `c` does; false when sway did not do it.
  bool turn(const DarkOutput& c, bool off) {
    const SwaySession& target = c.outer ? *outer : *sway;
    if (target.swaymsg(off ? c.off : c.on) != 0) return false;
    if (!c.tookWhen || !off) return true;
    std::string shown = "SWAYSOCK=" + shellQuoted(sway->swaysock) + " swaymsg -t get_outputs | grep -q " +
                        shellQuoted(c.tookWhen);
    return std::system(shown.c_str()) == 0;
  }

  std::unique_ptr<SwaySession> outer;
  std::unique_ptr<SwaySession> sway;
  std::string folder;
  std::unique_ptr<PlayerProcess> player;
};

// Each way the output goes dark: the frames stop within a second, the
// processor rests (the loop only wakes for input), and the frames come back
// within half a second of the output's; a key ends the saver while it is
// dark.
TEST_F(FrameRateOnWayland, AnOutputThatSendsNoFramesGetsNone) {
  ASSERT_NO_FATAL_FAILURE(start(1));
  if (IsSkipped()) return;
  long ticksPerSecond = sysconf(_SC_CLK_TCK);
  std::printf("%d frames in 1 s shown\n", framesWithin(*player, 1));
  int tried = 0;
  for (const DarkOutput& c : darkOutputs) {
    SCOPED_TRACE(c.how);
    if (!turn(c, true)) {
      std::printf("%s: this sway does not do it for an output without a screen\n", c.how);
      continue;
    }
    ++tried;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    unsigned long long ticks = processTime(player->pid).ticks;
    int dark = framesWithin(*player, 2);
    ticks = processTime(player->pid).ticks - ticks;
    ASSERT_TRUE(turn(c, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int back = framesWithin(*player, 1);
    std::printf("%s: %d frames in 2 s dark (%llu of %ld processor ticks), %d in 1 s after\n", c.how, dark, ticks,
                2 * ticksPerSecond, back);
    EXPECT_EQ(dark, 0);
    // A tenth of a core at most, where drawing takes about one.
    EXPECT_LE(ticks, static_cast<unsigned long long>(ticksPerSecond / 5));
    EXPECT_GE(back, 30);
    EXPECT_TRUE(player->running()) << "the output going dark is no input";
  }
  ASSERT_GE(tried, 1);

  const DarkOutput& hidden = darkOutputs[std::size(darkOutputs) - 1];
  ASSERT_TRUE(turn(hidden, true));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::string key = "WAYLAND_DISPLAY=" + sway->waylandDisplay + " XDG_RUNTIME_DIR=" + sway->runtimeDir +
                    " wtype -s 500 -k space";
  (void)!std::system(key.c_str());
  ASSERT_TRUE(player->waitExit(20000)) << player->out();
  EXPECT_EQ(player->exitCode, 0) << player->err();
}

// Covering two outputs, the saver draws on while one of them is dark, and
// stops once both are.
TEST_F(FrameRateOnWayland, FramesStopOnlyWhenEveryOutputIsDark) {
  ASSERT_NO_FATAL_FAILURE(start(2));
  if (IsSkipped()) return;
  // The second output's window to a workspace of its own: the first one's
  // stays shown.
  ASSERT_EQ(outer->swaymsg("'[title=\".*WL-2\"]' move container to workspace 2"), 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  int oneDark = framesWithin(*player, 1);
  ASSERT_EQ(outer->swaymsg("workspace 3"), 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  int bothDark = framesWithin(*player, 2);
  ASSERT_EQ(outer->swaymsg("workspace 1"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int oneBack = framesWithin(*player, 1);
  std::printf("%d frames in 1 s one output dark, %d in 2 s both, %d in 1 s one back\n", oneDark, bothDark, oneBack);
  EXPECT_GE(oneDark, 30);
  EXPECT_EQ(bothDark, 0);
  EXPECT_GE(oneBack, 30);
  player->signal(SIGTERM);
  EXPECT_TRUE(player->waitExit(20000));
}

}  // namespace
