// Editing xscreensaver's programs list: only the one entry changes, every
// other byte of the user's file stays, and a file that cannot be read as
// settings is refused before anything is edited.
#include "tests/support/programs_edit_check.h"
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

// The path has no blanks or quotes, so the entry can hold it bare and entryProgram gives back the
// same text.
const std::string saver = "/home/u/.local/libexec/tessaloom/robot";
const std::string entry = "\"Robot\"  " + saver + " -root";

TEST(ProgramsList, EntriesAndProgramsAsXscreensaverReadsThem) {
  ProgramsList list = findProgramsList(handEdited);
  ASSERT_TRUE(list.found);
  std::vector<std::string> entries = programsEntries(handEdited, list);
  std::vector<std::string> programs;
  for (const std::string& e : entries) programs.push_back(entryProgram(e));
  // Disabled savers are listed too: deco and pipes start with '-'. The line with qix and swirl
  // gives two entries, and GL: and the quoted titles are passed over to reach the program word.
  EXPECT_EQ(programs, (std::vector<std::string>{"maze", "deco", "pipes", "qix", "swirl", "xlyap"}));
  EXPECT_EQ(entryProgram("- 'my saver' /s"), "my saver");
}

TEST(ProgramsList, InstallAddsOneLineAtTheEndAndUninstallRestoresEveryByte) {
  size_t position = 0;
  std::string installed = withProgram(handEdited, saver, entry, "", position);
  // Positions count from 1, so the seventh entry is entries[6] below.
  EXPECT_EQ(position, 7u) << "after the six savers already there, so their numbers stay";
  // The user's last line gains only the continuation; one line is added.
  std::string expected = handEdited;
  // The closing "\\n" is a backslash and the letter n, the separator as the file spells it, not a
  // line end. The insertion goes right behind it, so the newline that ended the xlyap line now
  // ends the new one.
  std::string last = "\t\t\t\txlyap --root\t\t\t\t    \\n";
  expected.insert(expected.find(last) + last.size(), "\\\n  " + entry + "  \\n");
  EXPECT_EQ(installed, expected);
  std::vector<std::string> entries = programsEntries(installed, findProgramsList(installed));
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entryProgram(entries[6]), saver);

  bool removed = false;
  // To match byte for byte, uninstall must also take back the continuation backslash that install
  // put on the xlyap line.
  EXPECT_EQ(withoutProgram(installed, saver, removed), handEdited);
  EXPECT_TRUE(removed);
  // removed is still true from the call before, so the check below also proves that withoutProgram
  // sets it to false when nothing matches.
  EXPECT_EQ(withoutProgram(handEdited, saver, removed), handEdited);
  EXPECT_FALSE(removed);
}

TEST(ProgramsList, InstallingAgainReplacesTheEntryWhereItStands) {
  size_t position = 0;
  std::string once = withProgram(handEdited, saver, entry, "", position);
  // The user disabled it and moved another saver after it.
  std::string disabled = once;
  // Two blanks give way to a dash and one blank, which disables the entry without shifting any
  // other byte.
  disabled.replace(disabled.find("  \"Robot\""), 2, "- ");
  // The title differs from the one in the file, so the old entry can only be recognised by its
  // program path.
  std::string twice = withProgram(disabled, saver, "\"Robot 2\"  " + saver + " -root", "", position);
  EXPECT_EQ(position, 7u);
  std::vector<std::string> entries = programsEntries(twice, findProgramsList(twice));
  ASSERT_EQ(entries.size(), 7u);
  // The dash survives the replacement, so installing again does not enable a saver the user had
  // switched off.
  EXPECT_EQ(entries[6], "-  \"Robot 2\"  " + saver + " -root");
}

TEST(ProgramsList, ListShapesRoundTrip) {
  struct Case {
    const char* what;
    std::string text;
    size_t position;  // the new entry's number
    // Where this is false, the text after uninstall is not compared; the edit still has to pass
    // programsEditFault.
    bool exact;  // uninstall gives back every byte
  };
  const Case cases[] = {
      {"list ending in a blank line", "programs: \\\n  maze --root \\n\\\n  \n", 2, true},
      {"as xscreensaver writes it", "programs:\t\t\\\n\t\tmaze --root\t\\n\\\n\n\nlock: False\n", 2, true},
      {"last entry without separator", "programs: \\\n  maze --root \\n\\\n  qix --root\nlock: False\n", 3, false},
      {"one-line list", "programs: maze --root \\n qix --root \\n\n", 3, true},
      {"empty list", "programs:\n", 1, true},
      {"no newline at the end", "programs: \\\n  maze --root \\n", 2, false},
      {"name in capitals", "Programs: \\\n  maze --root \\n\n", 2, true},
  };
  for (const Case& c : cases) {
    size_t position = 0;
    std::string installed = withProgram(c.text, saver, entry, "", position);
    EXPECT_EQ(position, c.position) << c.what;
    // An empty string means no fault, so a failure prints the fault's own text beside the name of
    // the case.
    EXPECT_EQ(programsEditFault(c.text, saver, entry), "") << c.what;
    bool removed = false;
    if (c.exact) {
      EXPECT_EQ(withoutProgram(installed, saver, removed), c.text) << c.what;
    }
  }
}

// Shapes a real file can have that once glued our entry onto the user's
// last one, lost a saver or never matched our own entry again.
TEST(ProgramsList, AwkwardShapesKeepEveryEntry) {
  struct Case {
    const char* what;
    std::string text;
    size_t entries;  // the user's, as the daemon reads them
  };
  // Count the backslashes as the file holds them: "\\\\\\\n" is three and a newline, a pair
  // standing for one backslash and then the one that continues the line.
  const Case cases[] = {
      {"last entry without separator, continued into a blank line",
       "programs: \\\n  maze --root \\n\\\n  qix --root \\\n  \n\nlock: False\n", 2},
      {"the same at the end of the list before more settings",
       "programs: \\\n  qix --root \\\n\nmode: one\nselected: 2\n", 1},
      {"value ending in a backslash at the end of the file", "programs: \\\n  maze --root \\n\\\n  qix --root \\", 2},
      {"backslash pair at the end of the file", "programs: maze --root \\n qix -a\\b", 2},
      {"backslash followed by blanks", "programs: \\\n  maze --root \\n\\\n  qix --root \\  \n\nlock: False\n", 2},
      {"backslash and blanks ending the last line", "programs: \\\n  maze --root \\n\\\n  qix --root \\ ", 2},
      {"escaped backslash before the continuation", "programs: \\\n  maze --root \\\\\\\n\n", 1},
      {"entry broken over lines", "programs: \\\n  maze --root \\\n   -delay 5 \\n\\\n  qix \\\n", 2},
      {"setting without newline after the list", "programs: maze \\n\nlock: Fal\\se", 1},
      {"no list, last setting ending in a backslash", "timeout: 0:10:00\\", 0},
      {"comment in the daemon's third style", "; note: old\nprograms: maze \\n\n", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(programsEditFault(c.text), "") << c.what;
    ProgramsList list = findProgramsList(c.text);
    // The count is taken from the text before any edit. An entry broken over lines counts once, so
    // maze with its -delay and then qix make 2; the text without a programs setting must give 0.
    EXPECT_EQ(programsEntries(c.text, list).size(), c.entries) << c.what;
  }
}

TEST(ProgramsList, PathWithAQuoteIsWrittenSoTheDaemonRunsIt) {
  size_t position = 0;
  std::string installed = withProgram("programs: maze \\n\n", quotedHomeSaver, quotedHomeEntry, "", position);
  // The file doubles the shell's backslash; the daemon reads it single.
  EXPECT_NE(installed.find("'/home/o'\\\\''brien/"), std::string::npos) << installed;
  std::vector<std::string> entries = programsEntries(installed, findProgramsList(installed));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1], quotedHomeEntry);
  // Two layers come off in turn: programsEntries undoes the file's doubled backslash, and
  // entryProgram then undoes the shell quoting, so that '/home/o'\''brien/ becomes /home/o'brien/.
  EXPECT_EQ(entryProgram(entries[1]), quotedHomeSaver);
  // An older install's second entry (the fault once made one) goes too.
  std::string twice = installed + "";
  // rfind('\n') finds the file's last real newline, rfind("\\n") the last two-character separator.
  // The piece from the title up to that separator is copied as the file spells it, backslashes
  // still doubled, so both entries name the same program.
  twice.insert(twice.rfind('\n'), "\\\n  " + installed.substr(installed.find("\"Robot\""),
                                                            installed.rfind("\\n") - installed.find("\"Robot\"")) + "\\n");
  // Maze and the two copies make 3; without this check the removal below could pass on a file that
  // never held a duplicate.
  ASSERT_EQ(programsEntries(twice, findProgramsList(twice)).size(), 3u);
  EXPECT_EQ(programsEditFault(twice), "");
  bool removed = false;
  std::string none = withoutProgram(twice, quotedHomeSaver, removed);
  EXPECT_EQ(programsEntries(none, findProgramsList(none)), std::vector<std::string>{"maze"});
}

TEST(ProgramsList, EntriesReadAsTheDaemonAndShellReadThem) {
  struct Case {
    std::string entry, program;
  };
  // A leading word in double quotes is a title, so in the "B" case the second quoted word is the
  // program, while 'my saver' in single quotes is the program itself. An escaped blank stays
  // inside the word, and an unquoted ';' ends it.
  const Case cases[] = {
      {"- 'my saver' /s", "my saver"},
      {"  GL:  \"Pipes\"  pipes --root", "pipes"},
      {"\"A\" /opt/a\\ b/saver -x", "/opt/a b/saver"},
      {"\"B\" \"/opt/\\\"q\\\"/s\" -root", "/opt/\"q\"/s"},
      {"cmd;other", "cmd"},
  };
  for (const Case& c : cases) EXPECT_EQ(entryProgram(c.entry), c.program) << c.entry;
}

TEST(ProgramsList, FileWithoutAListStartsFromTheSystemList) {
  // This is the value alone, as it would follow "programs:", with one enabled and one disabled
  // saver.
  const std::string system = "\t\\\n\t\tmaze --root\t\\n\\\n-\t\tdeco --root\t\\n\n";
  // The second text has no final newline, so the new list must start on a line of its own or it
  // would run into "lock: False".
  for (const std::string& text : {std::string(), std::string("timeout: 0:05:00\nlock: False")}) {
    size_t position = 0;
    std::string installed = withProgram(text, saver, entry, system, position);
    EXPECT_EQ(installed.compare(0, text.size(), text), 0) << "the user's lines come first, unchanged";
    std::vector<std::string> entries = programsEntries(installed, findProgramsList(installed));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entryProgram(entries[0]), "maze");
    EXPECT_EQ(entries[1].substr(0, 1), "-") << "a saver the system disables stays disabled";
    // Two savers copied from the system list come first, so the new one is number 3.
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
    // The exception is caught by hand because its message is checked too: it must name the NUL or
    // the offending line. Reaching ADD_FAILURE means nothing was thrown.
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
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string value = systemProgramsValue(text);
  // systemProgramsValue gives only what follows the setting's name, so the name is put back to let
  // findProgramsList read it like a user's file.
  std::string file = "programs:" + value + "\n";
  std::vector<std::string> entries = programsEntries(file, findProgramsList(file));
  // A loose lower bound, since the exact number depends on the xscreensaver installed.
  EXPECT_GT(entries.size(), 100u);
  EXPECT_EQ(entryProgram(entries.front()), "maze");
}

}  // namespace
