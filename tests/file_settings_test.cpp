// The settings store as files, where there is no registry: the file's form,
// names that try to leave the folder, damaged files, and saves killed
// half-way. settings_store_test.cpp checks the rules every backend keeps.
#include "modes/dynamics_mode.h"
#include "modes/logo_mode.h"
#include "modes/scene_mode.h"
#include "modes/settings_store.h"
#include "platform/linux/file_settings.h"
#include "tests/support/player_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

class FileSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    home = freshFolder("settings");
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv("TESSALOOM_LOG_STDOUT", "1", 1);  // the log lines are read from standard output
    folder = home + "/tessaloom";
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("TESSALOOM_LOG_STDOUT");
  }

  std::string file(const std::string& saverName = "MyScreenSaver") {
    return folder + "/" + settingsFileName(saverName);
  }
  void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(folder);
    std::ofstream(path, std::ios::binary) << text;
  }
  std::set<std::string> folderEntries() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  std::string home;
  std::string folder;
};

TEST_F(FileSettingsTest, FirstRunStoresExactlyTheModesDefaults) {
  ScreenSaver_Scene sceneMode;
  sceneMode.camera = 2;
  sceneMode.saverName = "scene";
  sceneMode.loadSettings();
  EXPECT_EQ(readFile(file("scene")), "refreshRate=0\nbitDepth=0\nheight=0\nwidth=0\ncamera=2\nmonitorLayout=0\nsmoothEdges=2\n");

  ScreenSaver_Dynamics dynamics;
  dynamics.saverName = "dynamics";
  dynamics.objects = 0.25f;
  dynamics.speed = 0.5f;
  dynamics.size = 0.3337f;
  dynamics.type = 1;
  dynamics.loadSettings();
  EXPECT_EQ(readFile(file("dynamics")),
            "refreshRate=0\nbitDepth=0\nheight=0\nwidth=0\nobjects=250\nspeed=500\nsize=333\ntype=1\nmonitorLayout=0\nsmoothEdges=2\n");
  // The first run keeps the package's values in memory, unrounded.
  EXPECT_EQ(dynamics.size, 0.3337f);

  ScreenSaver_Logo logo;
  logo.saverName = "logo";
  logo.rotation = 0.1f;
  logo.speed = 1.0f;
  logo.size = 0.0f;
  logo.loadSettings();
  EXPECT_EQ(readFile(file("logo")), "refreshRate=0\nbitDepth=0\nheight=0\nwidth=0\nrotation=100\nspeed=1000\nsize=0\nmonitorLayout=0\nsmoothEdges=2\n");
}

TEST_F(FileSettingsTest, AFileOfAnotherModeGivesItsDisplayValuesOnly) {
  std::string text = "refreshRate=75\nbitDepth=32\nheight=768\nwidth=1024\ncamera=3\n";
  writeText(file(), text);
  ScreenSaver_Dynamics dynamics;
  dynamics.objects = 0.75f;
  dynamics.speed = 0.2f;
  dynamics.size = 0.1f;
  dynamics.type = 0;
  dynamics.loadSettings();
  EXPECT_EQ(dynamics.refreshRate, 75u);
  EXPECT_EQ(dynamics.bitDepth, 32u);
  EXPECT_EQ(dynamics.height, 768u);
  EXPECT_EQ(dynamics.width, 1024u);
  EXPECT_EQ(dynamics.objects, 0.75f);
  EXPECT_EQ(dynamics.speed, 0.2f);
  EXPECT_EQ(dynamics.size, 0.1f);
  EXPECT_EQ(dynamics.type, 0u);
  // Reading writes nothing.
  EXPECT_EQ(readFile(file()), text);

  // Saving keeps the other mode's value and adds this mode's own.
  dynamics.saveSettings();
  EXPECT_EQ(readFile(file()), text + "objects=750\nspeed=200\nsize=100\ntype=0\nmonitorLayout=0\nsmoothEdges=2\n");
}

TEST_F(FileSettingsTest, SliderValuesRoundTripAsThousandths) {
  ScreenSaver_Logo logo;
  logo.speed = 0.5f;
  logo.size = 0.3337f;
  logo.rotation = 0.0f;
  logo.saveSettings();
  ScreenSaver_Logo again;
  again.loadSettings();
  EXPECT_EQ(again.speed, 0.5f);
  EXPECT_EQ(again.size, 0.333f);
  EXPECT_EQ(again.rotation, 0.0f);

  // A type the dialog never writes is kept as it is.
  writeText(file(), "type=7\n");
  ScreenSaver_Dynamics dynamics;
  dynamics.loadSettings();
  EXPECT_EQ(dynamics.type, 7u);
}

TEST_F(FileSettingsTest, SaverNamesNeverLeaveTheFolder) {
  const std::vector<std::string> names = {"",           "a/b",         "..",   ".",         "../../escape",
                                          ".hidden",    std::string("nul\0in", 6), "tab\there", "new\nline",
                                          "per%cent",   "MyScreenSaver", std::string(300, '/'), std::string(300, 'x')};
  std::set<std::string> files;
  for (const std::string& name : names) {
    std::string fileName = settingsFileName(name);
    SCOPED_TRACE(fileName);
    EXPECT_EQ(fileName.find('/'), std::string::npos);
    EXPECT_NE(fileName[0], '.');
    EXPECT_LE(fileName.size(), 255u);
    for (char c : fileName) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    files.insert(fileName);

    ScreenSaver_Scene mode;
    mode.saverName = name;
    mode.camera = 4;
    mode.loadSettings();
  }
  // Every name has a file of its own, and all of them are in the folder.
  EXPECT_EQ(files.size(), names.size());
  EXPECT_EQ(folderEntries(), files);
  EXPECT_EQ(settingsFileName(""), "(default).conf");
  EXPECT_EQ(settingsFileName(".."), "%2E..conf");
  EXPECT_EQ(settingsFileName("a/b"), "a%2Fb.conf");
  EXPECT_FALSE(fs::exists(home + "/escape.conf"));
}

// A hand edit that leaves the last line without its newline loses nothing.
TEST_F(FileSettingsTest, ALastLineWithoutItsNewlineIsRead) {
  writeText(file(), "speed=500\ntype=1\nwidth=64");
  ScreenSaver_Dynamics mode;
  testing::internal::CaptureStdout();
  mode.loadSettings();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(mode.type, 1u);
  EXPECT_EQ(mode.width, 64u);
  EXPECT_EQ(mode.speed, 0.5f);
  EXPECT_FALSE(fs::exists(file() + ".corrupt"));
}

// A value that cannot be read falls back to its default on its own: every
// readable value stays, and the damaged file is kept aside as it was.
TEST_F(FileSettingsTest, AnUnreadableValueFallsBackAlone) {
  struct Case {
    const char* text;
    uint32_t width;  // 0: the default, where the width line is the damaged one
    float speed;  // 0.2: the default
  };
  const Case cases[] = {
      {"width=640\nspeed=0.5\ntype=1\n", 640, 0.2f},  // not a whole number
      {"speed=500\ntype=1\nwid", 0, 0.5f},
      {"width\nspeed=500\ntype=1\n", 0, 0.5f},
      {"=5\nwidth=640\ntype=1\n", 640, 0.2f},
      {"width=-1\nspeed=500\ntype=1\n", 0, 0.5f},
      {"width=4294967296\nspeed=500\ntype=1\n", 0, 0.5f},
      {"width=12ab\nspeed=500\ntype=1\n", 0, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeText(file(), c.text);
    ScreenSaver_Dynamics mode;
    mode.speed = 0.2f;
    mode.type = 0;
    testing::internal::CaptureStdout();
    mode.loadSettings();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mode.type, 1u);
    EXPECT_EQ(mode.width, c.width);
    EXPECT_EQ(mode.speed, c.speed);
    EXPECT_EQ(readFile(file() + ".corrupt"), c.text);
    EXPECT_NE(log.find("could not be read and was kept as"), std::string::npos) << log;

    // What could be read is written back clean, so the next run reads the
    // same values without complaint.
    ScreenSaver_Dynamics again;
    again.speed = 0.2f;
    testing::internal::CaptureStdout();
    again.loadSettings();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(again.type, 1u);
    EXPECT_EQ(again.width, c.width);
    EXPECT_EQ(again.speed, c.speed);
  }

  // What people do to such files by hand is still read.
  writeText(file(), "\nwidth=640\r\n\ncamera=2\n");
  ScreenSaver_Scene mode;
  mode.loadSettings();
  EXPECT_EQ(mode.width, 640u);
  EXPECT_EQ(mode.camera, 2u);
}

// Something other than a file in the settings file's place (a FIFO would
// block a plain open until a writer came) is neither read nor replaced: the
// saver starts at once with its defaults.
TEST_F(FileSettingsTest, AFifoOrFolderInTheFilesPlaceIsLeftAlone) {
  fs::create_directories(folder);
  ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
  fs::create_directories(file("folder"));
  for (const char* name : {"fifo", "folder"}) {
    SCOPED_TRACE(name);
    RegistryKey key;
    createKey(key, name);
    EXPECT_NE(key.report.find("is not a regular file and was left alone"), std::string::npos) << key.report;
    EXPECT_FALSE(key.handle);
    EXPECT_EQ(key.readDword("width", 7), 7u);
    closeKey(key);
  }
  struct stat info {};
  ASSERT_EQ(stat(file("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_TRUE(fs::is_directory(file("folder")));
}

// A file as large as the store reads, of distinct names with a repeated one
// among them: every name is kept once, in file order, with its last value.
TEST_F(FileSettingsTest, ALargeFileOfDistinctNamesKeepsOrderAndLastValues) {
  std::string text;
  int count = 0;
  for (; text.size() < (1 << 20) - 64; ++count) text += "name" + std::to_string(count) + "=" + std::to_string(count + 1) + "\n";
  text += "name0=99\n";
  writeText(file(), text);
  RegistryKey key;
  createKey(key, "MyScreenSaver");
  ASSERT_TRUE(key.handle) << key.report;
  EXPECT_EQ(key.report, "");
  EXPECT_EQ(key.readDword("name0", 0), 99u);
  EXPECT_EQ(key.readDword(("name" + std::to_string(count - 1)).c_str(), 0), uint32_t(count));
  EXPECT_GT(count, 50000);
  closeKey(key);
}

TEST_F(FileSettingsTest, AFolderThatCannotBeMadeLeavesTheKeyClosed) {
  RegistryKey key;
  writeText(home + "/blocker", "");
  setenv("XDG_CONFIG_HOME", (home + "/blocker").c_str(), 1);
  createKey(key, "ops");
  EXPECT_NE(key.report.find("could not be created"), std::string::npos) << key.report;
  EXPECT_FALSE(key.handle);
  EXPECT_FALSE(key.created);
  EXPECT_EQ(key.readDword("width", 7), 7u);
}

// A writer killed at any point of a save leaves the file whole: either the
// values of the last complete save or those of the one cut short.
TEST_F(FileSettingsTest, ASaveKilledAtAnyPointLosesNothing) {
  uint32_t first[8] = {60, 16, 480, 640, 100, 200, 300, 0};
  uint32_t second[8] = {75, 32, 768, 1024, 900, 800, 700, 1};
  auto values = [](uint32_t* fields) {
    static const char* names[8] = {"refreshRate", "bitDepth", "height", "width", "objects", "speed", "size", "type"};
    std::vector<SettingValue> list;
    for (int i = 0; i < 8; ++i) list.push_back({names[i], &fields[i]});
    return list;
  };
  saveSettingValues("killed", values(first));
  std::string firstText = readFile(file("killed"));
  saveSettingValues("killed", values(second));
  std::string secondText = readFile(file("killed"));

  for (int round = 0; round < 40; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (uint32_t i = 0;; ++i) saveSettingValues("killed", values(i % 2 ? first : second));
    }
    // Varied delays land the kill in different steps of the save.
    usleep(useconds_t(200 + (round * 7919) % 20000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::string text = readFile(file("killed"));
    ASSERT_TRUE(text == firstText || text == secondText) << "round " << round << ": " << text;
  }
  // Cut-off temporary files may stay behind, but never under a settings name.
  for (const std::string& name : folderEntries()) {
    bool settingsFile = name.size() >= 5 && name.compare(name.size() - 5, 5, ".conf") == 0;
    if (settingsFile) {
      EXPECT_EQ(name, settingsFileName("killed"));
    }
  }
}

}  // namespace
