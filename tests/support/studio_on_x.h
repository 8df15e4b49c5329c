// The studio on a private X server, driven as a user would with xdotool
// and watched through the lines it prints on standard output: the fixture
// and helpers its window tests share.
#pragma once

#include "tests/support/player_process.h"
#include "tests/support/process_list.h"
#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The test program's X server, started on first use.
XvfbServer& studioDisplay();
// This build's bin/ folder, where the studio, the tool and the player are.
extern const std::string binFolder;

void xdotool(const std::string& args);
void pauseMs(int ms);
// The window named so, once it shows; 0 after the timeout. Without a window
// manager nothing takes the keyboard: the window is given it.
unsigned long focusWindow(const std::string& name, int timeoutMs = 30000);

// Where the studio said its view's frame lies in its window (at 0,0 on a
// server without a window manager): the last such line of out.
struct ViewPlace {
  int x = 0, y = 0, width = 0, height = 0;
};
bool viewPlace(const std::string& out, ViewPlace& place);
// The view's pixels as grey levels, one per pixel, rows top first.
std::vector<int> viewPixels(const ViewPlace& place);
// How many pixels of two pictures differ by more than a little.
size_t differingPixels(const std::vector<int>& a, const std::vector<int>& b);
// The saver drawn headless by `tessaloom-pack render` at the time, at the
// view's size, is the view within a small tolerance: the studio's picture
// is the saver's.
void expectTheRender(const std::string& saver, unsigned time, const ViewPlace& place, const std::vector<int>& view);
// A box lit from one side shows its faces in different greys: shaded, not
// a flat silhouette, and not the black background alone.
void expectShaded(const std::vector<int>& grey);

// A box twice as wide and deep as it is high, as folder/NAME.gltf.
std::filesystem::path writeBox(const std::filesystem::path& folder, const std::string& name);
std::vector<uint8_t> bytesOf(const std::string& path);

class StudioOnX : public ::testing::Test {
protected:
  void SetUp() override;  // skips (fails in CI) without Xvfb or xdotool
  void TearDown() override;

  // Waits until standard output holds part n times, while the studio runs.
  bool waitFor(PlayerProcess& studio, const std::string& part, int n = 1, int timeoutMs = 60000);
  // Waits until standard output has stayed the same for quietMs.
  bool waitForQuiet(PlayerProcess& studio, int quietMs = 1000, int timeoutMs = 60000);

  std::string folder;  // the test's own, its HOME
  std::map<std::string, std::string> env;  // for the studio: the display, HOME, no desktop services
};
