// Editing xscreensaver's programs list: only the one entry changes, every
// other byte of the user's file stays, and a file that cannot be read as
// settings is refused before anything is edited.
#include "tools/install/saver_install.h"

#include "tests/support/ci.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// A file as a user leaves it after editing by hand: comments of both kinds,
// odd spacing, disabled savers, a visual, several entries on one line, and
// settings after the list.
const std::string handEdited =
    "# XScreenSaver Preferences File\n"
    "timeout:\t0:10:00\n"
    "! my own note\n"
    "mode:   random\n"
    "programs:\t\t\t\\\n"
    "\t\t\t\tmaze --root\t\t\t\\n\\\n"
    "-  \t\tdeco --root    -delay 5 \\n\\\n"
    "  - GL:  \"My Pipes\"  pipes --root   \\n\\\n"
    "   \"Two\" qix --root \\n  swirl --root\\n\\\n"
    "\t\t\t\txlyap --root\t\t\t\t    \\n\n"
    "\n"
    "pointerHysteresis: 10\n";

const std::string saver = "/home/u/.local/libexec/tessaloom/robot";
const std::string entry = "\"Robot\"  " + saver + " -root";

TEST(ProgramsList, EntriesAndProgramsAsXscreensaverReadsThem) {
  ProgramsList list = findProgramsList(handEdited);
  ASSERT_TRUE(list.found);
  std::vector<std::string> entries = programsEntries(handEdited, list);
  std::vector<std::string> programs;
  for (const std::string& e : entries) programs.push_back(entryProgram(e));
  EXPECT_EQ(programs, (std::vector<std::string>{"maze", "deco", "pipes", "qix", "swirl", "xlyap"}));
  EXPECT_EQ(entryProgram("- 'my saver' /s"), "my saver");
}

TEST(ProgramsList, InstallAddsOneLineAtTheEndAndUninstallRestoresEveryByte) {
  size_t position = 0;
  std::string installed = withProgram(handEdited, saver, entry, "", position);
  EXPECT_EQ(position, 7u) << "after the six savers already there, so their numbers stay";
  // The user's last line gains only the continuation; one line is added.
  std::string expected = handEdited;
  std::string last = "\t\t\t\txlyap --root\t\t\t\t    \\n";
  expected.insert(expected.find(last) + last.size(), "\\\n  " + entry + "  \\n");
  EXPECT_EQ(installed, expected);
  std::vector<std::string> entries = programsEntries(installed, findProgramsList(installed));
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entryProgram(entries[6]), saver);

  bool removed = false;
  EXPECT_EQ(withoutProgram(installed, saver, removed), handEdited);
  EXPECT_TRUE(removed);
  EXPECT_EQ(withoutProgram(handEdited, saver, removed), handEdited);
  EXPECT_FALSE(removed);
}

TEST(ProgramsList, InstallingAgainReplacesTheEntryWhereItStands) {
  size_t position = 0;
  std::string once = withProgram(handEdited, saver, entry, "", position);
  // The user disabled it and moved another saver after it.
  std::string disabled = once;
  disabled.replace(disabled.find("  \"Robot\""), 2, "- ");
  std::string twice = withProgram(disabled, saver, "\"Robot 2\"  " + saver + " -root", "", position);
  EXPECT_EQ(position, 7u);
  std::vector<std::string> entries = programsEntries(twice, findProgramsList(twice));
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[6], "-  \"Robot 2\"  " + saver + " -root");
}

TEST(ProgramsList, ListShapesRoundTrip) {
  struct Case {
    const char* what;
    std::string text;
    size_t position;  // the new entry's number
  };
  const Case cases[] = {
      {"list ending in a blank line", "programs: \\\n  maze --root \\n\\\n  \n", 2},
      {"last entry without separator", "programs: \\\n  maze --root \\n\\\n  qix --root\nlock: False\n", 3},
      {"one-line list", "programs: maze --root \\n qix --root \\n\n", 3},
      {"empty list", "programs:\n", 1},
      {"no newline at the end", "programs: \\\n  maze --root \\n", 2},
      {"qualified resource name", "*programs: \\\n  maze --root \\n\n", 2},
  };
  for (const Case& c : cases) {
    size_t position = 0;
    std::string installed = withProgram(c.text, saver, entry, "", position);
    EXPECT_EQ(position, c.position) << c.what;
    std::vector<std::string> entries = programsEntries(installed, findProgramsList(installed));
    ASSERT_FALSE(entries.empty()) << c.what;
    EXPECT_EQ(entryProgram(entries[c.position - 1]), saver) << c.what;
    bool removed = false;
    std::string uninstalled = withoutProgram(installed, saver, removed);
    EXPECT_TRUE(removed) << c.what;
    std::vector<std::string> left = programsEntries(uninstalled, findProgramsList(uninstalled));
    EXPECT_EQ(left.size(), c.position - 1) << c.what;
    // A list whose last entry had no separator keeps the one added for ours.
    if (std::string(c.what) != "last entry without separator") {
      EXPECT_EQ(uninstalled, c.text) << c.what;
    }
  }
}

TEST(ProgramsList, FileWithoutAListStartsFromTheSystemList) {
  const std::string system = "\t\\\n\t\tmaze --root\t\\n\\\n-\t\tdeco --root\t\\n\n";
  for (const std::string& text : {std::string(), std::string("timeout: 0:05:00\nlock: False")}) {
    size_t position = 0;
    std::string installed = withProgram(text, saver, entry, system, position);
    EXPECT_EQ(installed.compare(0, text.size(), text), 0) << "the user's lines come first, unchanged";
    std::vector<std::string> entries = programsEntries(installed, findProgramsList(installed));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entryProgram(entries[0]), "maze");
    EXPECT_EQ(entries[1].substr(0, 1), "-") << "a saver the system disables stays disabled";
    EXPECT_EQ(position, 3u);
  }
}

TEST(ProgramsList, FilesThatAreNotSettingsAreRefused) {
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"binary", std::string("programs: maze\n\0\x01\x02", 18), "NUL"},
      {"a line without a value", "timeout: 0:10:00\nthis is not a setting\n", "line 2"},
      {"two lists", "programs: maze \\n\n# again\nprograms: \\\n  qix \\n\n", "line 3"},
  };
  for (const Case& c : cases) {
    size_t position = 0;
    try {
      withProgram(c.text, saver, entry, "", position);
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const SettingsFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.what << ": " << error.what();
    }
    bool removed = false;
    EXPECT_THROW(withoutProgram(c.text, saver, removed), SettingsFileError) << c.what;
  }
}

TEST(ProgramsList, SystemListOfTheInstalledXscreensaver) {
  const char* path = "/etc/X11/app-defaults/XScreenSaver";
  if (!std::filesystem::exists(path)) SKIP_OR_FAIL_IN_CI("xscreensaver is not installed");
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string value = systemProgramsValue(text);
  std::string file = "programs:" + value + "\n";
  std::vector<std::string> entries = programsEntries(file, findProgramsList(file));
  EXPECT_GT(entries.size(), 100u);
  EXPECT_EQ(entryProgram(entries.front()), "maze");
}

}  // namespace
