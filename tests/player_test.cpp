// The real player with a package appended, run headless with each switch:
// frames until SIGTERM, and a clear refusal for every input it cannot use.
#include "tests/support/fixtures.h"
#include "tests/support/player_process.h"
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

const std::map<std::string, std::string> headless = {
    {"SDL_VIDEODRIVER", "offscreen"}, {"XSCREENSAVER_WINDOW", ""}, {"TESSALOOM_SIZE", "320x240"}};

// A timeline that moves, so frames keep coming: a still one is drawn once.
std::vector<uint8_t> movingPackage(uint8_t loggingEnabled) {
  Scene built = smallScene();
  PackageContents contents;
  contents.scene = &built;
  contents.saver.loggingEnabled = loggingEnabled;
  contents.saver.framesPerSecond = 20;
  contents.saver.frameCount = 40;
  return compressPackage(writePayload(contents));
}

// Error lines are one line on standard error, naming the program.
void expectOneErrorLine(const PlayerProcess& player, const std::string& part) {
  std::string err = player.err();
  EXPECT_EQ(err.rfind("tessaloom: ", 0), 0u) << err;
  EXPECT_NE(err.find(part), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

class Player : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(playerPath())) << "build the tessaloom target first: " << playerPath();
    folder = freshFolder("player");
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string folder;
};

TEST_F(Player, FullScreenDrawsFramesAndEndsCleanlyOnSigterm) {
  std::string saver = writeSaverTo(folder, "saver", movingPackage(1));
  for (int signalNumber : {SIGTERM, SIGINT}) {
    PlayerProcess player(saver, {"/s"}, folder, headless);
    ASSERT_TRUE(player.waitForLines("ScreenSaver::run()", 3, 30000)) << player.out() << player.err();
    player.signal(signalNumber);
    ASSERT_TRUE(player.waitExit(20000));
    // In order first, then ended by the signal, as a daemon expects.
    EXPECT_EQ(player.exitCode, -signalNumber) << player.err();
    std::string log = readFile(folder + "/ScreenSaver.log");
    EXPECT_EQ(log.rfind("ScreenSaver::begin(parentWindowHandle:3758096384)\r\n", 0), 0u);
    for (const char* line : {"\tScreenSaver::initialise()\r\n", "ScreenSaver::windowHandler(WM_CLOSE)\r\n",
                             "\t\tResetting display\r\n", "\t\tOpenGL context destroyed\r\n"})
      EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.substr(log.size() - 20), "ScreenSaver::end()\r\n");
    EXPECT_EQ(log.find("Screensaver interrupted"), std::string::npos);  // a signal is a close, not input
  }
}

// A daemon may send SIGTERM before the player's main has run: the request is
// kept and closes the saver in order once its window is open.
TEST_F(Player, SigtermWhileTheLibrariesLoadClosesTheSaverInOrder) {
  std::string saver = writeSaverTo(folder, "saver", movingPackage(1));
  std::map<std::string, std::string> env = headless;
  env["LD_PRELOAD"] = std::string(TESSALOOM_BINARY_DIR) + "/tests/libraise_sigterm.so";
  PlayerProcess player(saver, {"/s"}, folder, env);
  ASSERT_TRUE(player.waitExit(30000));
  EXPECT_EQ(player.exitCode, -SIGTERM) << player.err();
  std::string log = readFile(folder + "/ScreenSaver.log");
  EXPECT_NE(log.find("ScreenSaver::windowHandler(WM_CLOSE)\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - 20), "ScreenSaver::end()\r\n");
}

// A signal while start-up is stuck before any window (here SDL's video start
// takes a minute) ends the saver at once: the daemon that sent it waits.
TEST_F(Player, SigtermWhileStartUpWaitsEndsTheSaverPromptly) {
  std::string saver = writeSaverTo(folder, "saver", movingPackage(1));
  std::map<std::string, std::string> env = headless;
  env["LD_PRELOAD"] = std::string(TESSALOOM_BINARY_DIR) + "/tests/libslow_video_start.so";
  env["TESSALOOM_TEST_MARK"] = folder + "/in-video-start";
  PlayerProcess player(saver, {"/s"}, folder, env);
  for (int wait = 0; wait < 3000 && !std::filesystem::exists(folder + "/in-video-start"); ++wait) usleep(10000);
  ASSERT_TRUE(std::filesystem::exists(folder + "/in-video-start")) << player.err();
  player.signal(SIGTERM);
  // Well short of the minute start-up would still take.
  ASSERT_TRUE(player.waitExit(15000)) << "the saver waited for its start-up to finish";
  EXPECT_EQ(player.exitCode, -SIGTERM) << player.err();
}

TEST_F(Player, TestSwitchRunsLikeTheSaverAndNoFileWithoutLogging) {
  std::string saver = writeSaverTo(folder, "saver", movingPackage(0));
  PlayerProcess player(saver, {"/t"}, folder, headless);
  ASSERT_TRUE(player.waitForLines("ScreenSaver::run()", 2, 30000)) << player.err();
  player.signal(SIGTERM);
  ASSERT_TRUE(player.waitExit(20000));
  EXPECT_EQ(player.exitCode, -SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(folder + "/ScreenSaver.log"));
  EXPECT_EQ(player.countLines("ScreenSaver::end()"), 1);
}

// Standard output that is no terminal gets no log lines unless asked for: a
// daemon's log would otherwise take a line per frame. The file is unchanged.
TEST_F(Player, NoLogOnStandardOutputUnlessAsked) {
  std::string saver = writeSaverTo(folder, "saver", movingPackage(1));
  std::map<std::string, std::string> env = headless;
  env["TESSALOOM_LOG_STDOUT"] = "";
  PlayerProcess player(saver, {"/s"}, folder, env);
  std::string log;
  for (int wait = 0; wait < 3000 && log.find("ScreenSaver::run()") == std::string::npos; ++wait) {
    usleep(10000);
    log = readFile(folder + "/ScreenSaver.log");
  }
  ASSERT_NE(log.find("ScreenSaver::run()"), std::string::npos) << player.err();
  player.signal(SIGTERM);
  ASSERT_TRUE(player.waitExit(20000));
  EXPECT_EQ(player.exitCode, -SIGTERM) << player.err();
  EXPECT_EQ(player.out(), "");
  log = readFile(folder + "/ScreenSaver.log");
  EXPECT_EQ(log.substr(log.size() - 20), "ScreenSaver::end()\r\n");
}

// An error thrown from a frame ends the run as an ordinary end does (window
// closed, display restored, log ended) before the error is reported; the
// sanitizer build sees any use of the freed mode object on the way.
TEST_F(Player, AnErrorInTheRunLoopEndsTheSaverInOrderBeforeItIsReported) {
  std::string saver = folder + "/faulty";
  writeSaver(std::string(TESSALOOM_BINARY_DIR) + "/tests/tessaloom-fault", movingPackage(1), saver);
  std::map<std::string, std::string> env = headless;
  env["TESSALOOM_FAULT"] = "run";
  PlayerProcess player(saver, {"/s"}, folder, env);
  ASSERT_TRUE(player.waitExit(30000));
  EXPECT_EQ(player.exitCode, ExitError) << player.err();
  expectOneErrorLine(player, "fault injected in frame 3");

  std::string log = readFile(folder + "/ScreenSaver.log");
  size_t error = log.find("Ending after an error: fault injected in frame 3\r\n");
  ASSERT_NE(error, std::string::npos) << log;
  size_t previous = error;
  // end closes the window, which is still open.
  for (const char* line : {"\nScreenSaver::end()\r\n", "ScreenSaver::windowHandler(WM_CLOSE)\r\n",
                           "Resetting display\r\n", "OpenGL context destroyed\r\n"}) {
    size_t at = log.find(line, previous);
    ASSERT_NE(at, std::string::npos) << line << log;
    previous = at;
  }
  EXPECT_EQ(log.find("ScreenSaver::run()", previous), std::string::npos) << log;
  // Reported only once the saver has ended.
  std::string out = player.out();
  EXPECT_LT(out.rfind("ScreenSaver::end()"), out.rfind("fault injected in frame 3\r\n")) << out;
}

TEST_F(Player, PasswordSwitchExitsAtOnceWithoutReading) {
  // The bare player holds no package: reading it would fail.
  for (const char* args : {"/a", "-A 1234", "/a 99999999999"}) {
    PlayerProcess player(playerPath(), {args}, folder, headless);
    ASSERT_TRUE(player.waitExit(10000));
    EXPECT_EQ(player.exitCode, 0) << args;
    EXPECT_EQ(player.out(), "") << args;
    EXPECT_EQ(player.err(), "") << args;
  }
}

TEST_F(Player, RefusalsAreOneLineAndNonZero) {
  std::vector<uint8_t> good = smallPackage();
  std::vector<uint8_t> damaged = good;
  damaged[damaged.size() / 2] ^= 0x55;
  damaged[damaged.size() / 2 + 1] ^= 0x55;
  std::vector<uint8_t> truncated(good.begin() + good.size() / 2, good.end());

  ByteWriter unknownMode;
  Scene built = smallScene();
  writeScene(unknownMode, built);
  unknownMode.value(uint32_t(7));
  writeSaverRecord(unknownMode, SaverRecord{});

  struct Case {
    std::string program;
    std::vector<std::string> args;
    int exitCode;
    std::string part;
  };
  const Case cases[] = {
      {playerPath(), {"/s"}, 1, "no readable scene package"},
      {writeSaverTo(folder, "damaged", damaged), {"/s"}, 1, "no readable scene package"},
      {writeSaverTo(folder, "truncated", truncated), {"/p", "5"}, 1, "no readable scene package"},
      {writeSaverTo(folder, "mode7", compressPackage(unknownMode.bytes)), {"/s"}, 1, "presentation mode 7"},
      {writeSaverTo(folder, "saver", good), {"/p", "4294967296"}, 2, "does not fit in 32 bits"},
      {writeSaverTo(folder, "saver", good), {"/p", "12345"}, 2, "window 12345"},
      {writeSaverTo(folder, "saver", good), {"/c", "12345"}, 2, "window 12345"},
  };
  for (const Case& c : cases) {
    PlayerProcess player(c.program, c.args, folder, headless);
    ASSERT_TRUE(player.waitExit(30000)) << c.part;
    EXPECT_EQ(player.exitCode, c.exitCode) << c.part << "\n" << player.err();
    expectOneErrorLine(player, c.part);
    EXPECT_FALSE(std::filesystem::exists(folder + "/ScreenSaver.log"));
  }
}

}  // namespace
