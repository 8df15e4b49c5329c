// A display mode chosen in the settings comes back however the saver ends,
// on a real X server whose one monitor can change modes (Xorg's dummy
// driver): a close signal, a kill, a crash and an abort all leave the
// monitor as it was. Without a chosen mode nothing else runs, and under the
// real xscreensaver daemon nothing stays behind once it deactivates.
#include "tests/support/ci.h"
#include "tests/support/fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/process_list.h"
#include "tests/support/xscreensaver_session.h"
#include "tests/support/xorg_server.h"

// Before Xlib, whose macros would clash with GoogleTest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

XorgServer& xorg() {
  static XorgServer server({XorgOutput{"1920x1080", 0, 0, {"1280x720", "1024x768"}}});
  return server;
}

// Where the output shows what now, "WxH+X+Y", read on a connection of the
// test's own; "off" for an output without a CRTC.
std::string outputMode(const std::string& outputName, const std::string& server = xorg().display) {
  Display* display = XOpenDisplay(server.c_str());
  if (!display) return "no display";
  std::string mode = "no output";
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  for (int i = 0; resources && i < resources->noutput; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
    if (output && outputName == output->name) {
      XRRCrtcInfo* crtc = output->crtc ? XRRGetCrtcInfo(display, resources, output->crtc) : nullptr;
      mode = crtc ? std::to_string(crtc->width) + "x" + std::to_string(crtc->height) + "+" + std::to_string(crtc->x) +
                        "+" + std::to_string(crtc->y)
                  : "off";
      if (crtc) XRRFreeCrtcInfo(crtc);
    }
    if (output) XRRFreeOutputInfo(output);
  }
  if (resources) XRRFreeScreenResources(resources);
  XCloseDisplay(display);
  return mode;
}

std::string screenSize(const std::string& server) {
  Display* display = XOpenDisplay(server.c_str());
  if (!display) return "no display";
  std::string size = std::to_string(DisplayWidth(display, DefaultScreen(display))) + "x" +
                     std::to_string(DisplayHeight(display, DefaultScreen(display)));
  XCloseDisplay(display);
  return size;
}

// Processes whose parent is pid.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // pid (comm) state ppid ...: the command may hold spaces and parentheses.
    size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid)
      children.push_back(pid_t(std::stoi(name)));
  }
  return children;
}

// Gone, or a zombie that nothing has reaped yet (the test reaps the ones
// handed to it).
bool processEnded(pid_t pid) {
  if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  return close == std::string::npos || text.compare(close + 1, 3, " Z ") == 0;
}

// Processes running the program at path (the saver, and its guardian, which
// is the same executable).
std::vector<pid_t> processesOf(const std::string& path) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == path && !processEnded(pid_t(std::stoi(name))))
      found.push_back(pid_t(std::stoi(name)));
  }
  return found;
}

class DisplayModeRestore : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Processes the player leaves behind come to the test, which can then
    // see them end and reap them, whatever the system's first process does.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Crashes and aborts on purpose: no core files.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }

  void SetUp() override {
    if (xorg().display.empty()) SKIP_OR_FAIL_IN_CI("Xorg with the dummy driver could not be started");
    ASSERT_EQ(outputMode("DUMMY0"), "1920x1080+0+0");
    folder = freshFolder("modes");
    Scene scene = smallScene();
    PackageContents contents;
    contents.scene = &scene;
    contents.saver.saverName = "Modes";
    contents.saver.framesPerSecond = 20;
    contents.saver.frameCount = 40;
    saver = writeSaverTo(folder, "saver", compressPackage(writePayload(contents)));
    env = {{"DISPLAY", xorg().display},
           {"SDL_VIDEODRIVER", "x11"},
           {"XSCREENSAVER_WINDOW", ""},
           {"XDG_CONFIG_HOME", folder + "/config"}};
  }
  void TearDown() override {
    if (!folder.empty()) fs::remove_all(folder);
  }

  // The settings the dialog writes for a chosen mode (width 0: "Desktop").
  void chooseMode(uint32_t width, uint32_t height, uint32_t refreshRate, std::string config = {}) {
    if (config.empty()) config = folder + "/config";
    fs::create_directories(config + "/tessaloom");
    std::ofstream(config + "/tessaloom/Modes.conf")
        << "refreshRate=" << refreshRate << "\nbitDepth=" << (width ? 32 : 0) << "\nheight=" << height
        << "\nwidth=" << width << "\ncamera=0\n";
  }

  std::string folder;
  std::string saver;
  std::map<std::string, std::string> env;
};

TEST_F(DisplayModeRestore, TheMonitorComesBackHoweverTheSaverEnds) {
  struct Case {
    int signal;
    bool closesInOrder;  // the saver restores the mode itself, then ends by the signal
  };
  for (Case c : {Case{SIGTERM, true}, Case{SIGKILL, false}, Case{SIGSEGV, false}, Case{SIGABRT, false}}) {
    SCOPED_TRACE(strsignal(c.signal));
    chooseMode(1280, 720, 60);
    PlayerProcess player(saver, {"/s"}, folder, env);
    ASSERT_TRUE(waitFor([&] { return outputMode("DUMMY0") == "1280x720+0+0"; }, 30000)) << player.out() << player.err();
    ASSERT_TRUE(player.waitForLines("ScreenSaver::run()", 2, 30000)) << player.err();
    std::vector<pid_t> guardians = childrenOf(player.pid);
    ASSERT_EQ(guardians.size(), 1u) << "one guardian while the mode is changed";

    player.signal(c.signal);
    ASSERT_TRUE(player.waitExit(20000));
    auto ended = std::chrono::steady_clock::now();
    if (c.closesInOrder) EXPECT_EQ(player.exitCode, -SIGTERM);
    else EXPECT_NE(player.exitCode, 0);
    // Back within two seconds of the end, and the guardian gone with it.
    EXPECT_TRUE(waitFor([&] { return outputMode("DUMMY0") == "1920x1080+0+0"; }, 2000)) << outputMode("DUMMY0");
    EXPECT_TRUE(waitFor([&] { return processEnded(guardians[0]); }, 2000)) << "the guardian outlived the saver";
    auto settled = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended);
    std::printf("%s: mode back and guardian gone %lld ms after the saver ended\n", strsignal(c.signal),
                static_cast<long long>(settled.count()));
    ASSERT_TRUE(waitFor([&] { return outputMode("DUMMY0") == "1920x1080+0+0"; }, 20000)) << "later tests need the mode";
    // The guardian speaks only when it had to put the mode back.
    bool told = player.err().find("the saver ended without restoring the display: restored DUMMY0 to 1920x1080") !=
                std::string::npos;
    EXPECT_EQ(told, !c.closesInOrder) << player.err();
  }
}

// With a second monitor beside it, only the monitor whose mode changed is
// set back; the other keeps its place and mode, the screen its size.
TEST_F(DisplayModeRestore, OnlyTheChangedMonitorIsRestored) {
  XorgServer pair({XorgOutput{"1920x1080", 0, 0, {"1280x720"}}, XorgOutput{"1920x1080", 1920, 0, {"1280x720"}}});
  if (pair.display.empty()) SKIP_OR_FAIL_IN_CI("Xorg with two dummy monitors could not be started");
  env["DISPLAY"] = pair.display;
  chooseMode(1280, 720, 60);
  PlayerProcess player(saver, {"/s"}, folder, env);
  ASSERT_TRUE(waitFor([&] { return outputMode("DUMMY0", pair.display) == "1280x720+0+0"; }, 30000)) << player.err();
  EXPECT_EQ(outputMode("DUMMY1", pair.display), "1920x1080+1920+0");
  player.signal(SIGKILL);
  ASSERT_TRUE(player.waitExit(20000));
  EXPECT_TRUE(waitFor([&] { return outputMode("DUMMY0", pair.display) == "1920x1080+0+0"; }, 2000))
      << outputMode("DUMMY0", pair.display) << player.err();
  EXPECT_EQ(outputMode("DUMMY1", pair.display), "1920x1080+1920+0");
  EXPECT_EQ(screenSize(pair.display), "3840x1080");
}

TEST_F(DisplayModeRestore, WithoutAChosenModeNothingElseRuns) {
  for (int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    chooseMode(0, 0, 0);
    PlayerProcess player(saver, {"/s"}, folder, env);
    ASSERT_TRUE(player.waitForLines("ScreenSaver::run()", 2, 30000)) << player.err();
    EXPECT_EQ(outputMode("DUMMY0"), "1920x1080+0+0");
    EXPECT_TRUE(childrenOf(player.pid).empty());
    player.signal(signal);
    ASSERT_TRUE(player.waitExit(20000));
    EXPECT_EQ(player.exitCode, -signal);
    EXPECT_EQ(outputMode("DUMMY0"), "1920x1080+0+0");
    EXPECT_EQ(player.err().find("display"), std::string::npos) << player.err();
  }
}

// The guardian's role comes with the socket the player hands over; the
// variable alone, set by hand, leaves the player as it is: here the bare
// player, which refuses to run without a package.
TEST(DisplayGuardianRole, TheVariableAloneIsNotARole) {
  std::string folder = freshFolder("guardian-role");
  for (const char* value : {"1", "3", "-1", "99999", "x"}) {
    PlayerProcess player(playerPath(), {"/s"}, folder, {{"TESSALOOM_DISPLAY_GUARDIAN", value}});
    ASSERT_TRUE(player.waitExit(20000)) << value;
    EXPECT_EQ(player.exitCode, 1) << value;
    EXPECT_NE(player.err().find("package"), std::string::npos) << value << ": " << player.err();
  }
  fs::remove_all(folder);
}

// Nor does a socket that reached the saver with the variable by accident:
// without the player's secret waiting in it, this is still the player.
TEST(DisplayGuardianRole, AnInheritedSocketWithoutTheSecretIsNotARole) {
  std::string folder = freshFolder("guardian-socket");
  const std::string secret(32, 'a');
  struct Case {
    std::string written;  // into the saver's socket before it starts
    std::string suffix;   // after the socket's number in the variable
  };
  const Case cases[] = {
      {"", ""},                                  // the number alone, as before the secret
      {"", " " + secret},                        // the secret, but nothing in the socket
      {std::string(32, 'b') + "\n", " " + secret},  // another secret in the socket
      {secret + "\n", " " + secret.substr(1)},      // a secret cut short
  };
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    ASSERT_EQ(write(ends[0], c.written.data(), c.written.size()), ssize_t(c.written.size()));
    std::string value = std::to_string(ends[1]) + c.suffix;
    PlayerProcess player(playerPath(), {"/s"}, folder, {{"TESSALOOM_DISPLAY_GUARDIAN", value}});
    close(ends[1]);
    // A guardian would wait on the socket, whose other end stays open here.
    ASSERT_TRUE(player.waitExit(20000)) << value;
    EXPECT_EQ(player.exitCode, 1) << value;
    EXPECT_NE(player.err().find("package"), std::string::npos) << value << ": " << player.err();
    close(ends[0]);
  }
  fs::remove_all(folder);
}

}  // namespace

namespace {

// xscreensaver gives the saver a window of its own to draw into, so the
// chosen mode changes nothing and no guardian starts; deactivating signals
// the saver, and nothing of it may stay.
TEST_F(DisplayModeRestore, UnderXscreensaverNothingStaysAfterDeactivating) {
  if (!fs::exists("/usr/bin/xscreensaver")) SKIP_OR_FAIL_IN_CI("xscreensaver not installed (scripts/install-deps)");
  // The daemon runs as an unprivileged user, who must reach the saver.
  fs::permissions(folder, fs::perms(0755));
  std::string home = folder + "/home";
  chooseMode(1280, 720, 60, home + "/.config");
  // A session bus address where nothing listens, as the other tests' players
  // get: without one, libdbus forks to launch a bus, which under
  // AddressSanitizer can deadlock and would stay behind.
  std::ofstream(home + "/.xscreensaver") << "mode: one\nselected: 0\ntimeout: 0:30:00\nlock: False\nfade: False\n"
                                            "unfade: False\nsplash: False\nprograms: \"Modes\" "
                                            "env DBUS_SESSION_BUS_ADDRESS=unix:path="
                                         << folder << "/no-session-bus " << saver << " --root \\n\n";
  XscreensaverSession daemon(xorg().display, home);
  ASSERT_GT(daemon.daemon, 0) << daemon.error;
  const std::string& log = daemon.logPath;

  ASSERT_EQ(daemon.command({"-select", "1"}).exitCode, 0);
  ASSERT_TRUE(waitFor([&] { return !processesOf(saver).empty(); }, 60000)) << readFile(log);
  pid_t saverPid = processesOf(saver).front();
  EXPECT_TRUE(waitFor([&] { return readFile(log).find(saver + " --root\" in pid") != std::string::npos; }, 10000))
      << readFile(log);
  // Give it time to start drawing (and to start a guardian, were it to).
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(kill(saverPid, 0), 0) << readFile(log);
  EXPECT_EQ(outputMode("DUMMY0"), "1920x1080+0+0");
  EXPECT_TRUE(childrenOf(saverPid).empty());

  ASSERT_EQ(daemon.command({"-deactivate"}).exitCode, 0);
  EXPECT_TRUE(waitFor([&] { return processesOf(saver).empty(); }, 30000)) << readFile(log);
  EXPECT_EQ(outputMode("DUMMY0"), "1920x1080+0+0");
}

}  // namespace
