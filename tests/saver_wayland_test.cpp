// The swayidle recipe that install prints, run for real: headless sway with
// no input devices goes idle by itself, swayidle starts the installed saver
// after its timeout, the saver covers the output, and the locker's timeout
// still fires while the saver runs.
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
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A private system bus with a stand-in for logind on it, so that swayidle's
// before-sleep can be set off: sleep() announces PrepareForSleep.
struct FakeLogind {
  // The bus's socket goes to a short folder of its own: a socket's path is
  // limited to about a hundred bytes.
  explicit FakeLogind(const std::string& folder) {
    char socketFolder[] = "/tmp/tessaloom-bus-XXXXXX";
    if (!mkdtemp(socketFolder)) return;
    socketDir = socketFolder;
    address = "unix:path=" + socketDir + "/system_bus";
    std::ofstream(folder + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type><listen>" << address << "</listen><auth>EXTERNAL</auth>\n"
           "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
    out = folder + "/logind.out";
    bus = spawn("exec dbus-daemon --config-file=" + shellQuoted(folder + "/bus.conf") + " --nofork 2>" + shellQuoted(folder + "/bus.err"));
    if (!waitFor([&] { return fs::exists(socketDir + "/system_bus"); }, 10000)) return;
    logind = spawn("exec " + shellQuoted(std::string(TESSALOOM_BINARY_DIR) + "/tests/tessaloom-fake-logind") + " " +
                   shellQuoted(address) + " >" + shellQuoted(out) + " 2>&1");
    ready = waitFor([&] { return readFile(out).find("ready") != std::string::npos; }, 10000);
  }
  ~FakeLogind() {
    for (pid_t pid : {logind, bus}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::error_code error;
    if (!socketDir.empty()) fs::remove_all(socketDir, error);
  }
  static pid_t spawn(const std::string& command) {
    pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  void sleep() const { kill(logind, SIGUSR1); }

  std::string socketDir, address, out;
  pid_t bus = -1, logind = -1;
  bool ready = false;
};

class SaverOnWayland : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::system("command -v swayidle >/dev/null && command -v grim >/dev/null") != 0)
      SKIP_OR_FAIL_IN_CI("swayidle or grim not installed (scripts/install-deps installs them)");
    ASSERT_FALSE(sway.waylandDisplay.empty()) << "headless sway did not start";
    folder = freshFolder("install-wayland");
    home = folder + "/home";
    fs::create_directories(home);
    std::string saver = writeSaverTo(folder, "robot", smallPackage());
    std::string tool = std::string(TESSALOOM_BINARY_DIR) + "/bin/tessaloom-pack";
    installed = home + "/.local/libexec/tessaloom/robot";
    std::string out = folder + "/install.out";
    ASSERT_EQ(std::system(("env -u XDG_DATA_HOME HOME=" + shellQuoted(home) + " " + shellQuoted(tool) +
                           " install " + shellQuoted(saver) + " >" + shellQuoted(out))
                              .c_str()),
              0);
    std::smatch line;
    std::string text = readFile(out);
    ASSERT_TRUE(std::regex_search(text, line, std::regex("exec (swayidle -w [^\n]+)"))) << text;
    printed = line[1].str();
  }

  void TearDown() override {
    // The printed line leaves swayidle free to take a signal while the saver
    // runs; it goes first, so that it starts no saver after the sweep.
    if (idle <= 0) return;
    kill(idle, SIGTERM);
    waitpid(idle, nullptr, 0);
    waitFor([&] {
      for (pid_t saver : processesRunning({installed, "/s"})) kill(saver, SIGTERM);
      return processesRunning({installed, "/s"}).empty();
    }, 10000);
  }

  // swayidle as a session would run it: the compositor's environment, no
  // X display, and a session bus address where nothing listens (so that
  // nothing autolaunches one).
  void startSwayidle(const std::string& arguments) {
    log = folder + "/swayidle.log";
    idle = fork();
    if (idle == 0) {
      setenv("WAYLAND_DISPLAY", sway.waylandDisplay.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", sway.runtimeDir.c_str(), 1);
      setenv("HOME", home.c_str(), 1);
      setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/no-bus").c_str(), 1);
      if (!systemBus.empty()) setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus.c_str(), 1);
      unsetenv("DISPLAY");
      unsetenv("SDL_VIDEODRIVER");
      std::string line = "exec " + arguments + " >" + shellQuoted(log) + " 2>&1";
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(idle, 0);
  }

  // The printed line with the test's timeouts (seconds, not minutes).
  std::string withTimeouts(const std::string& saverSeconds, const std::string& lockSeconds) const {
    std::string line = std::regex_replace(printed, std::regex("timeout 300 "), "timeout " + saverSeconds + " ");
    return std::regex_replace(line, std::regex("timeout 600 "), "timeout " + lockSeconds + " ");
  }

  SwaySession sway{1};
  // The locker's stand-in, in place of swaylock -f in the printed line:
  // like it, notes the time, stays locked in the background and returns.
  std::string withLocker(const std::string& line) {
    locks = folder + "/locks";
    std::string locker = folder + "/locker";
    std::ofstream(locker) << "#!/bin/sh\n"
                             "date +%s.%N >>" << shellQuoted(locks) << "\n"
                             "sleep 600 >/dev/null 2>&1 &\n"
                             "echo $! >>" << shellQuoted(locks + ".pids") << "\n";
    fs::permissions(locker, fs::perms(0755));
    return std::regex_replace(line, std::regex("swaylock -f"), locker);
  }

  void stopLocker() {
    std::istringstream pids(readFile(locks + ".pids"));
    for (pid_t pid; pids >> pid;) kill(pid, SIGTERM);
  }

  std::string folder, home, installed, printed, log, locks, systemBus;
  pid_t idle = -1;
};

TEST_F(SaverOnWayland, SwayidleStartsTheInstalledSaverAfterTheTimeout) {
  EXPECT_EQ(printed.substr(0, printed.find(" timeout 600")),
            "swayidle -w timeout 300 '" + installed + " /s &'");
  // Without a locker: the saver's timeout alone.
  std::string line = withTimeouts("2", "5");
  startSwayidle(line.substr(0, line.find(" timeout 5")));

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

// The lock is due while the saver still runs: the locker, started by the
// printed line, must start then, not when the saver ends.
TEST_F(SaverOnWayland, LockTimeoutFiresWhileTheSaverRuns) {
  std::string line = withLocker(withTimeouts("2", "5"));
  ASSERT_NE(line, withTimeouts("2", "5")) << printed;
  startSwayidle(line);

  ASSERT_TRUE(waitFor([&] { return !processesRunning({installed, "/s"}).empty(); }, 60000)) << readFile(log);
  pid_t saverPid = processesRunning({installed, "/s"}).front();
  bool locked = waitFor([&] { return !readFile(locks).empty(); }, 30000);
  stopLocker();
  ASSERT_TRUE(locked) << "the lock never came while the saver ran: " << readFile(log);
  EXPECT_EQ(kill(saverPid, 0), 0) << "the saver had ended before the lock came";
}

// A suspend while the saver runs: before-sleep locks first.
TEST_F(SaverOnWayland, BeforeSleepLocksWhileTheSaverRuns) {
  if (std::system("command -v dbus-daemon >/dev/null") != 0) SKIP_OR_FAIL_IN_CI("dbus-daemon not installed");
  FakeLogind logind(folder);
  ASSERT_TRUE(logind.ready) << readFile(logind.out) << readFile(folder + "/bus.err");
  systemBus = logind.address;
  startSwayidle(withLocker(withTimeouts("2", "600")));

  ASSERT_TRUE(waitFor([&] { return !processesRunning({installed, "/s"}).empty(); }, 60000)) << readFile(log);
  pid_t saverPid = processesRunning({installed, "/s"}).front();
  ASSERT_TRUE(readFile(locks).empty()) << "locked before the suspend";
  logind.sleep();
  bool locked = waitFor([&] { return !readFile(locks).empty(); }, 30000);
  stopLocker();
  ASSERT_TRUE(locked) << "before-sleep did not lock while the saver ran: " << readFile(log) << readFile(logind.out);
  EXPECT_EQ(kill(saverPid, 0), 0) << "the saver had ended before the lock came";
}

}  // namespace
