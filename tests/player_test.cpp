// The real player with a package appended, run headless with each switch:
// frames until SIGTERM, and a clear refusal for every input it cannot use.
#include "tests/support/fixtures.h"
#include "tests/support/player_process.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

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
    EXPECT_EQ(player.exitCode, 0) << player.err();
    std::string log = readFile(folder + "/ScreenSaver.log");
    EXPECT_EQ(log.rfind("ScreenSaver::begin(parentWindowHandle:3758096384)\r\n", 0), 0u);
    for (const char* line : {"\tScreenSaver::initialise()\r\n", "ScreenSaver::windowHandler(WM_CLOSE)\r\n",
                             "\t\tResetting display\r\n", "\t\tOpenGL context destroyed\r\n"})
      EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.substr(log.size() - 20), "ScreenSaver::end()\r\n");
    EXPECT_EQ(log.find("Screensaver interrupted"), std::string::npos);  // a signal is a close, not input
  }
}

TEST_F(Player, TestSwitchRunsLikeTheSaverAndNoFileWithoutLogging) {
  std::string saver = writeSaverTo(folder, "saver", movingPackage(0));
  PlayerProcess player(saver, {"/t"}, folder, headless);
  ASSERT_TRUE(player.waitForLines("ScreenSaver::run()", 2, 30000)) << player.err();
  player.signal(SIGTERM);
  ASSERT_TRUE(player.waitExit(20000));
  EXPECT_EQ(player.exitCode, 0);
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
  EXPECT_EQ(player.exitCode, 0) << player.err();
  EXPECT_EQ(player.out(), "");
  log = readFile(folder + "/ScreenSaver.log");
  EXPECT_EQ(log.substr(log.size() - 20), "ScreenSaver::end()\r\n");
}

// The scheduling policy of a process, from /proc: 5 is SCHED_IDLE.
int schedulingPolicy(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return -1;
  std::istringstream fields(stat.substr(at + 2));
  std::string field;
  for (int index = 3; index <= 41 && fields >> field; ++index)
    if (index == 41) return std::stoi(field);
  return -1;
}

// A daemon may end a saver the moment it has started it. Here the player
// shares one core with a busy process, so once it drops to idle priority it
// barely runs: a signal then must find its handlers in place, and the saver
// closes in order (exit 0) once the core is free again, not die of it.
TEST_F(Player, SignalRightAfterTheDropToIdlePriorityClosesInOrder) {
  std::string saver = writeSaverTo(folder, "saver", smallPackage());
  // The player must start at normal priority, as a daemon starts it, also
  // when the tests themselves run at idle priority.
  int policyBefore = sched_getscheduler(0);
  sched_param paramBefore{};
  sched_getparam(0, &paramBefore);
  sched_param normal{};
  if (sched_setscheduler(0, SCHED_OTHER, &normal) != 0) GTEST_SKIP() << "cannot leave idle priority here";
  cpu_set_t before, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the children inherit it
  struct BusyProcess {
    ~BusyProcess() { end(); }
    void end() {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
      pid = -1;
    }
    pid_t pid = fork();
  } busy;
  if (busy.pid == 0)
    for (;;) {
    }
  PlayerProcess player(saver, {"/s"}, folder, headless);
  sched_setaffinity(0, sizeof before, &before);
  sched_setscheduler(0, policyBefore, &paramBefore);
  int policy = -1;
  for (int wait = 0; wait < 60000 && policy != SCHED_IDLE && player.running(); ++wait) {
    policy = schedulingPolicy(player.pid);
    if (policy != SCHED_IDLE) usleep(1000);
  }
  player.signal(SIGTERM);
  busy.end();
  ASSERT_EQ(policy, SCHED_IDLE) << player.err();
  ASSERT_TRUE(player.waitExit(60000));
  EXPECT_EQ(player.exitCode, 0) << player.err();
  EXPECT_EQ(player.countLines("ScreenSaver::end()"), 1) << player.out();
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
