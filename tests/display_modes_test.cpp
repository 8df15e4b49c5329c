// The display-mode list and its labels, and what the full-screen begin does
// with the chosen mode.
#include "scene/scene.h"
#include "shell/screensaver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// displayModeList drops the entries of 4, 8 and 15 bits and keeps those of 16, 24 and 32, so eight
// modes become five. Neither sorting nor merging is allowed: the 75 Hz mode given twice must come
// out twice, first and last.
TEST(DisplayModes, LabelsAndDepthFilterKeepOrderAndDuplicates) {
  // The braces give depth, width, height and refresh rate. A rate of 0 leaves the "hz" part off
  // the label, as in "640x480 16 Bit Colour".
  const std::vector<DevMode> system = {
      {32, 1024, 768, 75}, {8, 1024, 768, 75}, {16, 640, 480, 0}, {32, 1024, 768, 60},
      {24, 800, 600, 0},   {32, 1024, 768, 75}, {15, 640, 480, 0}, {4, 320, 200, 0},
  };
  std::vector<DisplayMode> list = displayModeList(system);
  std::vector<std::string> labels;
  for (const DisplayMode& mode : list) labels.push_back(mode.text);
  EXPECT_EQ(labels, (std::vector<std::string>{"1024x768 32 Bit Colour 75hz", "640x480 16 Bit Colour",
                                              "1024x768 32 Bit Colour 60hz", "800x600 24 Bit Colour",
                                              "1024x768 32 Bit Colour 75hz"}));
  // Index 2 is the fourth entry of the input, since the 8-bit one before it is gone: the numbers
  // must move along with their label.
  EXPECT_EQ(list[2].refreshRate, 60u);
  EXPECT_EQ(list[2].bitDepth, 32u);
  EXPECT_EQ(list[2].width, 1024u);
  EXPECT_EQ(list[2].height, 768u);
  EXPECT_TRUE(displayModeList({}).empty());
}

TEST(DisplayModes, ConstructorListsTheDisplaysModesAndCurrentOneIsLabelled) {
  ScreenSaver saver;
  ASSERT_FALSE(saver.displayModes.empty());
  DevMode now = currentDisplayMode();
  DisplayMode current = ScreenSaver::currentDisplayMode();
  EXPECT_EQ(current.width, now.width);
  // The expected label is built from the mode just read, so the test holds on whatever display it
  // runs on.
  EXPECT_EQ(current.text, displayModeLabel(now.width, now.height, now.bitsPerPixel, now.refreshRate));
}

// Runs each test inside a folder of its own, because the log is opened by a bare file name and so
// lands in the working directory.
class ChosenMode : public ::testing::Test {
protected:
  void SetUp() override {
    // xscreensaver passes the window to draw in through this variable; an inherited value must not
    // steer these runs.
    unsetenv("XSCREENSAVER_WINDOW");
    previous = std::filesystem::current_path();
    // The process id keeps test processes running side by side out of each other's logs.
    folder = std::filesystem::temp_directory_path() / ("tessaloom-modes-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    // Leave the folder before deleting it, or the process would be left in a directory that no
    // longer exists.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
  }
  // Runs a full-screen begin with the chosen mode; returns the log and the
  // window's size.
  std::string run(uint32_t width, uint32_t height, uint32_t bitDepth, uint32_t refreshRate, Rect* client) {
    ScreenSaver saver;
    saver.loggingEnabled = 1;
    saver.width = width;
    saver.height = height;
    saver.bitDepth = bitDepth;
    saver.refreshRate = refreshRate;
    // ASSERT_TRUE returns without a value, so it can't be used in a function that returns a
    // string.
    EXPECT_TRUE(saver.begin(DESKTOP_WINDOW));
    // Measured between begin and end, while the window is open in the chosen mode.
    GetClientRect(saver.window, client);
    saver.end();
    // Read after end, so that its lines are included, and in binary, as the expected lines finish
    // in \r\n.
    std::ifstream in("ScreenSaver.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path previous;
  std::filesystem::path folder;
};

// Four zeros stand for the desktop's own mode: no change is logged, yet the reset line is.
TEST_F(ChosenMode, DesktopChoiceLeavesTheDisplayButStillRestores) {
  DevMode desktop = currentDisplayMode();
  Rect client;
  std::string log = run(0, 0, 0, 0, &client);
  EXPECT_EQ(log.find("Changing display mode"), std::string::npos);
  EXPECT_NE(log.find("\t\tResetting display\r\n"), std::string::npos);
  // A client rectangle starts at 0,0, so right and bottom are the width and height.
  EXPECT_EQ(uint32_t(client.right), desktop.width);
  EXPECT_EQ(uint32_t(client.bottom), desktop.height);
}

// A size the display lacks, and a listed size at a depth no mode has (0,
// as settings written by hand give it): the log says the display stays.
TEST_F(ChosenMode, RefusedModeOpensAtTheDesktopSize) {
  DevMode desktop = currentDisplayMode();
  char stays[96];
  std::snprintf(stays, sizeof stays, "\tThe display offers no such mode: it stays at %ux%ux%u at %uHz\r\n",
                desktop.width, desktop.height, desktop.bitsPerPixel, desktop.refreshRate);
  for (DevMode chosen : {DevMode{32, 123, 45, 0}, DevMode{0, desktop.width, desktop.height, desktop.refreshRate}}) {
    SCOPED_TRACE(std::to_string(chosen.width) + "x" + std::to_string(chosen.height) + "x" +
                 std::to_string(chosen.bitsPerPixel));
    Rect client;
    std::string log = run(chosen.width, chosen.height, chosen.bitsPerPixel, chosen.refreshRate, &client);
    char changing[96];
    std::snprintf(changing, sizeof changing, "\tChanging display mode to %ux%ux%u at %uHz\r\n", chosen.width,
                  chosen.height, chosen.bitsPerPixel, chosen.refreshRate);
    // Joining the two texts also checks that the refusal directly follows the attempt, such as
    // "123x45x32 at 0Hz".
    EXPECT_NE(log.find(std::string(changing) + stays), std::string::npos) << log;
    EXPECT_EQ(uint32_t(client.right), desktop.width);
    EXPECT_EQ(uint32_t(client.bottom), desktop.height);
    EXPECT_EQ(currentDisplayMode().width, desktop.width);
  }
}

TEST_F(ChosenMode, ListedModeIsPutInForceAndRestored) {
  DevMode desktop = currentDisplayMode();
  DevMode listed;
  // Mode 0 is the first one the display lists; without it, listed would hold nothing to run with.
  ASSERT_TRUE(EnumDisplaySettings(0, &listed));
  Rect client;
  std::string log = run(listed.width, listed.height, listed.bitsPerPixel, listed.refreshRate, &client);
  EXPECT_EQ(log.find("offers no such mode"), std::string::npos) << log;
  EXPECT_EQ(uint32_t(client.right), listed.width);
  EXPECT_EQ(uint32_t(client.bottom), listed.height);
  // By now run has called end, so the desktop's mode must be back.
  EXPECT_EQ(currentDisplayMode().width, desktop.width);
  EXPECT_EQ(currentDisplayMode().height, desktop.height);
}

}  // namespace
