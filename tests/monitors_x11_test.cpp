// The real player on an X server with two monitors side by side (Xorg's
// dummy driver, a 16:9 and a 4:3 monitor): the full-screen saver covers both,
// each with its own aspect; input on the second monitor ends it; the span
// and primary-only layouts show what they say; a monitor switched off while
// it runs costs nothing.
#include "tests/support/ci.h"
#include "tests/support/fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/process_list.h"
#include "tests/support/xorg_server.h"

// Before Xlib, whose macros would clash with GoogleTest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The left monitor (primary) and the right one, in desktop pixels.
constexpr int leftWidth = 640, leftHeight = 360, rightWidth = 400, rightHeight = 300;

XorgServer& xorg() {
  static XorgServer server({XorgOutput{"640x360", 0, 0, {}}, XorgOutput{"400x300", leftWidth, 0, {}}});
  return server;
}

struct Rgb {
  int r, g, b;
};

bool isRed(const Rgb& c) { return c.r > 100 && c.g < c.r / 2 && c.b < c.r / 2; }
// The small scene's background: dark blue.
bool isBackground(const Rgb& c) { return c.b > 40 && c.b < 100 && c.r < 30 && c.g < 30; }
bool isBlack(const Rgb& c) { return c.r < 8 && c.g < 8 && c.b < 8; }

// One monitor's picture, read from the screen.
struct Shot {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  // The red quad's extent; width 0 when there is none.
  struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int width() const { return right < left ? 0 : right - left + 1; }
    int height() const { return bottom < top ? 0 : bottom - top + 1; }
  };
  Box red() const {
    Box box;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (isRed(at(x, y))) {
          box.left = std::min(box.left, x);
          box.right = std::max(box.right, x);
          box.top = std::min(box.top, y);
          box.bottom = std::max(box.bottom, y);
        }
    return box;
  }
};

Shot grab(int x, int y, int width, int height, const std::string& server = xorg().display) {
  Shot shot;
  Display* display = XOpenDisplay(server.c_str());
  if (!display) return shot;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height), AllPlanes,
                            ZPixmap);
  if (image) {
    shot.width = width;
    shot.height = height;
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column) {
        unsigned long value = XGetPixel(image, column, row);
        shot.pixels.push_back({int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)});
      }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return shot;
}

Shot leftMonitor() { return grab(0, 0, leftWidth, leftHeight); }
Shot rightMonitor() { return grab(leftWidth, 0, rightWidth, rightHeight); }

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class TwoMonitors : public ::testing::Test {
protected:
  void SetUp() override {
    if (xorg().display.empty()) SKIP_OR_FAIL_IN_CI("Xorg with the dummy driver could not be started");
    folder = freshFolder("monitors-x11");
    saver = writeSaverTo(folder, "saver", loggingSmallPackage());
    setenv("DISPLAY", xorg().display.c_str(), 1);  // for xdotool and xrandr
    env = {{"DISPLAY", xorg().display},
           {"SDL_VIDEODRIVER", "x11"},
           {"XSCREENSAVER_WINDOW", ""},
           {"WAYLAND_DISPLAY", ""},
           {"XDG_CONFIG_HOME", folder + "/config"}};
  }
  void TearDown() override {
    if (!xorg().display.empty()) run("xrandr --output DUMMY1 --auto --right-of DUMMY0");
    std::filesystem::remove_all(folder);
  }

  void chooseLayout(int layout) {
    std::filesystem::create_directories(folder + "/config/tessaloom");
    std::ofstream(folder + "/config/tessaloom/MyScreenSaver.conf") << "monitorLayout=" << layout << "\n";
  }
  // Started, with a few frames drawn on every monitor.
  std::unique_ptr<PlayerProcess> start() {
    auto player = std::make_unique<PlayerProcess>(saver, std::vector<std::string>{"/s"}, folder, env);
    EXPECT_TRUE(player->waitForLines("ScreenSaver::run()", 5, 30000)) << player->out() << player->err();
    return player;
  }
  void endWithKey(PlayerProcess& player) {
    run("xdotool key x");
    ASSERT_TRUE(player.waitExit(20000));
    EXPECT_EQ(player.exitCode, 0) << player.err();
  }

  std::string folder, saver;
  std::map<std::string, std::string> env;
};

// The scene shaded to the corners and its square quad square and centred:
// the monitor is covered whole, at its own aspect.
void expectCovered(const Shot& shot) {
  ASSERT_EQ(shot.pixels.size(), size_t(shot.width) * shot.height);
  for (Rgb corner : {shot.at(1, 1), shot.at(shot.width - 2, shot.height - 2)})
    EXPECT_TRUE(isBackground(corner)) << corner.r << " " << corner.g << " " << corner.b;
  Shot::Box quad = shot.red();
  ASSERT_GT(quad.width(), 20);
  EXPECT_NEAR(double(quad.width()) / quad.height(), 1.0, 0.06) << quad.width() << "x" << quad.height();
  EXPECT_NEAR(quad.left + quad.width() / 2, shot.width / 2, 3);
  EXPECT_NEAR(quad.top + quad.height() / 2, shot.height / 2, 3);
}

TEST_F(TwoMonitors, EachMonitorShowsTheSceneAtItsOwnAspect) {
  auto player = start();
  Shot left = leftMonitor(), right = rightMonitor();
  for (const Shot* shot : {&left, &right}) {
    ASSERT_EQ(shot->pixels.size(), size_t(shot->width) * shot->height);
    // Shaded to the corners: neither the desktop nor a black frame.
    for (Rgb corner : {shot->at(1, 1), shot->at(shot->width - 2, shot->height - 2)})
      EXPECT_TRUE(isBackground(corner)) << corner.r << " " << corner.g << " " << corner.b;
    // The square quad stays square on the wide monitor and the narrow one,
    // centred on each.
    Shot::Box quad = shot->red();
    ASSERT_GT(quad.width(), 20);
    EXPECT_NEAR(double(quad.width()) / quad.height(), 1.0, 0.06) << quad.width() << "x" << quad.height();
    EXPECT_NEAR(quad.left + quad.width() / 2, shot->width / 2, 3);
    EXPECT_NEAR(quad.top + quad.height() / 2, shot->height / 2, 3);
  }
  // One scene for both: the same camera, so the quad fills the same share
  // of each monitor's height.
  EXPECT_NEAR(double(left.red().height()) / leftHeight, double(right.red().height()) / rightHeight, 0.02);
  endWithKey(*player);
}

// The saver's rules hold on the second monitor: the sixth mouse move, or any
// button, ends it.
TEST_F(TwoMonitors, InputOnTheSecondMonitorEndsTheSaver) {
  for (bool click : {false, true}) {
    SCOPED_TRACE(click ? "click" : "mouse moves");
    auto player = start();
    if (click) {
      run("xdotool mousemove " + std::to_string(leftWidth + 100) + " 100");
      run("xdotool click 1");
    } else {
      for (int i = 1; i <= 8 && player->running(); ++i)
        run("xdotool mousemove " + std::to_string(leftWidth + 20 * i) + " " + std::to_string(10 + 20 * i));
    }
    ASSERT_TRUE(player->waitExit(20000)) << player->out();
    EXPECT_EQ(player->exitCode, 0);
    EXPECT_NE(player->out().find("Screensaver interrupted"), std::string::npos);
  }
}

TEST_F(TwoMonitors, PrimaryOnlyLeavesTheOtherMonitorBlack) {
  chooseLayout(2);
  auto player = start();
  Shot left = leftMonitor(), right = rightMonitor();
  EXPECT_GT(left.red().width(), 20);
  EXPECT_TRUE(isBackground(left.at(1, 1)));
  for (Rgb pixel : {right.at(1, 1), right.at(rightWidth / 2, rightHeight / 2), right.at(rightWidth - 2, rightHeight - 2)})
    EXPECT_TRUE(isBlack(pixel)) << pixel.r << " " << pixel.g << " " << pixel.b;
  endWithKey(*player);
}

// One picture over the 1040 x 360 virtual screen: its centre, where the
// quad is, lies on the left monitor; the right one shows the background of
// the same picture.
TEST_F(TwoMonitors, SpanDrawsOnePictureAcrossBoth) {
  chooseLayout(1);
  auto player = start();
  Shot left = leftMonitor(), right = rightMonitor();
  Shot::Box quad = left.red();
  ASSERT_GT(quad.width(), 20);
  int screenWidth = leftWidth + rightWidth;
  EXPECT_NEAR(quad.left + quad.width() / 2, screenWidth / 2, 3);
  EXPECT_NEAR(quad.top + quad.height() / 2, leftHeight / 2, 3);
  EXPECT_NEAR(double(quad.width()) / quad.height(), 1.0, 0.06);
  EXPECT_EQ(right.red().width(), 0);
  EXPECT_TRUE(isBackground(right.at(rightWidth - 2, rightHeight - 2)));
  endWithKey(*player);
}

// A monitor switched off while the saver runs: it goes on drawing on the
// other, and still ends cleanly.
TEST_F(TwoMonitors, AMonitorSwitchedOffCostsNothing) {
  auto player = start();
  ASSERT_EQ(run("xrandr --output DUMMY1 --off"), 0);
  int frames = player->countLines("ScreenSaver::run()");
  ASSERT_TRUE(player->waitForLines("ScreenSaver::run()", frames + 10, 30000)) << player->err();
  EXPECT_TRUE(player->running());
  EXPECT_GT(leftMonitor().red().width(), 20);
  // And back on: it is covered again.
  ASSERT_EQ(run("xrandr --output DUMMY1 --auto --right-of DUMMY0"), 0);
  frames = player->countLines("ScreenSaver::run()");
  ASSERT_TRUE(player->waitForLines("ScreenSaver::run()", frames + 10, 30000)) << player->err();
  EXPECT_TRUE(player->running());
  EXPECT_GT(rightMonitor().red().width(), 20);
  endWithKey(*player);
}

// The niceness of every thread of a process.
std::vector<int> threadNiceness(pid_t pid) {
  std::vector<int> values;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    int nice = 0;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
    // utime stime cutime cstime priority nice
    if (close != std::string::npos &&
        std::sscanf(text.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %d",
                    &nice) == 1)
      values.push_back(nice);
  }
  return values;
}

// Busy loops at normal priority on every core for at most `seconds`,
// stopped when the test is done with them.
struct BusyMachine {
  explicit BusyMachine(int seconds) {
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < std::max(cores, 1L); ++i) {
      pid_t child = fork();
      if (child == 0) {
        alarm(unsigned(seconds));
        for (;;) asm volatile("" ::: "memory");
      }
      if (child > 0) loops.push_back(child);
    }
  }
  ~BusyMachine() {
    for (pid_t loop : loops) kill(loop, SIGKILL);
    for (pid_t loop : loops) waitpid(loop, nullptr, 0);
  }
  std::vector<pid_t> loops;
};

bool isDesktop(const Rgb& c) { return c.r == 0x33 && c.g == 0x66 && c.b == 0xcc; }

// With normal-priority work on every core, the saver still covers both
// monitors at once (black, or already the scene): loading and the cover run
// at the priority it was started with, and only its frames then go to the
// idle priority, below that work.
TEST_F(TwoMonitors, TheCoverComesFirstOnABusyMachine) {
  env["TESSALOOM_TEST_PRIORITY"] = "real";
  BusyMachine busy(30);
  PlayerProcess player(saver, {"/s"}, folder, env);
  auto covered = [&] {
    Shot left = grab(leftWidth / 2, leftHeight / 2, 1, 1), right = grab(leftWidth + rightWidth / 2, rightHeight / 2, 1, 1);
    return left.pixels.size() == 1 && right.pixels.size() == 1 && !isDesktop(left.pixels[0]) &&
           !isDesktop(right.pixels[0]);
  };
  EXPECT_TRUE(waitFor(covered, 20000)) << player.out() << player.err();
  ASSERT_TRUE(player.running()) << player.err();
  // Then every thread drops to the idle priority, nice 14 (the player's
  // start is the test's own, 0).
  auto idle = [&] {
    std::vector<int> values = threadNiceness(player.pid);
    return !values.empty() && std::all_of(values.begin(), values.end(), [](int nice) { return nice == 14; });
  };
  EXPECT_TRUE(waitFor(idle, 20000));
}

// The primary monitor takes a larger mode while the saver runs and the
// other moves along to stay beside it: both are covered whole again, each
// at its new size and place.
TEST_F(TwoMonitors, AMonitorThatChangesModeIsCoveredAgain) {
  XorgServer server({XorgOutput{"640x360", 0, 0, {"800x450"}}, XorgOutput{"400x300", leftWidth, 0, {}}});
  if (server.display.empty()) SKIP_OR_FAIL_IN_CI("Xorg with the dummy driver could not be started");
  env["DISPLAY"] = server.display;
  auto player = start();
  ASSERT_EQ(run("DISPLAY=" + server.display + " xrandr --output DUMMY0 --mode 800x450 --output DUMMY1 --right-of DUMMY0"),
            0);
  int frames = player->countLines("ScreenSaver::run()");
  ASSERT_TRUE(player->waitForLines("ScreenSaver::run()", frames + 10, 30000)) << player->err();
  {
    SCOPED_TRACE("the primary at 800x450");
    expectCovered(grab(0, 0, 800, 450, server.display));
  }
  {
    SCOPED_TRACE("the other, moved to 800,0");
    expectCovered(grab(800, 0, rightWidth, rightHeight, server.display));
  }
  run("DISPLAY=" + server.display + " xdotool key x");
  ASSERT_TRUE(player->waitExit(20000));
  EXPECT_EQ(player->exitCode, 0) << player->err();
}

}  // namespace
