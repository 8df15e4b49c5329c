/*
 * Runs the studio on a virtual X display and judges it by the pixels on the screen. The fixture
 * prepares a folder and an environment; a test then follows the studio's standard output, reads
 * from it where the view lies, and captures that rectangle as grey values. Captures are compared
 * with each other or with what tessaloom-pack renders for the same saver. The display is shared by
 * the whole test process.
 */
#include "tests/support/studio_on_x.h"

#include "tests/support/box_mesh.h"
#include "tests/support/ci.h"
#include "tests/support/files.h"
#include "tests/support/gltf_scene.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

namespace fs = std::filesystem;

// The server starts at the first call and lives until the process ends, so later tests reuse it.
XvfbServer& studioDisplay() {
  static XvfbServer server("1280x1024x24");
  return server;
}

const std::string binFolder = std::string(TESSALOOM_BINARY_DIR) + "/bin";

void xdotool(const std::string& args) { commandOutput("xdotool " + args + " 2>/dev/null"); }
void pauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Returns 0 when no visible window matched in time. Only the pauses count towards timeoutMs, so
// 300 means three searches, and the time xdotool takes comes on top.
unsigned long focusWindow(const std::string& name, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 100, pauseMs(100)) {
    std::string ids = commandOutput("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null");
    if (ids.empty()) continue;
    // With several matches, one id a line, stoul stops at the first line end and so takes the
    // first.
    unsigned long id = std::stoul(ids);
    xdotool("windowfocus --sync " + std::to_string(id));
    return id;
  }
  return 0;
}

bool viewPlace(const std::string& out, ViewPlace& place) {
  // The last report wins, since the view may have been moved or resized after an earlier one.
  size_t at = out.rfind("tessaloom-studio: view at ");
  return at != std::string::npos && std::sscanf(out.c_str() + at, "tessaloom-studio: view at %d,%d size %dx%d",
                                                &place.x, &place.y, &place.width, &place.height) == 4;
}

std::vector<int> viewPixels(const ViewPlace& place) {
  std::vector<int> grey;
  Display* display = XOpenDisplay(studioDisplay().display.c_str());
  if (!display) return grey;
  // The rectangle must lie wholly on the screen: otherwise the X server answers with an error, and
  // Xlib's default handler ends the process.
  XImage* image = XGetImage(display, DefaultRootWindow(display), place.x, place.y, unsigned(place.width),
                            unsigned(place.height), AllPlanes, ZPixmap);
  if (image) {
    for (int y = 0; y < place.height; ++y)
      for (int x = 0; x < place.width; ++x) {
        unsigned long v = XGetPixel(image, x, y);
        grey.push_back(int(((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF)) / 3);
      }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return grey;
}

// Counts pixels whose grey differs by more than 24. Only the common length is compared, so an
// empty capture gives 0.
size_t differingPixels(const std::vector<int>& a, const std::vector<int>& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += std::abs(a[i] - b[i]) > 24;
  return n;
}

void expectTheRender(const std::string& saver, unsigned time, const ViewPlace& place, const std::vector<int>& view) {
  std::string png = saver + ".rendered.png";
  // The render gets the view's own size, so that pixel i of one is pixel i of the other. The
  // saver's path goes between single quotes and must not contain one.
  ASSERT_EQ(std::system((binFolder + "/tessaloom-pack render '" + saver + "' --time " + std::to_string(time) + " --size " +
                         std::to_string(place.width) + "x" + std::to_string(place.height) + " -o '" + png +
                         "' >/dev/null").c_str()),
            0);
  std::vector<uint8_t> encoded = bytesOf(png);
  RgbaImage rendered;
  std::string reason;
  ASSERT_TRUE(decodeImage(encoded.data(), encoded.size(), rendered, reason)) << reason;
  ASSERT_EQ(rendered.pixels.size(), view.size() * 4);
  size_t off = 0;
  for (size_t i = 0; i < view.size(); ++i) {
    const uint8_t* p = &rendered.pixels[i * 4];
    off += std::abs((p[0] + p[1] + p[2]) / 3 - view[i]) > 8;
  }
  // Fewer than one pixel in 200 may be off by more than 8 grey levels: of 640 x 480 = 307200
  // pixels, at most 1535.
  EXPECT_LT(off, view.size() / 200) << off << " of " << view.size() << " pixels differ from the render";
}

void expectShaded(const std::vector<int>& grey) {
  ASSERT_FALSE(grey.empty());
  size_t lit = 0;
  // Bands of 16 grey levels, so that slight noise does not pass for shading: 21 and 31 share band
  // 1, 32 opens band 2.
  std::set<int> levels;
  for (int g : grey)
    if (g > 20) ++lit, levels.insert(g / 16);
  EXPECT_GT(lit, grey.size() / 50) << "the view shows next to nothing";
  EXPECT_LT(lit, grey.size() * 9 / 10) << "the view is filled";
  EXPECT_GE(levels.size(), 3u) << "the scene is not shaded";
}

fs::path writeBox(const fs::path& folder, const std::string& name) {
  GltfWriter scene;
  scene.node({{"mesh", scene.mesh(boxTriangles(1, 0.5f, 1))}});
  return scene.write(folder, name);
}

std::vector<uint8_t> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void StudioOnX::SetUp() {
  if (studioDisplay().display.empty()) SKIP_OR_FAIL_IN_CI("Xvfb could not be started");
  if (std::system("command -v xdotool >/dev/null") != 0) SKIP_OR_FAIL_IN_CI("xdotool is not installed");
  // Set only after the checks above; TearDown takes an empty folder to mean that there is nothing
  // to remove.
  folder = freshFolder("xstudio");
  setenv("DISPLAY", studioDisplay().display.c_str(), 1);  // for xdotool
  // Home, data and settings all lie in the test's folder, so the studio does not pick up the
  // user's own and TearDown removes what it leaves there.
  env = {{"DISPLAY", studioDisplay().display}, {"HOME", folder}, {"XDG_DATA_HOME", folder + "/data"},
         {"XDG_CONFIG_HOME", folder + "/config"}, {"GTK_A11Y", "none"}, {"NO_AT_BRIDGE", "1"},
         {"GSETTINGS_BACKEND", "memory"}};
}

void StudioOnX::TearDown() {
  if (!folder.empty()) fs::remove_all(folder);
}

// Counts over the whole output since the start, so to wait for one more report a caller passes the
// number already seen plus one.
bool StudioOnX::waitFor(PlayerProcess& studio, const std::string& part, int n, int timeoutMs) {
  auto count = [&] {
    std::string out = studio.out();
    int found = 0;
    for (size_t at = 0; (at = out.find(part, at)) != std::string::npos; at += part.size()) ++found;
    return found;
  };
  for (int waited = 0; waited < timeoutMs && studio.running(); waited += 50, pauseMs(50))
    if (count() >= n) return true;
  // Counted once more, for text that arrived during the last pause or just before the studio
  // exited.
  return count() >= n;
}

bool StudioOnX::waitForQuiet(PlayerProcess& studio, int quietMs, int timeoutMs) {
  std::string last = studio.out();
  for (int waited = 0, still = 0; waited < timeoutMs && studio.running(); waited += 50, pauseMs(50)) {
    std::string now = studio.out();
    // Any new output starts the count again, so the quiet must be unbroken. A studio that exits
    // first gives false.
    still = now == last ? still + 50 : 0;
    last = now;
    if (still >= quietMs) return true;
  }
  return false;
}
