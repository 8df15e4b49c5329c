/*
 * Drives Log and compares, byte for byte, what lands in the file and on standard output. The log
 * is global state, so the fixture gives each test its own folder, asks for the standard output
 * copy beforehand, and afterwards closes the file and pops any indentation left over. A typical
 * test opens a file, writes messages at some depth and reads the file back while the log still has
 * it open.
 */
#include "shell/log.h"
#include "tests/support/environment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Binary mode keeps the "\r\n" line ends as written, so the tests can compare exact bytes. A file
// that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test runs in a folder of its own and leaves the log closed at depth 0.
class LogTest : public testing::Test {
protected:
  void SetUp() override {
    // Process id and test name keep the folders apart, both between test programs running at once
    // and between the tests of this fixture.
    folder = std::filesystem::temp_directory_path() /
             ("log_test_" + std::to_string(::getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    // The copy on standard output is for terminals and for whoever asks.
    setEnvironment("TESSALOOM_LOG_STDOUT", "1");
  }
  void TearDown() override {
    setEnvironment("TESSALOOM_LOG_STDOUT", nullptr);
    Log::close();
    while (Log::depth() > 0) Log::popIndent();
    std::filesystem::remove_all(folder);
  }
  std::string path(const char* name) const { return (folder / name).string(); }

  std::filesystem::path folder;
};

TEST_F(LogTest, LinesWithoutAFileReachStandardOutputOnly) {
  testing::internal::CaptureStdout();
  Log::message("ScreenSaver::load()");
  Log::message("Uncaching %u scene textures", 3u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ScreenSaver::load()\r\nUncaching 3 scene textures\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A daemon's standard output is a long-lived file: without a terminal the
// lines go there only when TESSALOOM_LOG_STDOUT is 1; the file is unchanged.
TEST_F(LogTest, StandardOutputCopyOnlyForATerminalOrWhenAsked) {
  // Only "1" asks for the copy; an empty value, "0" and "yes" do not. Each round reopens the same
  // path, which truncates it, so the file holds one round's two lines and not a growing list.
  for (const char* asked : {"", "0", "yes"}) {
    setEnvironment("TESSALOOM_LOG_STDOUT", asked);
    Log::open(path("ScreenSaver.log").c_str());
    testing::internal::CaptureStdout();  // a file, not a terminal
    Log::message("a");
    Log::pushIndent();
    Log::message("b");
    Log::popIndent();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << asked;
    EXPECT_EQ(readFile(path("ScreenSaver.log")), "a\r\n\tb\r\n") << asked;
  }
  setEnvironment("TESSALOOM_LOG_STDOUT", nullptr);
  testing::internal::CaptureStdout();
  Log::message("c");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LogTest, NestedGroupsIndentWithTabsInFileAndOutput) {
  Log::open(path("ScreenSaver.log").c_str());
  testing::internal::CaptureStdout();
  Log::message("a");
  Log::pushIndent();
  Log::message("b");
  Log::pushIndent();
  Log::message("c");
  Log::pushIndent();
  Log::message("d");
  Log::popIndent();
  Log::popIndent();
  Log::popIndent();
  Log::message("e");
  std::string expected = "a\r\n\tb\r\n\t\tc\r\n\t\t\td\r\ne\r\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  // Flushed per line: the file holds everything before it is closed.
  EXPECT_EQ(readFile(path("ScreenSaver.log")), expected);
  EXPECT_EQ(Log::depth(), 0u);
}

TEST_F(LogTest, PopWithNothingOpenWritesTheErrorAtDepthZero) {
  Log::open(path("ScreenSaver.log").c_str());
  Log::pushIndent();
  Log::popIndent();
  // The first pop matches the push; this one finds depth 0, writes the error line and leaves the
  // depth at 0.
  Log::popIndent();
  Log::message("after");
  EXPECT_EQ(readFile(path("ScreenSaver.log")), "Log::popIndent() - Error no indent level to pop\r\nafter\r\n");
  EXPECT_EQ(Log::depth(), 0u);
}

TEST_F(LogTest, ALineLongerThanTheBufferIsCutNotOverrun) {
  Log::open(path("ScreenSaver.log").c_str());
  std::string longText(5000, 'x');
  Log::pushIndent();
  Log::message("%s", longText.c_str());
  Log::popIndent();
  // The cut applies to the message text alone: one tab, 1023 of the 5000 characters and the two
  // line end bytes make 1026 bytes.
  EXPECT_EQ(readFile(path("ScreenSaver.log")), "\t" + std::string(1023, 'x') + "\r\n");
}

TEST_F(LogTest, OpenWhileOpenClosesTheEarlierFileFirst) {
  Log::open(path("first.log").c_str());
  Log::message("one");
  // No close comes before this open, so "one" standing alone in first.log shows that the second
  // open switched files.
  Log::open(path("second.log").c_str());
  Log::message("two");
  Log::close();
  EXPECT_EQ(readFile(path("first.log")), "one\r\n");
  EXPECT_EQ(readFile(path("second.log")), "two\r\n");
}

TEST_F(LogTest, OpenTruncatesAndAnUncreatableFileLeavesStandardOutput) {
  {
    std::ofstream old(path("ScreenSaver.log"), std::ios::binary);
    old << "lines of an earlier run\r\n";
  }
  Log::open(path("ScreenSaver.log").c_str());
  Log::message("new");
  EXPECT_EQ(readFile(path("ScreenSaver.log")), "new\r\n");

  Log::open(path("no/such/folder/ScreenSaver.log").c_str());
  testing::internal::CaptureStdout();
  Log::message("still %s", "here");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "still here\r\n");
  // The earlier file was closed by the second open and got nothing more.
  EXPECT_EQ(readFile(path("ScreenSaver.log")), "new\r\n");
}

}  // namespace
