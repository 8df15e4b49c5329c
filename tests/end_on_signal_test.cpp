// A close signal ends the saver in order (display restored, log completed)
// and then the way a program ended by that signal ends, which is what the
// daemon that sent it reads as a normal end: the real xscreensaver's log
// says its saver exited normally, not abnormally.
#include "tests/support/ci.h"
#include "tests/support/fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/process_list.h"
#include "tests/support/xscreensaver_session.h"
#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

XvfbServer& xvfb() {
  static XvfbServer server("1024x768x24");
  return server;
}

class EndOnSignal : public ::testing::Test {
protected:
  void SetUp() override {
    if (xvfb().display.empty()) SKIP_OR_FAIL_IN_CI("Xvfb could not be started");
    folder = freshFolder("end-on-signal");
    saver = writeSaverTo(folder, "saver", loggingSmallPackage());
    env = {{"DISPLAY", xvfb().display},
           {"SDL_VIDEODRIVER", "x11"},
           {"XSCREENSAVER_WINDOW", ""},
           {"WAYLAND_DISPLAY", ""},
           {"XDG_CONFIG_HOME", folder + "/config"}};
  }
  void TearDown() override {
    if (!folder.empty()) fs::remove_all(folder);
  }

  std::string folder, saver;
  std::map<std::string, std::string> env;
};

TEST_F(EndOnSignal, TheSaverEndsInOrderAndThenByTheSignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    PlayerProcess player(saver, {"/s"}, folder, env);
    ASSERT_TRUE(player.waitForLines("ScreenSaver::run()", 3, 30000)) << player.err();
    player.signal(signal);
    ASSERT_TRUE(player.waitExit(20000));
    EXPECT_EQ(player.exitCode, -signal) << player.err();
    std::string out = player.out();
    EXPECT_NE(out.find("Resetting display"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.rfind("ScreenSaver::end()")), "ScreenSaver::end()\r\n");
  }
}

TEST_F(EndOnSignal, XscreensaverReportsANormalEnd) {
  if (!fs::exists("/usr/bin/xscreensaver")) SKIP_OR_FAIL_IN_CI("xscreensaver not installed (scripts/install-deps)");
  fs::permissions(folder, fs::perms(0755));
  std::string home = folder + "/home";
  fs::create_directories(home);
  std::ofstream(home + "/.xscreensaver") << "mode: one\nselected: 0\ntimeout: 0:30:00\nlock: False\nfade: False\n"
                                            "unfade: False\nsplash: False\nprograms: \"Signal\" "
                                         << saver << " --root \\n\n";
  XscreensaverSession daemon(xvfb().display, home);
  ASSERT_GT(daemon.daemon, 0) << daemon.error;
  ASSERT_EQ(daemon.command({"-activate"}).exitCode, 0);
  ASSERT_TRUE(waitFor([&] { return !processesRunning({saver, "--root"}).empty(); }, 60000)) << daemon.log();
  std::string child = "child pid " + std::to_string(processesRunning({saver, "--root"}).front()) + " ";
  // Drawing by now, then ended as the daemon ends a saver to start the next
  // (on deactivating, the daemon's drawing process ends with its savers,
  // and nothing reports on them).
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_EQ(daemon.command({"-next"}).exitCode, 0);
  // The daemon's line on how the saver ended.
  auto ending = [&] {
    std::string log = daemon.log();
    size_t at = log.find(child);
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
  };
  ASSERT_TRUE(waitFor([&] { return !ending().empty(); }, 30000)) << daemon.log();
  EXPECT_NE(ending().find("exited normally"), std::string::npos) << ending();
  EXPECT_EQ(ending().find("abnormally"), std::string::npos) << ending();
}

}  // namespace
