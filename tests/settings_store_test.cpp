// The settings store's rules, through the platform's key, so that they hold
// for every backend (the registry under Wine, the file store on Linux): a
// first run stores the package's defaults, later runs read each value back,
// slider values travel as thousandths, and Cancel-free saves keep what other
// modes stored under the same name.
#include "modes/dynamics_mode.h"
#include "modes/logo_mode.h"
#include "modes/scene_mode.h"
#include "modes/settings_store.h"
#include "platform/platform.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Each test gets keys no earlier run made: a fresh folder for the file
// store, and names unique to the run for the registry.
class SettingsStoreTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    namespace fs = std::filesystem;
    static std::string variable;
    variable = "XDG_CONFIG_HOME=" + freshFolder("settings");
    putenv(variable.data());
    // The log lines that some tests look for are read from standard output.
    static char logToStdout[] = "TESSALOOM_LOG_STDOUT=1";
    putenv(logToStdout);
  }

  std::string freshName(const char* what) {
    return std::string("test ") + what + " " + std::to_string(timeGetTime()) + "-" + std::to_string(++counter);
  }

  static uint32_t stored(const std::string& saverName, const char* value, uint32_t absent = 0xDEADBEEF) {
    RegistryKey key;
    createKey(key, saverName);
    EXPECT_FALSE(key.created) << saverName;
    uint32_t result = key.readDword(value, absent);
    closeKey(key);
    return result;
  }

  int counter = 0;
};

TEST_F(SettingsStoreTest, FirstRunStoresTheModesDefaultsAndLaterRunsReadThem) {
  ScreenSaver_Dynamics dynamics;
  dynamics.saverName = freshName("first");
  dynamics.objects = 0.25f;
  dynamics.speed = 0.5f;
  dynamics.size = 0.3337f;
  dynamics.type = 1;
  dynamics.loadSettings();
  // The first run keeps the package's values in memory, unrounded.
  EXPECT_EQ(dynamics.size, 0.3337f);
  const std::pair<const char*, uint32_t> expected[] = {{"refreshRate", 0}, {"bitDepth", 0}, {"height", 0},
                                                       {"width", 0},       {"objects", 250}, {"speed", 500},
                                                       {"size", 333},      {"type", 1},     {"smoothEdges", 2}};
  for (const auto& [name, value] : expected) EXPECT_EQ(stored(dynamics.saverName, name), value) << name;
  EXPECT_EQ(stored(dynamics.saverName, "camera"), 0xDEADBEEFu);

  ScreenSaver_Dynamics again;
  again.saverName = dynamics.saverName;
  again.loadSettings();
  EXPECT_EQ(again.objects, 0.25f);
  EXPECT_EQ(again.speed, 0.5f);
  EXPECT_EQ(again.size, 0.333f);
  EXPECT_EQ(again.type, 1u);
  EXPECT_EQ(again.smoothEdges, smoothEdgesAutomatic);
}

// Off and on are stored as 0 and 1, as keys written before automatic
// existed hold them, and read back as they were; a value missing from an
// older key keeps the default, automatic.
TEST_F(SettingsStoreTest, SmoothEdgesTravelWithEveryMode) {
  for (uint32_t setting : {0u, 1u, smoothEdgesAutomatic}) {
    ScreenSaver_Logo logo;
    logo.saverName = freshName("smooth");
    logo.smoothEdges = setting;
    logo.saveSettings();
    EXPECT_EQ(stored(logo.saverName, "smoothEdges"), setting);
    ScreenSaver_Scene sceneMode;
    sceneMode.saverName = logo.saverName;
    sceneMode.loadSettings();
    EXPECT_EQ(sceneMode.smoothEdges, setting);
  }

  std::string older = freshName("older");
  RegistryKey key;
  createKey(key, older);
  setDword(key, "width", 640);
  closeKey(key);
  ScreenSaver_Dynamics dynamics;
  dynamics.saverName = older;
  dynamics.loadSettings();
  EXPECT_EQ(dynamics.width, 640u);
  EXPECT_EQ(dynamics.smoothEdges, smoothEdgesAutomatic);
}

TEST_F(SettingsStoreTest, AKeyOfAnotherModeGivesItsDisplayValuesAndKeepsItsOwn) {
  ScreenSaver_Scene sceneMode;
  sceneMode.saverName = freshName("shared");
  sceneMode.camera = 3;
  sceneMode.refreshRate = 75;
  sceneMode.bitDepth = 32;
  sceneMode.height = 768;
  sceneMode.width = 1024;
  sceneMode.saveSettings();

  ScreenSaver_Logo logo;
  logo.saverName = sceneMode.saverName;
  logo.rotation = 0.1f;
  logo.speed = 0.2f;
  logo.size = 0.3f;
  logo.loadSettings();
  EXPECT_EQ(logo.width, 1024u);
  EXPECT_EQ(logo.height, 768u);
  EXPECT_EQ(logo.bitDepth, 32u);
  EXPECT_EQ(logo.refreshRate, 75u);
  EXPECT_EQ(logo.rotation, 0.1f);
  // Reading writes nothing.
  EXPECT_EQ(stored(logo.saverName, "rotation"), 0xDEADBEEFu);

  logo.saveSettings();
  EXPECT_EQ(stored(logo.saverName, "camera"), 3u);
  EXPECT_EQ(stored(logo.saverName, "rotation"), 100u);
  EXPECT_EQ(stored(logo.saverName, "size"), 300u);
}

TEST_F(SettingsStoreTest, StoredValuesAreTakenAsTheyAre) {
  std::string name = freshName("raw");
  RegistryKey key;
  createKey(key, name);
  EXPECT_TRUE(key.created);
  // A type the dialog never writes, and sliders far outside 0..1.
  setDword(key, "type", 7);
  setDword(key, "objects", 5000);
  setDword(key, "speed", 33);
  closeKey(key);

  ScreenSaver_Dynamics dynamics;
  dynamics.saverName = name;
  dynamics.size = 0.4f;
  dynamics.loadSettings();
  EXPECT_EQ(dynamics.type, 7u);
  EXPECT_EQ(dynamics.objects, 5.0f);
  EXPECT_EQ(double(dynamics.speed), 0.032999999821186066);
  EXPECT_EQ(dynamics.size, 0.4f);  // missing: the default stays
}

TEST_F(SettingsStoreTest, KeyOperations) {
  RegistryKey key;
  uint32_t value = 99;
  uint32_t size = 4;
  EXPECT_FALSE(queryDword(key, "width", &value, &size));  // closed

  std::string name = freshName("ops");
  createKey(key, name);
  EXPECT_TRUE(key.created);
  setDword(key, "width", 800);
  closeKey(key);
  EXPECT_FALSE(key.handle);

  createKey(key, name);
  EXPECT_FALSE(key.created);
  uint16_t small = 0;
  uint32_t smallSize = 2;
  EXPECT_FALSE(queryDword(key, "width", &small, &smallSize));
  EXPECT_EQ(key.readDword("width", 1), 800u);
  EXPECT_EQ(key.readDword("height", 1), 1u);
  closeKey(key);
}

TEST(SettingsEncoding, ThirteenThousandthsComeBackOneLowerOnceThenStay) {
  std::vector<uint32_t> lower;
  for (uint32_t dword = 0; dword <= 1000; ++dword) {
    uint32_t once = storedThousandths(fromThousandths(dword));
    if (once != dword) {
      EXPECT_EQ(once, dword - 1) << dword;
      lower.push_back(dword);
    }
    EXPECT_EQ(storedThousandths(fromThousandths(once)), once) << dword;
  }
  EXPECT_EQ(lower, (std::vector<uint32_t>{33, 66, 132, 147, 257, 264, 294, 505, 514, 528, 551, 565, 588}));
  EXPECT_EQ(double(fromThousandths(33)), 0.032999999821186066);

  // Values far outside the sliders' range are kept within 32 bits.
  EXPECT_EQ(storedThousandths(fromThousandths(5000)), 5000u);
  EXPECT_EQ(storedThousandths(fromThousandths(0xFFFFFFFFu)), 0xFFFFFFFFu);
  EXPECT_EQ(storedThousandths(-0.5f), 0u);
  EXPECT_EQ(storedThousandths(std::nanf("")), 0u);
}

}  // namespace
