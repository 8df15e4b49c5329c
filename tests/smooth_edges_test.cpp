// Smooth edges end to end: a white triangle packed from a small glTF, drawn
// by render and by the saver full screen on a real X server (read back from
// the screen). With the setting on, pixels between the two colours line the
// edges; with it off there are none.
#include "tests/support/ci.h"
#include "tests/support/files.h"
#include "tests/support/gltf_scene.h"
#include "tests/support/player_process.h"
#include "tests/support/xvfb_server.h"

#include "platform/platform.h"
#include "scene/package_stream.h"
#include "scene/texture.h"

// Before Xlib, whose macros would clash with GoogleTest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

XvfbServer& xvfb() {
  static XvfbServer server("320x240x24");
  return server;
}

std::string binary(const char* name) { return std::string(TESSALOOM_BINARY_DIR) + "/bin/" + name; }

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// An unlit white triangle with edges at odd slopes, seen by a camera in
// front of it over a black background; packed as a still saver that logs.
std::string packTriangle(const std::string& folder) {
  GltfBuffers buffers;
  std::string mesh = triangleMesh(buffers, {-1.2f, -0.9f, 0, 1.3f, -0.6f, 0, -0.3f, 1.1f, 0}, 0);
  std::string body =
      "\"extensionsUsed\":[\"KHR_materials_unlit\"],"
      "\"scenes\":[{\"nodes\":[0,1]}],"
      "\"nodes\":[{\"mesh\":0},{\"translation\":[0,0,3],\"camera\":0}],"
      "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"aspectRatio\":1.333,\"yfov\":0.9,\"znear\":0.1,"
      "\"zfar\":20}}],"
      "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,1]},"
      "\"extensions\":{\"KHR_materials_unlit\":{}}}],"
      "\"meshes\":[" +
      mesh + "]";
  std::string scene = folder + "/triangle.gltf";
  writeText(scene, gltf(body, buffers));
  std::string saver = folder + "/triangle";
  EXPECT_EQ(run("'" + binary("tessaloom-pack") + "' pack '" + scene + "' -o '" + saver +
                "' --name triangle --log --still --quiet"),
            0);
  return saver;
}

// Pixels of the triangle's colour (bright, taken at the picture's middle)
// and pixels strictly between it and the background's colour at the corner,
// in rows of 3 or 4 bytes (r, g, b first). No bright middle, no triangle.
struct Coverage {
  int inside = 0;
  int between = 0;
};

Coverage measure(const uint8_t* pixels, int width, int height, int stride) {
  auto at = [&](int x, int y) { return pixels + (size_t(y) * size_t(width) + size_t(x)) * size_t(stride); };
  const uint8_t* background = at(1, 1);
  const uint8_t* middle = at(width / 2, height / 2);
  Coverage coverage;
  if (middle[0] < 200) return coverage;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = at(x, y);
      bool same = true, within = true, apart = false;
      for (int c = 0; c < 3; ++c) {
        int low = std::min(background[c], middle[c]), high = std::max(background[c], middle[c]);
        same = same && p[c] == middle[c];
        within = within && p[c] >= low && p[c] <= high;
        apart = apart || (p[c] > low + 8 && p[c] < high - 8);
      }
      coverage.inside += same;
      coverage.between += within && apart;
    }
  return coverage;
}

class SmoothEdges : public ::testing::Test {
protected:
  void SetUp() override {
    folder = freshFolder("smooth");
    saver = packTriangle(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string folder, saver;
};

TEST(SoftwareRenderer, MesasThreeAndWindowsGdiGenericAreSoftware) {
  struct Case {
    const char* renderer;
    bool software;
  };
  for (Case c : {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Case{"Gallium 0.4 on softpipe", true},
                 Case{"Software Rasterizer", true}, Case{"Mesa DRI swrast", true}, Case{"GDI Generic", true},
                 Case{"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
                 Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false}, Case{"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
                 Case{"", false}}) {
    EXPECT_EQ(softwareRenderer(c.renderer), c.software) << c.renderer;
  }
  EXPECT_FALSE(softwareRenderer(nullptr));
}

TEST_F(SmoothEdges, RenderSmoothsUnlessToldNot) {
  for (bool smooth : {true, false}) {
    SCOPED_TRACE(smooth ? "smoothed" : "--no-smooth-edges");
    std::string png = folder + (smooth ? "/on.png" : "/off.png");
    ASSERT_EQ(run("'" + binary("tessaloom-pack") + "' render '" + saver + "' --time 0 --size 160x120 -o '" + png +
                  "'" + (smooth ? "" : " --no-smooth-edges")),
              0);
    std::string bytes = readFile(png);
    MemoryStream stream(bytes.data(), bytes.size());
    Image image;
    ASSERT_TRUE(image.decodePng(stream));
    Coverage coverage = measure(image.pixels.data(), int(image.width), int(image.height), 4);
    EXPECT_GT(coverage.inside, 2000) << "the triangle is not in view";
    if (smooth)
      EXPECT_GT(coverage.between, 100);
    else
      EXPECT_EQ(coverage.between, 0);
  }
}

// The root window's picture: the full-screen saver covers it.
std::vector<uint8_t> screen(Display* display, int* width, int* height) {
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  *width = attributes.width;
  *height = attributes.height;
  XImage* image = XGetImage(display, root, 0, 0, unsigned(*width), unsigned(*height), AllPlanes, ZPixmap);
  std::vector<uint8_t> rgb;
  if (!image) return rgb;
  for (int y = 0; y < *height; ++y)
    for (int x = 0; x < *width; ++x) {
      unsigned long value = XGetPixel(image, x, y);
      rgb.insert(rgb.end(), {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
    }
  XDestroyImage(image);
  return rgb;
}

TEST_F(SmoothEdges, TheSaverSmoothsOnTheScreenAsTheSettingSays) {
  if (xvfb().display.empty()) SKIP_OR_FAIL_IN_CI("Xvfb could not be started");
  Display* display = XOpenDisplay(xvfb().display.c_str());
  ASSERT_NE(display, nullptr);
  std::string config = folder + "/config";
  std::filesystem::create_directories(config + "/tessaloom");
  std::map<std::string, std::string> env = {{"DISPLAY", xvfb().display},
                                            {"SDL_VIDEODRIVER", "x11"},
                                            {"XSCREENSAVER_WINDOW", ""},
                                            {"XDG_CONFIG_HOME", config}};
  struct Case {
    const char* file;  // the settings file's line; null: the first run's defaults
    bool smoothed;
    const char* logged;
  };
  // Xvfb's renderer is llvmpipe: automatic leaves the samples out, and the
  // window made ahead of time has none; a forced on makes it again with
  // them.
  for (Case c : {Case{nullptr, false, "Smooth edges automatic: off, software renderer \"llvmpipe"},
                 Case{"smoothEdges=1\n", true, ", 4 samples\r\n"},
                 Case{"smoothEdges=0\n", false, ", 0 samples\r\n"}}) {
    SCOPED_TRACE(c.file ? c.file : "first run");
    if (c.file) std::ofstream(config + "/tessaloom/triangle.conf") << c.file;
    PlayerProcess player(saver, {"/s"}, folder, env);
    ASSERT_TRUE(player.waitForLines("ScreenSaver::run()", 1, 30000)) << player.out() << player.err();
    // The frame reaches the screen after its swap: look until the triangle
    // shows.
    Coverage coverage;
    int width = 0, height = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
      std::vector<uint8_t> rgb = screen(display, &width, &height);
      if (!rgb.empty()) coverage = measure(rgb.data(), width, height, 3);
      if (coverage.inside > 5000) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GT(coverage.inside, 5000) << "the triangle never showed";
    std::string out = player.out();
    if (c.smoothed)
      EXPECT_GT(coverage.between, 100);
    else
      EXPECT_EQ(coverage.between, 0);
    EXPECT_NE(out.find(c.logged), std::string::npos) << out;
    player.signal(SIGTERM);
    ASSERT_TRUE(player.waitExit(20000));
    EXPECT_EQ(player.exitCode, -SIGTERM) << player.err();
  }
  XCloseDisplay(display);
}

}  // namespace
