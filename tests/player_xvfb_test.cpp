// The real player on a real X server: ended by a real key press and by the
// sixth real mouse move, drawing into a window of another process (/p N and
// XSCREENSAVER_WINDOW in hex and decimal), and ending when that window goes.
#include "platform/platform.h"
#include "tests/support/ci.h"
#include "tests/support/fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/xvfb_server.h"

// Before Xlib, whose macros would clash with GoogleTest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

XvfbServer& xvfb() {
  static XvfbServer server("1024x768x24");
  return server;
}

struct Rgb {
  int r, g, b;
};

// A plain window of this test process, which the player draws into as
// another process's window.
struct TestWindow {
  TestWindow() {
    display = XOpenDisplay(xvfb().display.c_str());
    if (!display) return;
    int screen = DefaultScreen(display);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 50, 50, 320, 240, 0, 0,
                                 WhitePixel(display, screen));
    XMapWindow(display, window);
    XSync(display, False);
  }
  ~TestWindow() {
    if (!display) return;
    destroy();
    XCloseDisplay(display);
  }
  void destroy() {
    if (window) XDestroyWindow(display, window);
    XSync(display, False);
    window = 0;
  }
  Rgb pixel(int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {-1, -1, -1};
    unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)};
  }
  Display* display = nullptr;
  Window window = 0;
};

int xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

class PlayerOnX : public ::testing::Test {
protected:
  void SetUp() override {
    if (xvfb().display.empty()) SKIP_OR_FAIL_IN_CI("Xvfb could not be started");
    folder = freshFolder("xplayer");
    saver = writeSaverTo(folder, "saver", loggingSmallPackage());
    setenv("DISPLAY", xvfb().display.c_str(), 1);  // for xdotool
    env = {{"DISPLAY", xvfb().display}, {"SDL_VIDEODRIVER", "x11"}, {"XSCREENSAVER_WINDOW", ""}};
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string log() const { return readFile(folder + "/ScreenSaver.log"); }

  // Draws into window, checks that the frame reached it: the small scene's
  // dark blue background at a corner, the lit red quad in the middle.
  void expectSceneIn(TestWindow& window, PlayerProcess& player) {
    ASSERT_TRUE(player.waitForLines("ScreenSaver::run()", 5, 30000)) << player.out() << player.err();
    Rgb corner = window.pixel(4, 4);
    Rgb middle = window.pixel(160, 120);
    EXPECT_TRUE(corner.b > corner.r && corner.b > corner.g && corner.r < 100)
        << corner.r << " " << corner.g << " " << corner.b;
    EXPECT_TRUE(middle.r > 100 && middle.g < middle.r / 2 && middle.b < middle.r / 2)
        << middle.r << " " << middle.g << " " << middle.b;
  }

  std::string folder;
  std::string saver;
  std::map<std::string, std::string> env;
};

// Every key and button, as the X server sends them: Alt and F10 alone, the
// wheel both ways (buttons 4 to 7) and the two side buttons (8 and 9).
TEST_F(PlayerOnX, EveryKeyAndButtonEndsTheSaver) {
  for (const char* input : {"key x", "key Alt_L", "key F10", "click 4", "click 5", "click 6", "click 7", "click 8",
                            "click 9"}) {
    SCOPED_TRACE(input);
    std::filesystem::remove(folder + "/ScreenSaver.log");
    PlayerProcess player(saver, {"/s"}, folder, env);
    ASSERT_TRUE(player.waitForLines("ScreenSaver::run()", 3, 30000)) << player.err();
    xdotool(input);
    ASSERT_TRUE(player.waitExit(20000));
    EXPECT_EQ(player.exitCode, 0);
    EXPECT_NE(log().find("Screensaver interrupted\r\nScreenSaver::windowHandler(WM_CLOSE)\r\n"), std::string::npos);
    EXPECT_EQ(log().substr(log().size() - 20), "ScreenSaver::end()\r\n");
  }
}

TEST_F(PlayerOnX, SixthMouseMoveEndsTheSaver) {
  PlayerProcess player(saver, {"/s"}, folder, env);
  ASSERT_TRUE(player.waitForLines("ScreenSaver::run()", 3, 30000)) << player.err();
  for (int i = 1; i <= 5; ++i) {
    xdotool("mousemove " + std::to_string(100 + 40 * i) + " " + std::to_string(100 + 30 * i));
    ASSERT_TRUE(player.waitForLines("Mouse movement ignored", i, 20000)) << i;
  }
  xdotool("mousemove 100 100");
  ASSERT_TRUE(player.waitExit(20000));
  EXPECT_EQ(player.exitCode, 0);
  EXPECT_EQ(player.countLines("Mouse movement ignored"), 5);
  EXPECT_NE(log().find("Screensaver interrupted"), std::string::npos);
}

TEST_F(PlayerOnX, PreviewDrawsIntoAnotherProcesssWindowAndEndsWithIt) {
  TestWindow window;
  ASSERT_TRUE(window.window);
  PlayerProcess player(saver, {"/p", std::to_string(window.window)}, folder, env);
  expectSceneIn(window, player);
  // Input never ends a preview.
  xdotool("mousemove --window " + std::to_string(window.window) + " 10 10");
  xdotool("mousemove --window " + std::to_string(window.window) + " 200 100");
  EXPECT_TRUE(player.running());

  WindowHandle parent = WindowHandle(window.window);
  window.destroy();
  ASSERT_TRUE(player.waitExit(20000));
  EXPECT_EQ(player.exitCode, 0) << player.err();
  EXPECT_NE(log().find("Preview parent window " + std::to_string(parent) + " is gone\r\n"), std::string::npos);
  EXPECT_EQ(log().substr(log().size() - 20), "ScreenSaver::end()\r\n");
}

// A preview whose window goes while the package still loads ends quietly:
// whoever showed it closed it, and nobody is left to read an error.
TEST_F(PlayerOnX, PreviewWhoseWindowGoesWhileLoadingEndsQuietly) {
  TestWindow window;
  ASSERT_TRUE(window.window);
  std::string held = folder + "/held";
  writeSaver(std::string(TESSALOOM_BINARY_DIR) + "/tests/tessaloom-fault", loggingSmallPackage(), held);
  std::map<std::string, std::string> heldEnv = env;
  heldEnv["TESSALOOM_FAULT_HOLD"] = folder + "/go";
  PlayerProcess player(held, {"/p", std::to_string(window.window)}, folder, heldEnv);
  ASSERT_TRUE(player.waitForLines("Loading held until " + folder + "/go exists", 1, 30000)) << player.err();
  WindowHandle parent = WindowHandle(window.window);
  window.destroy();
  std::ofstream(folder + "/go").close();
  ASSERT_TRUE(player.waitExit(30000));
  EXPECT_EQ(player.exitCode, 0) << player.err();
  EXPECT_EQ(player.err(), "");
  EXPECT_EQ(player.countLines("Preview parent window " + std::to_string(parent) + " is gone"), 1) << player.out();
}

TEST_F(PlayerOnX, XscreensaverWindowInHexAndDecimal) {
  for (bool hex : {true, false}) {
    TestWindow window;
    ASSERT_TRUE(window.window);
    char id[32];
    std::snprintf(id, sizeof id, hex ? "0x%lx" : "%lu", window.window);
    env["XSCREENSAVER_WINDOW"] = id;
    PlayerProcess player(saver, {"-root"}, folder, env);
    expectSceneIn(window, player);
    player.signal(SIGTERM);
    ASSERT_TRUE(player.waitExit(20000));
    EXPECT_EQ(player.exitCode, -SIGTERM) << id;
    EXPECT_EQ(log().rfind("ScreenSaver::begin(parentWindowHandle:" + std::to_string(window.window) + ")\r\n", 0), 0u)
        << id;
  }
  // A variable that names no window: refused before anything is drawn.
  env["XSCREENSAVER_WINDOW"] = "0x3fffff1";
  PlayerProcess player(saver, {"-root"}, folder, env);
  ASSERT_TRUE(player.waitExit(30000));
  EXPECT_EQ(player.exitCode, 2);
  EXPECT_NE(player.err().find("could not be opened"), std::string::npos) << player.err();
}

}  // namespace
