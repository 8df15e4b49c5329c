// The screen-saver switches as the start-up parser reads them from the one
// line that argv is joined into.
#include "shell/startup.h"
#include "tests/support/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The table's handle column is 64 bits wide so that this mark stays apart from every 32-bit
// handle: the row for 4294967295 would equal -1 if both were held in 32 bits.
constexpr int64_t desktop = -1;  // marks "the desktop window" in the table

struct Case {
  const char* line;
  RunMode mode;
  int64_t handle;
};

class CommandLine : public ::testing::Test {
protected:
  // The desktop window can come from this variable, so a value inherited from the calling shell
  // must not reach the tests.
  void SetUp() override { setEnvironment("XSCREENSAVER_WINDOW", nullptr); }
};

TEST_F(CommandLine, SwitchesAndNumbers) {
  // For a, c and p the rows skip whatever precedes the first digit and read one run of decimal
  // digits: "x7 y8" gives 7, and 0012 gives 12 rather than octal 10. In "--window-id 0x1a00003"
  // the second dash stands where the switch letter would, so the row expects Saver and the number
  // is ignored.
  const Case cases[] = {
      {"tessaloom", RunMode::Configure, 0},
      {"tessaloom ", RunMode::Configure, 0},
      {"\"tessaloom\"", RunMode::Configure, 0},
      {"tessaloom /c", RunMode::Configure, desktop},
      {"tessaloom /C:1234", RunMode::Configure, 1234},
      {"tessaloom -c 77", RunMode::Configure, 77},
      {"tessaloom /p", RunMode::Preview, desktop},
      {"tessaloom /p 1234", RunMode::Preview, 1234},
      {"tessaloom /p:1234", RunMode::Preview, 1234},
      {"tessaloom /p1234", RunMode::Preview, 1234},
      {"tessaloom /px1234", RunMode::Preview, 1234},
      {"tessaloom /P -1234", RunMode::Preview, 1234},  // a sign is just passed over
      {"tessaloom /p 0012", RunMode::Preview, 12},
      {"tessaloom /p x7 y8", RunMode::Preview, 7},
      {"tessaloom /p 4294967295", RunMode::Preview, 4294967295u},
      {"tessaloom /s", RunMode::Saver, desktop},
      {"tessaloom /S", RunMode::Saver, desktop},
      {"tessaloom -s", RunMode::Saver, desktop},
      {"tessaloom /x", RunMode::Saver, desktop},
      {"tessaloom /3", RunMode::Saver, desktop},
      {"tessaloom /", RunMode::Saver, desktop},
      {"tessaloom -", RunMode::Saver, desktop},
      {"tessaloom -root", RunMode::Saver, desktop},  // xscreensaver's switch
      {"tessaloom --window-id 0x1a00003", RunMode::Saver, desktop},
      {"tessaloom /t", RunMode::Test, desktop},
      {"tessaloom /T 55", RunMode::Test, desktop},
      {"tessaloom /a", RunMode::ChangePassword, desktop},
      {"tessaloom /A 99", RunMode::ChangePassword, 99},
      // Only the first slash or dash after the program name counts.
      {"tessaloom foo -p 5 /s", RunMode::Preview, 5},
      // A quoted program name may hold dashes, slashes and spaces.
      {"\"/opt/my-savers/night sky/tessaloom\" /p 9", RunMode::Preview, 9},
      {"\"/opt/my-savers/tessaloom\"", RunMode::Configure, 0},
      {"\"/opt/my-savers/tessaloom\"/s", RunMode::Saver, desktop},
      // An unquoted one ends at its first space.
      {"/opt/my-savers/tessaloom /p 3", RunMode::Preview, 3},
      {"/opt/my-savers/tessaloom", RunMode::Configure, 0},
      {"/opt/my tessaloom", RunMode::Configure, 0},  // "/opt/my" was the name; "tessaloom" holds no switch
      {"tessaloom my-saver", RunMode::Saver, desktop},  // the dash of "-s" in "my-saver"
  };
  for (const Case& c : cases) {
    // Both outputs start at values no row expects, so a parser that left either one unwritten
    // would fail here.
    WindowHandle handle = 0xDEADu;
    bool tooLarge = true;
    RunMode mode = parseCommandLine(c.line, &handle, &tooLarge);
    WindowHandle expected = c.handle == desktop ? GetDesktopWindow() : WindowHandle(c.handle);
    EXPECT_EQ(mode, c.mode) << c.line;
    EXPECT_EQ(handle, expected) << c.line;
    EXPECT_FALSE(tooLarge) << c.line;
  }
}

// Windows may start a saver with its own path quoted or not; a folder's
// name with a space, a dash or both must never read as the switch.
TEST_F(CommandLine, TheProgramsOwnPathIsPassedOverQuotedOrNot) {
  struct Form {
    const char* switches;
    RunMode mode;
    int64_t handle;
  };
  const Form forms[] = {
      {"/s", RunMode::Saver, desktop},         {"/S", RunMode::Saver, desktop},
      {"-s", RunMode::Saver, desktop},         {"/p 1234", RunMode::Preview, 1234},
      {"/p:1234", RunMode::Preview, 1234},     {"/c", RunMode::Configure, desktop},
      {"/c:1234", RunMode::Configure, 1234},   {"/a", RunMode::ChangePassword, desktop},
      {"", RunMode::Configure, 0},
  };
  const char* const paths[] = {
      "C:\\Savers\\Demo.scr",
      "C:\\Savers\\My-Demo.scr",
      "C:\\My Screen-Savers\\Demo.scr",
      "C:\\Program Files\\Night - Sky\\My Demo.scr",
  };
  for (const char* path : paths) {
    for (const Form& form : forms) {
      for (bool quoted : {false, true}) {
        std::string line = quoted ? "\"" + std::string(path) + "\"" : std::string(path);
        if (*form.switches) line += std::string(" ") + form.switches;
        WindowHandle handle = 0xDEADu;
        RunMode mode = parseCommandLine(line.c_str(), &handle, nullptr, path);
        EXPECT_EQ(mode, form.mode) << line;
        EXPECT_EQ(handle, form.handle == desktop ? GetDesktopWindow() : WindowHandle(form.handle)) << line;
      }
    }
  }

  // The path as the line spells it may differ in case and slashes from
  // the one the system reports.
  WindowHandle handle = 0;
  EXPECT_EQ(parseCommandLine("c:/my screen-savers/DEMO.SCR /c", &handle, nullptr, "C:\\My Screen-Savers\\Demo.scr"),
            RunMode::Configure);
  // Another program's path, or ours with more after it, is read as before:
  // up to its first space.
  const char* ours = "C:\\My Screen-Savers\\Demo.scr";
  EXPECT_EQ(parseCommandLine("C:\\My Screen-Savers\\Other.scr /c", &handle, nullptr, ours), RunMode::Saver);
  EXPECT_EQ(parseCommandLine("C:\\My Screen-Savers\\Demo.scrx /c", &handle, nullptr, ours), RunMode::Saver);
  EXPECT_EQ(parseCommandLine("C:\\My Screen-Savers\\Demo.scr/p 5", &handle, nullptr, ours), RunMode::Saver);
  EXPECT_EQ(parseCommandLine("C:\\My Screen-Savers\\Demo.scr /c", &handle, nullptr, ""), RunMode::Saver);
}

TEST_F(CommandLine, NumberBeyond32BitsIsFlaggedNotWrapped) {
  // 4294967296 is 2 to the 32nd and would wrap to 0, the very handle expected below, so only the
  // flag tells the two apart. The longer number overflows 64 bits as well.
  for (const char* line : {"tessaloom /p 4294967296", "tessaloom /c 99999999999999999999999", "tessaloom /a 4294967296"}) {
    WindowHandle handle = 5;
    bool tooLarge = false;
    parseCommandLine(line, &handle, &tooLarge);
    EXPECT_TRUE(tooLarge) << line;
    EXPECT_EQ(handle, 0u) << line;
  }
}

TEST_F(CommandLine, DesktopWindowIsTheOneXscreensaverNames) {
#ifdef _WIN32
  GTEST_SKIP() << "the X11 savers' convention; Windows has a desktop window of its own";
#endif
  // The same window written in hexadecimal and in decimal: 0x1a00003 is 27262979. It must be found
  // both by a switch that takes no number and by /p with none after it.
  for (const char* value : {"0x1a00003", "27262979"}) {
    setEnvironment("XSCREENSAVER_WINDOW", value);
    WindowHandle handle = 0;
    EXPECT_EQ(parseCommandLine("tessaloom -root", &handle), RunMode::Saver);
    EXPECT_EQ(handle, 0x1a00003u) << value;
    EXPECT_EQ(parseCommandLine("tessaloom /p", &handle), RunMode::Preview);
    EXPECT_EQ(handle, 0x1a00003u) << value;
  }
  // The environment belongs to the whole process, and SetUp clears the variable only for tests of
  // this fixture.
  setEnvironment("XSCREENSAVER_WINDOW", nullptr);
}

TEST_F(CommandLine, ArgvIsJoinedWithTheProgramNameQuoted) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows hands the process its command line itself";
#endif
  // The path holds slashes and a dash ahead of the real switch. If the name were searched too, its
  // leading "/o" would count as an unknown switch and give Saver instead of Preview.
  const char* argv[] = {"/opt/night-sky/tessaloom", "/p", "42"};
  setCommandLine(3, argv);
  WindowHandle handle = 0;
  EXPECT_EQ(parseCommandLine(GetCommandLine(), &handle), RunMode::Preview);
  EXPECT_EQ(handle, 42u);
}

}  // namespace
