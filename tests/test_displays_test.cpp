// The display servers the windowed tests run on: Xorg's dummy driver with
// several monitors and real modes, headless sway with several outputs. A
// failure here says the machine lacks what those tests need, before they
// fail for reasons that look like the player's.
#include "tests/support/process_list.h"
#include "tests/support/sway_session.h"
#include "tests/support/xorg_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(TestDisplays, XorgDummyHasAMonitorPerOutputAndSwitchesModes) {
  XorgServer server({{"1920x1080", 0, 0, {"1280x720"}}, {"1280x1024", 1920, 0, {}}});
  ASSERT_FALSE(server.display.empty());
  std::string xrandr = "DISPLAY=" + server.display + " xrandr";
  std::string monitors = commandOutput(xrandr + " --listmonitors");
  EXPECT_NE(monitors.find("Monitors: 2"), std::string::npos) << monitors;
  EXPECT_NE(monitors.find("DUMMY0 1920/"), std::string::npos) << monitors;
  EXPECT_NE(monitors.find("DUMMY1 1280/"), std::string::npos) << monitors;
  EXPECT_NE(monitors.find("+1920+0"), std::string::npos) << monitors;

  commandOutput(xrandr + " --output DUMMY0 --mode 1280x720");
  monitors = commandOutput(xrandr + " --listmonitors");
  EXPECT_NE(monitors.find("DUMMY0 1280/"), std::string::npos) << monitors;
}

TEST(TestDisplays, HeadlessSwayHasEachOutputAtItsScale) {
  SwaySession sway(2, {"output HEADLESS-2 scale 2"});
  ASSERT_FALSE(sway.waylandDisplay.empty());
  std::string outputs = commandOutput("SWAYSOCK=" + sway.swaysock + " swaymsg -r -t get_outputs");
  EXPECT_NE(outputs.find("\"HEADLESS-1\""), std::string::npos) << outputs;
  EXPECT_NE(outputs.find("\"HEADLESS-2\""), std::string::npos) << outputs;
  EXPECT_NE(outputs.find("\"scale\": 2.0"), std::string::npos) << outputs;
}

}  // namespace
