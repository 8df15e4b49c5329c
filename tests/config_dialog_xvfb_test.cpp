// The real configuration dialog of the real player on an X server, driven as
// a user would with xdotool: the live preview draws, a slider (clicked, then
// moved by its keys) and a radio button reach the running preview, Preview
// goes full screen and comes back after a key press, OK writes the settings
// file and SIGTERM cancels.
// With TESSALOOM_UPDATE_SCREENSHOTS=1 the three dialogs are also captured
// into docs/ for the README.
#include "tests/support/ci.h"
#include "tests/support/fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/process_list.h"
#include "tests/support/xvfb_server.h"
#include "tools/demo_scene.h"

// Before Xlib, whose macros would clash with GoogleTest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

XvfbServer& xvfb() {
  static XvfbServer server("1024x768x24");
  return server;
}

void xdotool(const std::string& args) { commandOutput("xdotool " + args + " 2>/dev/null"); }

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

struct Rgb {
  int r = -1, g = -1, b = -1;
  bool blueish() const { return b > r + 30 && b > g + 30; }
};

Rgb rootPixel(int x, int y) {
  Display* display = XOpenDisplay(xvfb().display.c_str());
  if (!display) return {};
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  Rgb rgb;
  if (image) {
    unsigned long value = XGetPixel(image, 0, 0);
    rgb = {int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)};
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return rgb;
}

// The dialog's window on screen, and the dialog unit sizes it was laid out
// with (recovered from its size in pixels and the template's size in units).
struct DialogOnScreen {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int averageWidth = 0, charHeight = 0;
  int px(int units) const { return x + units * averageWidth / 4; }
  int py(int units) const { return y + units * charHeight / 8; }
};

bool findDialog(DialogOnScreen* dialog, int unitsWide, int unitsHigh, int timeoutMs = 30000) {
  for (int waited = 0; waited < timeoutMs; waited += 100, pause(100)) {
    std::string ids = commandOutput("xdotool search --onlyvisible --name 'Created with tessaloom.org' 2>/dev/null");
    if (ids.empty()) continue;
    dialog->id = std::stoul(ids);
    std::string shell = commandOutput("xdotool getwindowgeometry --shell " + std::to_string(dialog->id));
    if (std::sscanf(shell.c_str(), "WINDOW=%*u X=%d Y=%d WIDTH=%d HEIGHT=%d", &dialog->x, &dialog->y,
                    &dialog->width, &dialog->height) != 4)
      continue;
    for (int a = 1; a < 40; ++a)
      if (unitsWide * a / 4 == dialog->width) dialog->averageWidth = a;
    for (int h = 1; h < 60; ++h)
      if (unitsHigh * h / 8 == dialog->height) dialog->charHeight = h;
    return dialog->averageWidth > 0 && dialog->charHeight > 0;
  }
  return false;
}

// The dialog's own background is a light grey; the preview's first frame
// replaces it at the preview's corner.
bool waitForPreview(const DialogOnScreen& dialog, int timeoutMs = 30000) {
  for (int waited = 0; waited < timeoutMs; waited += 100, pause(100)) {
    Rgb corner = rootPixel(dialog.x + 14, dialog.y + 14);
    if (corner.r >= 0 && !(corner.r > 200 && corner.g > 200 && corner.b > 200)) return true;
  }
  return false;
}

std::vector<uint8_t> packageFor(Scene& built, const ModeData& mode, const SaverRecord& saver = SaverRecord{}) {
  PackageContents contents;
  contents.scene = &built;
  contents.saver = saver;
  contents.mode = mode;
  return compressPackage(writePayload(contents));
}

class DialogOnX : public ::testing::Test {
protected:
  void SetUp() override {
    if (xvfb().display.empty()) SKIP_OR_FAIL_IN_CI("Xvfb could not be started");
    if (std::system("command -v xdotool >/dev/null") != 0) SKIP_OR_FAIL_IN_CI("xdotool is not installed");
    folder = freshFolder("xdialog");
    setenv("DISPLAY", xvfb().display.c_str(), 1);  // for xdotool and import
    env = {{"DISPLAY", xvfb().display},
           {"SDL_VIDEODRIVER", "x11"},
           {"XSCREENSAVER_WINDOW", ""},
           {"XDG_CONFIG_HOME", folder + "/config"}};
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string settings(const std::string& name = "MyScreenSaver") {
    return readFile(folder + "/config/tessaloom/" + name + ".conf");
  }
  bool waitFor(PlayerProcess& player, const std::string& part, int n, int timeoutMs = 30000) {
    for (int waited = 0; waited < timeoutMs && player.running(); waited += 50, pause(50))
      if (count(player.out(), part) >= n) return true;
    return count(player.out(), part) >= n;
  }

  std::string folder;
  std::map<std::string, std::string> env;
};

TEST_F(DialogOnX, ASliderARadioButtonPreviewAndOk) {
  Scene built = smallScene();
  DynamicsModeData data;
  data.objects = 0.1f;
  data.type = 1;  // Tumbling
  std::string saver = writeSaverTo(folder, "saver", packageFor(built, data));
  PlayerProcess player(saver, {"/c"}, folder, env);
  DialogOnScreen dialog;
  ASSERT_TRUE(findDialog(&dialog, 355, 174)) << player.out() << player.err();
  ASSERT_TRUE(waitFor(player, "ScreenSaver::run()", 5)) << player.err();

  // The embedded preview shows the small scene's dark blue background.
  ASSERT_TRUE(waitForPreview(dialog));
  Rgb inPreview = rootPixel(dialog.x + 14, dialog.y + 14);
  EXPECT_TRUE(inPreview.blueish()) << inPreview.r << " " << inPreview.g << " " << inPreview.b;
  commandOutput("import -window root " + folder + "/dialog.png");
  EXPECT_TRUE(std::filesystem::exists(folder + "/dialog.png"));

  // The objects slider clicked near its right end rebuilds the preview.
  int updates = count(player.out(), "ScreenSaver_Dynamics::update()");
  xdotool("mousemove " + std::to_string(dialog.px(229 + 90)) + " " + std::to_string(dialog.py(55 + 5)) + " click 1");
  ASSERT_TRUE(waitFor(player, "ScreenSaver_Dynamics::update()", updates + 1)) << player.out();
  // The keyboard: End goes to the right end, and Page Up moves back a tenth
  // of the range (a step of 100 in 0..1000), as a trackbar's page does.
  pause(300);
  updates = count(player.out(), "ScreenSaver_Dynamics::update()");
  xdotool("key End");
  ASSERT_TRUE(waitFor(player, "ScreenSaver_Dynamics::update()", updates + 1)) << player.out();
  xdotool("key Page_Up");
  ASSERT_TRUE(waitFor(player, "ScreenSaver_Dynamics::update()", updates + 2)) << player.out();
  // Bouncing.
  xdotool("mousemove " + std::to_string(dialog.px(234 + 4)) + " " + std::to_string(dialog.py(116 + 5)) + " click 1");
  pause(300);

  // Preview: full screen over the whole display, ended by a key.
  int begins = count(player.out(), "ScreenSaver::begin(");
  xdotool("mousemove " + std::to_string(dialog.px(187 + 25)) + " " + std::to_string(dialog.py(153 + 7)) + " click 1");
  ASSERT_TRUE(waitFor(player, "ScreenSaver::begin(", begins + 1)) << player.out();
  int frames = count(player.out(), "ScreenSaver::run()");
  ASSERT_TRUE(waitFor(player, "ScreenSaver::run()", frames + 5));
  pause(300);
  Rgb corner = rootPixel(2, 2);
  EXPECT_TRUE(corner.blueish()) << corner.r << " " << corner.g << " " << corner.b;
  EXPECT_TRUE(player.running());
  xdotool("key space");
  ASSERT_TRUE(waitFor(player, "ScreenSaver::begin(", begins + 2)) << player.out();
  std::string out = player.out();
  EXPECT_NE(out.rfind(", x:12, y:12, width:260, height:260)"), std::string::npos);
  EXPECT_GT(out.rfind(", x:12, y:12, width:260, height:260)"), out.rfind("Screensaver interrupted"));
  frames = count(player.out(), "ScreenSaver::run()");
  ASSERT_TRUE(waitFor(player, "ScreenSaver::run()", frames + 5));
  pause(300);
  corner = rootPixel(2, 2);
  EXPECT_FALSE(corner.blueish()) << corner.r << " " << corner.g << " " << corner.b;
  inPreview = rootPixel(dialog.x + 14, dialog.y + 14);
  EXPECT_TRUE(inPreview.blueish()) << inPreview.r << " " << inPreview.g << " " << inPreview.b;

  // OK writes what the user chose and ends the process with 0.
  xdotool("mousemove " + std::to_string(dialog.px(248 + 25)) + " " + std::to_string(dialog.py(153 + 7)) + " click 1");
  ASSERT_TRUE(player.waitExit(20000)) << player.out();
  EXPECT_EQ(player.exitCode, 0);
  std::string stored = settings();
  EXPECT_NE(stored.find("type=0\n"), std::string::npos) << stored;
  unsigned objects = 0;
  ASSERT_EQ(std::sscanf(stored.c_str() + stored.find("objects="), "objects=%u", &objects), 1) << stored;
  EXPECT_EQ(objects, 900u) << stored;
}

TEST_F(DialogOnX, SigtermCancelsAndTheThreeDialogsShow) {
  const char* update = std::getenv("TESSALOOM_UPDATE_SCREENSHOTS");
  struct Case {
    const char* name;
    ModeData mode;
    int unitsWide, unitsHigh;
    bool demo;  // the demo's wide floor would make the dynamics mode's objects specks
  };
  const Case cases[] = {
      {"scene", SceneModeData{}, 266, 274, true},
      {"dynamics", DynamicsModeData{0.3f, 0.5f, 0.6f, 1}, 355, 174, false},
      {"logo", LogoModeData{}, 355, 175, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene built;
    if (c.demo)
      buildDemoScene(built);
    else
      built = smallScene();
    SaverRecord record = c.demo ? demoSaverRecord() : SaverRecord{};
    std::string saver = writeSaverTo(folder, c.name, packageFor(built, c.mode, record));
    PlayerProcess player(saver, {"/c"}, folder, env);
    DialogOnScreen dialog;
    ASSERT_TRUE(findDialog(&dialog, c.unitsWide, c.unitsHigh)) << player.out() << player.err();
    ASSERT_TRUE(waitFor(player, "ScreenSaver::run()", 5, 60000)) << player.err();
    ASSERT_TRUE(waitForPreview(dialog));
    pause(500);
    std::string before = settings(record.saverName);
    std::string shot = update && *update == '1'
                           ? std::string(TESSALOOM_SOURCE_DIR) + "/docs/dialog-" + c.name + ".png"
                           : folder + "/dialog-" + c.name + ".png";
    commandOutput("import -window " + std::to_string(dialog.id) + " " + shot);
    EXPECT_TRUE(std::filesystem::exists(shot));

    player.signal(SIGTERM);
    ASSERT_TRUE(player.waitExit(20000));
    EXPECT_EQ(player.exitCode, 0);
    EXPECT_EQ(settings(record.saverName), before);
    EXPECT_NE(player.out().find("ScreenSaver::end()"), std::string::npos);
  }
}

}  // namespace
