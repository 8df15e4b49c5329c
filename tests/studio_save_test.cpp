// Save for Windows in the studio: the .scr it writes from the real Windows
// player is, byte for byte, what `tessaloom-pack pack --windows` writes
// with the command line the studio shows.
#include "tests/support/studio_on_x.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Where pack --windows finds the player from this build's bin/: beside it,
// or in the Windows build beside this build's folder.
bool windowsPlayerBuilt() {
  fs::path bin(binFolder);
  return fs::is_regular_file(bin / "tessaloom.scr") ||
         fs::is_regular_file(bin.parent_path().parent_path() / "build-windows" / "bin" / "tessaloom.scr");
}

TEST_F(StudioOnX, SaveForWindowsWritesWhatPackWindowsWrites) {
  // CI builds the Windows player after the Linux suite (and before the
  // sanitizer build's run of it), so its absence is no lost environment.
  if (!windowsPlayerBuilt()) GTEST_SKIP() << "no Windows player is built (scripts/build-windows)";
  fs::path scene = writeBox(folder, "box");
  PlayerProcess studio(binFolder + "/tessaloom-studio", {scene.string()}, folder, env);
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: view at")) << studio.out() << studio.err();
  ASSERT_NE(focusWindow("Tessaloom Studio"), 0u);
  // A choice, so that the line carries one to the Windows saver too.
  xdotool("key ctrl+Right");
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: showing ", 2)) << studio.out();
  xdotool("key alt+w");  // Save for _Windows…
  ASSERT_NE(focusWindow("Save the saver"), 0u) << studio.out();
  xdotool("key Return");
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: saved ")) << studio.out() << studio.err();
  std::string out = studio.out();
  size_t at = out.find("tessaloom-studio: saved ");
  std::string savedLine = out.substr(at, out.find('\n', at) - at);
  std::string saver = (fs::path(folder) / "box.scr").string();
  ASSERT_EQ(savedLine.substr(0, savedLine.find(" as ")), "tessaloom-studio: saved " + saver);
  std::string line = savedLine.substr(savedLine.find(" as ") + 4);
  EXPECT_NE(line.find(" --windows"), std::string::npos) << line;
  EXPECT_NE(line.find(" --up "), std::string::npos) << line;
  EXPECT_NE(line.find(" -o " + saver), std::string::npos) << line;
  std::vector<uint8_t> saved = bytesOf(saver);
  ASSERT_GT(saved.size(), 2u);
  EXPECT_TRUE(saved[0] == 'M' && saved[1] == 'Z') << "not a Windows program";

  // The shown line, run by a shell, makes the same saver byte for byte.
  fs::rename(saver, saver + ".studio");
  ASSERT_EQ(std::system(("cd '" + folder + "' && PATH='" + binFolder + "':$PATH " + line + " --quiet").c_str()), 0)
      << line;
  EXPECT_TRUE(bytesOf(saver) == saved);
  EXPECT_TRUE(studio.running());
  studio.signal(SIGTERM);
  EXPECT_TRUE(studio.waitExit(10000));
}

}  // namespace
