// The swayidle recipe that install prints, run for real: headless sway with
// no input devices goes idle by itself, swayidle starts the installed saver
// after its timeout, and the saver covers the output.
#include "tests/support/ci.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/process_list.h"
#include "tests/support/sway_session.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

TEST(SaverOnWayland, SwayidleStartsTheInstalledSaverAfterTheTimeout) {
  if (std::system("command -v swayidle >/dev/null && command -v grim >/dev/null") != 0)
    SKIP_OR_FAIL_IN_CI("swayidle or grim not installed (scripts/install-deps installs them)");
  SwaySession sway(1);
  ASSERT_FALSE(sway.waylandDisplay.empty()) << "headless sway did not start";
  std::string folder = freshFolder("install-wayland");
  std::string home = folder + "/home";
  fs::create_directories(home);
  std::string saver = writeSaverTo(folder, "robot", smallPackage());
  std::string tool = std::string(TESSALOOM_BINARY_DIR) + "/bin/tessaloom-pack";
  std::string installed = home + "/.local/libexec/tessaloom/robot";

  std::string out = folder + "/install.out";
  ASSERT_EQ(std::system(("env -u XDG_DATA_HOME HOME=" + shellQuoted(home) + " " + shellQuoted(tool) + " install " +
                         shellQuoted(saver) + " >" + shellQuoted(out))
                            .c_str()),
            0);
  // The printed line, with the test's two-second timeout and no locker.
  std::smatch printed;
  std::string text = readFile(out);
  ASSERT_TRUE(std::regex_search(text, printed, std::regex("exec swayidle -w timeout [0-9]+ ('[^']+')")))
      << text;
  std::string command = printed[1].str();
  EXPECT_EQ(command, "'" + installed + " /s'");

  // swayidle as a session would run it: the compositor's environment, no
  // X display, and a session bus address where nothing listens (so that
  // nothing autolaunches one).
  std::string log = folder + "/swayidle.log";
  pid_t idle = fork();
  if (idle == 0) {
    setenv("WAYLAND_DISPLAY", sway.waylandDisplay.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", sway.runtimeDir.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/no-bus").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    std::string line = "exec swayidle -w timeout 2 " + command + " >" + shellQuoted(log) + " 2>&1";
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(idle, 0);
  struct Stop {
    pid_t idle;
    std::string installed;
    // swayidle -w waits for the command it runs before it takes a signal:
    // the saver goes first.
    ~Stop() {
      for (pid_t saver : processesRunning({installed, "/s"})) kill(saver, SIGTERM);
      kill(idle, SIGTERM);
      waitpid(idle, nullptr, 0);
    }
  } stop{idle, installed};

  ASSERT_TRUE(waitFor([&] { return !processesRunning({installed, "/s"}).empty(); }, 60000)) << readFile(log);
  pid_t saverPid = processesRunning({installed, "/s"}).front();

  // The saver covers the output: a screenshot no longer shows sway's
  // background colour in the middle of the screen.
  std::string shot = folder + "/shot.png";
  std::string grim = "WAYLAND_DISPLAY=" + sway.waylandDisplay + " XDG_RUNTIME_DIR=" + shellQuoted(sway.runtimeDir) +
                     " grim " + shellQuoted(shot) + " 2>/dev/null && convert " + shellQuoted(shot) +
                     " -gravity center -crop 1x1+0+0 -format '%[hex:p{0,0}]' info: >" + shellQuoted(shot + ".txt");
  bool covered = waitFor(
      [&] {
        if (std::system(grim.c_str()) != 0) return false;
        std::string colour = readFile(shot + ".txt");
        return !colour.empty() && colour.rfind("3366CC", 0) != 0;
      },
      30000);
  EXPECT_TRUE(covered) << "the middle of the screen stayed " << readFile(shot + ".txt");
  EXPECT_EQ(kill(saverPid, 0), 0) << "the saver ended by itself";
}

}  // namespace
