// The studio on a private X server, driven as a user would with xdotool
// and watched through the lines it prints: the fixture and helpers its
// suites share.
#pragma once

#include "tests/support/player_process.h"
#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// One Xvfb for the test program, started when first asked for.
XvfbServer& xvfb();
// The build's bin/ folder, with the studio and the tool.
extern const std::string bin;

// A shell command's standard output.
std::string run(const std::string& command);
void xdotool(const std::string& args);
void pause(int ms);

// The window named so, once it shows; 0 after the timeout. Without a window
// manager nothing takes the keyboard: the window is given it.
unsigned long focusWindow(const std::string& name, int timeoutMs = 30000);

// Where the studio said its view's frame lies in its window (at 0,0 on a
// server without a window manager).
struct ViewPlace {
  int x = 0, y = 0, width = 0, height = 0;
};
// The last place the studio's output gave; false when it gave none.
bool viewPlace(const std::string& out, ViewPlace& place);
// The view's pixels as grey levels, one per pixel, rows top first.
std::vector<int> viewPixels(const ViewPlace& place);
// A box lit from one side shows its faces in different greys: shaded, not
// a flat silhouette, and not the black background alone.
void expectShaded(const std::vector<int>& grey);

// The saver drawn headless by `tessaloom-pack render` at the time, at the
// view's size, is the view within a small tolerance: the studio's picture
// is the saver's.
void expectTheRender(const std::string& saver, unsigned time, const ViewPlace& place, const std::vector<int>& view);

// A glTF box, folder/name.gltf.
std::filesystem::path writeBox(const std::filesystem::path& folder, const std::string& name);
std::vector<uint8_t> bytesOf(const std::string& path);

class StudioOnX : public ::testing::Test {
protected:
  // A fresh folder for the test, which is also the studio's home and holds
  // its XDG data (the recently used files) and configuration.
  void SetUp() override;
  void TearDown() override;

  // Waits until standard output holds part n times, while the studio runs.
  bool waitFor(PlayerProcess& studio, const std::string& part, int n = 1, int timeoutMs = 60000);
  // Waits until standard output has stood still for quietMs.
  bool waitForQuiet(PlayerProcess& studio, int quietMs = 1000, int timeoutMs = 60000);

  std::string folder;
  std::map<std::string, std::string> env;
};
