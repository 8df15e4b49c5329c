// The studio on an X server, driven as a user would with xdotool: a scene
// named on the command line shows shaded in the view, a drag turns it, and
// Save writes what `tessaloom-pack pack` writes with the line the studio
// shows; smooth edges and the up axis's turns redraw the view; a damaged
// scene shows the packer's error, the studio stays up and a good scene then
// opens through the file chooser.
#include "tests/support/box_mesh.h"
#include "tests/support/files.h"
#include "tests/support/gltf_scene.h"
#include "tests/support/studio_on_x.h"

// Before Xlib, whose macros would clash with GoogleTest's names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

TEST_F(StudioOnX, ASceneShowsShadedADragTurnsItAndSaveWritesWhatPackWrites) {
  fs::path scene = writeBox(folder, "box");
  PlayerProcess studio(binFolder + "/tessaloom-studio", {scene.string()}, folder, env);
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: view at")) << studio.out() << studio.err();
  unsigned long window = focusWindow("Tessaloom Studio");
  ASSERT_NE(window, 0u);
  // Paused, so that the pictures before and after the drag differ by the
  // drag alone, not by the orbit's own motion.
  xdotool("key space");
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: paused at time "));
  ASSERT_TRUE(waitForQuiet(studio, 500));
  ViewPlace place;
  ASSERT_TRUE(viewPlace(studio.out(), place)) << studio.out();
  EXPECT_EQ(place.height, 360);
  EXPECT_EQ(place.width, 640);  // 16:9
  std::vector<int> before = viewPixels(place);
  expectShaded(before);

  int cx = place.x + place.width / 2, cy = place.y + place.height / 2;
  std::string drag = "mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " mousedown 1";
  for (int step = 1; step <= 6; ++step)
    drag += " mousemove " + std::to_string(cx + step * 15) + " " + std::to_string(cy + step * 5);
  xdotool(drag + " mouseup 1");
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: view at", 2)) << studio.out();
  // Imports that a drag started come one after another: the last has
  // shown when a second passes without another.
  ASSERT_TRUE(waitForQuiet(studio));
  ViewPlace now;
  ASSERT_TRUE(viewPlace(studio.out(), now));
  EXPECT_TRUE(now.x == place.x && now.y == place.y) << "the view moved in the window";
  std::vector<int> after = viewPixels(place);
  expectShaded(after);
  EXPECT_GT(differingPixels(before, after), before.size() / 100) << "the drag did not change the picture";

  xdotool("key ctrl+s");
  ASSERT_NE(focusWindow("Save the saver"), 0u) << studio.out();
  xdotool("key Return");
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: saved ")) << studio.out() << studio.err();
  EXPECT_TRUE(studio.running());
  std::string out = studio.out();
  size_t at = out.find("tessaloom-studio: saved ");
  std::string savedLine = out.substr(at, out.find('\n', at) - at);
  std::string line = savedLine.substr(savedLine.find(" as ") + 4);
  std::string saver = (fs::path(folder) / "box").string();
  EXPECT_EQ(savedLine.substr(0, savedLine.find(" as ")), "tessaloom-studio: saved " + saver);
  EXPECT_NE(line.find(" --orbit-start "), std::string::npos) << line;
  EXPECT_NE(line.find(" --orbit-height "), std::string::npos) << line;

  // The shown line, run by a shell, makes the same saver byte for byte.
  fs::rename(saver, saver + ".studio");
  ASSERT_EQ(std::system(("cd '" + folder + "' && PATH='" + binFolder + "':$PATH " + line + " --quiet").c_str()), 0) << line;
  EXPECT_TRUE(bytesOf(saver) == bytesOf(saver + ".studio"));
  std::string inspected = commandOutput(binFolder + "/tessaloom-pack inspect --json '" + saver + ".studio'");
  std::string packed = commandOutput(binFolder + "/tessaloom-pack inspect --json '" + saver + "'");
  ASSERT_NE(inspected.find("\"cameras\""), std::string::npos) << inspected;
  EXPECT_EQ(inspected.substr(inspected.find("\"cameras\"")), packed.substr(packed.find("\"cameras\"")));
  // And the drag is in it: the camera stands elsewhere than pack's own choice.
  ASSERT_EQ(std::system((binFolder + "/tessaloom-pack pack '" + scene.string() + "' --package-only -o '" + folder +
                         "/plain.pkg' --quiet").c_str()),
            0);
  std::string plain = commandOutput(binFolder + "/tessaloom-pack inspect --json '" + folder + "/plain.pkg'");
  auto eye = [](const std::string& json) { return json.substr(json.find("\"eye\""), 60); };
  EXPECT_NE(eye(inspected), eye(plain));
  // The camera stands where the line's orbit options put it at tick 0: the
  // start about the vertical (0 from +z, 90 from +x) and the height.
  auto optionValue = [&](const std::string& option) {
    size_t at = line.find(" " + option + " ");
    return at == std::string::npos ? 0.0 : std::atof(line.c_str() + at + option.size() + 2);
  };
  nlohmann::json camera = nlohmann::json::parse(inspected)["cameras"][0];
  double dx = double(camera["eye"][0]) - double(camera["target"][0]);
  double dy = double(camera["eye"][1]) - double(camera["target"][1]);
  double dz = double(camera["eye"][2]) - double(camera["target"][2]);
  double degrees = 180 / 3.14159265358979;
  EXPECT_NEAR(std::remainder(std::atan2(dx, dz) * degrees - optionValue("--orbit-start"), 360), 0, 0.5) << inspected;
  EXPECT_NEAR(std::atan2(dy, std::hypot(dx, dz)) * degrees, optionValue("--orbit-height"), 0.5) << inspected;

  // The saver drawn headless at the time the studio stands at is the
  // studio's view: the same renderer on the same package.
  unsigned paused = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + out.find("tessaloom-studio: paused at time "),
                        "tessaloom-studio: paused at time %u", &paused), 1);
  expectTheRender(saver + ".studio", paused, place, after);

  // Install puts the saved saver in for this user, as the tool's install does.
  ASSERT_NE(focusWindow("Tessaloom Studio"), 0u);
  xdotool("key ctrl+i");
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: installed ")) << studio.out() << studio.err();
  EXPECT_NE(studio.out().find("as tessaloom-pack install " + saver), std::string::npos) << studio.out();
  EXPECT_TRUE(bytesOf(folder + "/.local/libexec/tessaloom/box") == bytesOf(saver + ".studio"));
  studio.signal(SIGTERM);
  EXPECT_TRUE(studio.waitExit(10000));
}

TEST_F(StudioOnX, TheLogoAndDynamicsModesSwitchLiveAndKeepDrawing) {
  fs::path scene = writeBox(folder, "box");
  PlayerProcess studio(binFolder + "/tessaloom-studio", {scene.string()}, folder, env);
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: view at")) << studio.out() << studio.err();
  ASSERT_NE(focusWindow("Tessaloom Studio"), 0u);
  xdotool("key space");  // the scene mode paused: its picture stands still
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: paused at time "));
  ASSERT_TRUE(waitForQuiet(studio, 500));
  ViewPlace place;
  ASSERT_TRUE(viewPlace(studio.out(), place));
  std::vector<int> sceneView = viewPixels(place);
  struct Case {
    const char* key;
    const char* mode;
  };
  for (Case c : {Case{"ctrl+2", "logo mode"}, Case{"ctrl+3", "dynamics mode"}}) {
    SCOPED_TRACE(c.mode);
    xdotool(std::string("key ") + c.key);
    ASSERT_TRUE(waitFor(studio, std::string(" 0 warnings, ") + c.mode)) << studio.out();
    ASSERT_TRUE(waitFor(studio, "tessaloom-studio: view at", 2)) << studio.out();
    ASSERT_TRUE(viewPlace(studio.out(), place));
    // The mode's first frames reach the screen, and its own clock moves it
    // on, frame after frame.
    std::vector<int> first, later;
    for (int waited = 0; waited < 10000; waited += 100, pauseMs(100)) {
      first = viewPixels(place);
      if (differingPixels(sceneView, first) > 20) break;
    }
    EXPECT_GT(differingPixels(sceneView, first), 20u) << "the view did not change with the mode";
    for (int waited = 0; waited < 5000; waited += 100, pauseMs(100)) {
      later = viewPixels(place);
      if (differingPixels(first, later) > 20) break;
    }
    EXPECT_GT(differingPixels(first, later), 20u) << "the mode does not keep drawing";
    size_t lit = 0;
    for (int g : later) lit += g > 20;
    EXPECT_GT(lit, 20u) << "the mode shows nothing";
  }
  EXPECT_TRUE(studio.running());
}

// Smooth edges (Alt+E) go off and on in the running view, which keeps
// drawing the scene; a turn of the up axis (Ctrl+Right) shows the scene on
// its side, and the turn back (Ctrl+Left) the view it started from.
TEST_F(StudioOnX, SmoothEdgesAndUpTurnsRedrawTheView) {
  fs::path scene = writeBox(folder, "box");
  PlayerProcess studio(binFolder + "/tessaloom-studio", {scene.string()}, folder, env);
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: view at")) << studio.out() << studio.err();
  ASSERT_NE(focusWindow("Tessaloom Studio"), 0u);
  xdotool("key space");
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: paused at time "));
  ASSERT_TRUE(waitForQuiet(studio, 500));
  ViewPlace place;
  ASSERT_TRUE(viewPlace(studio.out(), place));
  const std::vector<int> smooth = viewPixels(place);
  expectShaded(smooth);
  // The picture once it has changed from the one given, or as it stands
  // after a few seconds.
  auto changedFrom = [&](const std::vector<int>& from, size_t least) {
    std::vector<int> now;
    for (int waited = 0; waited < 5000; waited += 100, pauseMs(100)) {
      now = viewPixels(place);
      if (differingPixels(from, now) >= least) break;
    }
    return now;
  };

  xdotool("key alt+e");
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: smooth edges off")) << studio.out();
  std::vector<int> jagged = changedFrom(smooth, 20);
  expectShaded(jagged);
  // The edges alone change: the box's outline, not its faces.
  EXPECT_GE(differingPixels(smooth, jagged), 20u) << "the edges look the same without multisampling";
  EXPECT_LT(differingPixels(smooth, jagged), smooth.size() / 50);
  xdotool("key alt+e");
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: smooth edges on: ")) << studio.out();
  std::string out = studio.out();
  EXPECT_NE(out.substr(out.rfind("smooth edges on: ")).find(" samples"), std::string::npos) << out;
  std::vector<int> again = changedFrom(jagged, 20);
  EXPECT_LT(differingPixels(smooth, again), 20u) << "smooth edges on again draws as at first";

  ASSERT_NE(focusWindow("Tessaloom Studio"), 0u);
  xdotool("key ctrl+Right");
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: showing ", 2)) << studio.out();
  ASSERT_TRUE(waitForQuiet(studio, 500));
  ASSERT_TRUE(viewPlace(studio.out(), place));  // where it lies once the progress bar has gone
  std::vector<int> rolled = changedFrom(smooth, smooth.size() / 100);
  expectShaded(rolled);
  EXPECT_GT(differingPixels(smooth, rolled), smooth.size() / 100) << "the turn did not change the picture";
  xdotool("key ctrl+Left");
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: showing ", 3)) << studio.out();
  ASSERT_TRUE(waitForQuiet(studio, 500));
  ASSERT_TRUE(viewPlace(studio.out(), place));
  std::vector<int> back = changedFrom(rolled, smooth.size() / 100);
  EXPECT_LT(differingPixels(smooth, back), smooth.size() / 200) << "the turn back does not show the first view";
  EXPECT_TRUE(studio.running());
  studio.signal(SIGTERM);
  EXPECT_TRUE(studio.waitExit(10000));
}

// What a window manager sends when the user closes a window.
void askToClose(unsigned long window) {
  Display* display = XOpenDisplay(studioDisplay().display.c_str());
  if (!display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XCloseDisplay(display);
}

TEST_F(StudioOnX, ClosingAsksAboutUnsavedChangesOnly) {
  fs::path scene = writeBox(folder, "box");
  {
    PlayerProcess studio(binFolder + "/tessaloom-studio", {scene.string()}, folder, env);
    ASSERT_TRUE(waitFor(studio, "tessaloom-studio: view at")) << studio.out() << studio.err();
    unsigned long window = focusWindow("Tessaloom Studio");
    ASSERT_NE(window, 0u);
    askToClose(window);  // nothing changed: it closes
    ASSERT_TRUE(studio.waitExit(10000));
    EXPECT_EQ(studio.exitCode, 0);
  }
  PlayerProcess studio(binFolder + "/tessaloom-studio", {scene.string()}, folder, env);
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: view at")) << studio.out() << studio.err();
  unsigned long window = focusWindow("Tessaloom Studio");
  ASSERT_NE(window, 0u);
  ViewPlace place;
  ASSERT_TRUE(viewPlace(studio.out(), place));
  int cx = place.x + place.width / 2, cy = place.y + place.height / 2;
  xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 4");  // a scroll: a change
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: showing ", 2)) << studio.out();
  askToClose(window);
  ASSERT_NE(focusWindow("Unsaved changes"), 0u) << studio.out();
  EXPECT_TRUE(studio.running());
  xdotool("key alt+w");  // Close _without saving
  ASSERT_TRUE(studio.waitExit(10000));
  EXPECT_EQ(studio.exitCode, 0);
  EXPECT_FALSE(fs::exists(fs::path(folder) / "box"));
}

TEST_F(StudioOnX, ADamagedSceneShowsThePackersErrorAndTheStudioOpensAnotherAfter) {
  fs::path broken = fs::path(folder) / "broken.gltf";
  writeText(broken, "{\"asset\": {\"version\": \"2.0\"}, \"meshes\": [");
  // The good scene holds a line, which the packer leaves out with a warning.
  GltfWriter withLine;
  withLine.node({{"mesh", withLine.mesh(boxTriangles(1, 0.5f, 1))}});
  withLine.doc["meshes"][0]["primitives"].push_back(
      {{"attributes", {{"POSITION", withLine.floats({0, 2, 0, 1, 2, 0}, "VEC3")}}}, {"mode", 1}});
  fs::path good = withLine.write(folder, "good");
  PlayerProcess studio(binFolder + "/tessaloom-studio", {broken.string()}, folder, env);
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: cannot open: ")) << studio.out() << studio.err();
  std::string out = studio.out();
  EXPECT_NE(out.find("broken.gltf"), std::string::npos) << out;  // the packer's error names the file
  pauseMs(300);
  EXPECT_TRUE(studio.running());

  ASSERT_NE(focusWindow("Tessaloom Studio"), 0u);
  xdotool("key ctrl+o");
  // The path typed into the chooser's location field. Keys typed while the
  // field is still being set up can be lost, so while the chooser stays
  // open the path is typed again.
  bool opened = false;
  for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
    ASSERT_NE(focusWindow("Open a scene", attempt ? 1000 : 30000), 0u) << studio.out();
    xdotool("key ctrl+l");
    pauseMs(200);
    xdotool("key ctrl+a");
    xdotool("type --delay 20 '" + good.string() + "'");
    pauseMs(300);  // the field's completion settles before Return
    xdotool("key Return");
    opened = waitFor(studio, "tessaloom-studio: showing " + good.string(), 1, 6000);
  }
  ASSERT_TRUE(opened) << studio.out() << studio.err();
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: view at")) << studio.out();
  out = studio.out();
  size_t warning = out.find("tessaloom-studio: warning: ");
  ASSERT_NE(warning, std::string::npos) << out;
  EXPECT_NE(out.substr(warning, out.find('\n', warning) - warning).find("1 line"), std::string::npos) << out;
  EXPECT_NE(out.find("1 warning, scene mode"), std::string::npos) << out;
  pauseMs(300);
  ViewPlace place;
  ASSERT_TRUE(viewPlace(studio.out(), place));
  expectShaded(viewPixels(place));
  studio.signal(SIGTERM);
  EXPECT_TRUE(studio.waitExit(10000));
}

}  // namespace
