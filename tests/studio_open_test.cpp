// The ways into the studio besides its command line and file chooser, on an
// X server with xdotool: a scene's file dropped on the window from another
// program by XDND, the recent list of a later run (the desktop's recently
// used files), and the built-in demo, whose Save writes what
// `tessaloom-pack demo` writes with the line the studio shows.
#include "tests/support/studio_on_x.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string dragSource = std::string(TESSALOOM_BINARY_DIR) + "/tests/tessaloom-drag-source";

// What a pointer drag from one place to another sends, in steps a program
// sees as a drag: pressed, moved past the drag threshold, carried across,
// held over the target while the two programs agree on the drop, released.
std::string dragCommand(int fromX, int fromY, int toX, int toY) {
  std::string command = "mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) + " mousedown 1";
  for (int step = 1; step <= 12; ++step)
    command += " sleep 0.05 mousemove " + std::to_string(fromX + (toX - fromX) * step / 12) + " " +
               std::to_string(fromY + (toY - fromY) * step / 12);
  return command + " sleep 0.3 mousemove " + std::to_string(toX + 3) + " " + std::to_string(toY) + " sleep 0.3 mouseup 1";
}

// What follows the prefix on the last line printed with it.
std::string lineAfter(const std::string& out, const std::string& prefix) {
  size_t at = out.rfind(prefix);
  if (at == std::string::npos) return "";
  at += prefix.size();
  return out.substr(at, out.find('\n', at) - at);
}

TEST_F(StudioOnX, ASceneDroppedFromAnotherProgramOpens) {
  // A space in the name: the URI carries it escaped.
  fs::path scene = writeBox(folder, "dropped box");
  PlayerProcess studio(binFolder + "/tessaloom-studio", {}, folder, env);
  ASSERT_NE(focusWindow("Tessaloom Studio"), 0u) << studio.out() << studio.err();
  // Below the studio's window, which stands at the top left without a
  // window manager; in a folder of its own, where its output goes.
  fs::create_directory(folder + "/source");
  PlayerProcess source(dragSource, {scene.string(), "40", "880"}, folder + "/source", env);
  int fromX = 0, fromY = 0;
  for (int waited = 0; waited < 20000 && source.running(); waited += 50, pauseMs(50))
    if (std::sscanf(lineAfter(source.out(), "drag from ").c_str(), "%d,%d", &fromX, &fromY) == 2) break;
  ASSERT_GT(fromY, 0) << source.out() << source.err();

  xdotool(dragCommand(fromX, fromY, 500, 300));
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: showing " + scene.string() + ": ", 1, 20000))
      << studio.out() << studio.err() << source.out() << source.err();
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: view at")) << studio.out();
  EXPECT_TRUE(waitFor(source, "drag ended", 1, 10000)) << source.out();
  ASSERT_TRUE(waitForQuiet(studio, 500));
  ViewPlace place;
  ASSERT_TRUE(viewPlace(studio.out(), place));
  expectShaded(viewPixels(place));
  source.signal(SIGTERM);
  studio.signal(SIGTERM);
  EXPECT_TRUE(studio.waitExit(10000));
}

TEST_F(StudioOnX, ASceneOpenedOnceIsOfferedInTheRecentListOfTheNextRun) {
  fs::path scene = writeBox(folder, "recent");
  std::string recentFiles = env["XDG_DATA_HOME"] + "/recently-used.xbel";
  std::string sceneUri = "file://" + scene.string();  // the folder's name needs no escaping
  {
    PlayerProcess first(binFolder + "/tessaloom-studio", {scene.string()}, folder, env);
    ASSERT_TRUE(waitFor(first, "tessaloom-studio: showing ")) << first.out() << first.err();
    // The desktop's list is written a moment after the scene goes into it.
    bool listed = false;
    for (int waited = 0; waited < 10000 && !listed; waited += 100, pauseMs(100))
      listed = readFile(recentFiles).find(sceneUri) != std::string::npos;
    ASSERT_TRUE(listed) << readFile(recentFiles);
    first.signal(SIGTERM);
    ASSERT_TRUE(first.waitExit(10000));
  }

  PlayerProcess studio(binFolder + "/tessaloom-studio", {}, folder, env);
  ASSERT_NE(focusWindow("Tessaloom Studio"), 0u) << studio.out() << studio.err();
  // Ctrl+R opens the list; its first entry is the scene opened last, its
  // last the built-in demo.
  struct Choice {
    const char* key;
    std::string shown;
  };
  for (const Choice& choice : {Choice{"Home", scene.string()}, Choice{"End", "the demo"}}) {
    SCOPED_TRACE(choice.key);
    xdotool("key ctrl+r");
    pauseMs(500);
    xdotool(std::string("key ") + choice.key + " Return");
    EXPECT_TRUE(waitFor(studio, "tessaloom-studio: showing " + choice.shown + ": ", 1, 20000))
        << studio.out() << studio.err();
  }
  studio.signal(SIGTERM);
  EXPECT_TRUE(studio.waitExit(10000));
}

TEST_F(StudioOnX, TheDemoShowsDrawnAndSaveWritesWhatTheDemoCommandWrites) {
  PlayerProcess studio(binFolder + "/tessaloom-studio", {"--demo"}, folder, env);
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: view at")) << studio.out() << studio.err();
  EXPECT_NE(studio.out().find("tessaloom-studio: showing the demo: 600 frames, 0 warnings, scene mode"),
            std::string::npos)
      << studio.out();
  unsigned long window = focusWindow("The demo – Tessaloom Studio");
  ASSERT_NE(window, 0u) << studio.out();
  // As the README shows it: as narrow as its controls let it be, 750 high.
  xdotool("windowsize " + std::to_string(window) + " 1100 750");
  xdotool("key space");
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: paused at time "));
  ASSERT_TRUE(waitForQuiet(studio, 500));
  ViewPlace place;
  ASSERT_TRUE(viewPlace(studio.out(), place)) << studio.out();
  std::vector<int> before = viewPixels(place);
  // TESSALOOM_UPDATE_SCREENSHOTS=1 writes the README's picture.
  const char* update = std::getenv("TESSALOOM_UPDATE_SCREENSHOTS");
  std::string shot = update && *update == '1' ? std::string(TESSALOOM_SOURCE_DIR) + "/docs/studio.png" : folder + "/studio.png";
  commandOutput("import -window " + std::to_string(window) + " '" + shot + "'");
  EXPECT_TRUE(fs::exists(shot));

  // A drag takes the automatic camera round the demo, as round any scene.
  int cx = place.x + place.width / 2, cy = place.y + place.height / 2;
  xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " mousedown 1 mousemove " +
          std::to_string(cx + 40) + " " + std::to_string(cy + 30) + " mouseup 1");
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: showing the demo", 2)) << studio.out();
  ASSERT_TRUE(waitForQuiet(studio));
  std::vector<int> after = viewPixels(place);
  size_t changed = 0;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) changed += std::abs(before[i] - after[i]) > 24;
  EXPECT_GT(changed, before.size() / 10) << "the drag did not move the view";

  xdotool("key ctrl+s");
  ASSERT_NE(focusWindow("Save the saver"), 0u) << studio.out();
  xdotool("key Return");
  ASSERT_TRUE(waitFor(studio, "tessaloom-studio: saved ")) << studio.out() << studio.err();
  std::string saved = lineAfter(studio.out(), "tessaloom-studio: saved ");
  std::string saver = (fs::path(folder) / "tessaloom-demo").string();
  ASSERT_EQ(saved.substr(0, saved.find(" as ")), saver) << saved;
  std::string line = saved.substr(saved.find(" as ") + 4);
  EXPECT_EQ(line.rfind("tessaloom-pack demo -o " + saver + " ", 0), 0u) << line;
  EXPECT_NE(line.find(" --camera auto "), std::string::npos) << line;
  EXPECT_NE(line.find(" --orbit-start "), std::string::npos) << line;
  // The view is drawn: it is the saver's own picture at the time shown.
  unsigned paused = 0;
  ASSERT_EQ(std::sscanf(lineAfter(studio.out(), "tessaloom-studio: paused at time ").c_str(), "%u", &paused), 1);
  expectTheRender(saver, paused, place, after);

  // The shown line, run by a shell, makes the same saver byte for byte.
  fs::rename(saver, saver + ".studio");
  ASSERT_EQ(std::system(("cd '" + folder + "' && PATH='" + binFolder + "':$PATH " + line + " --quiet").c_str()), 0) << line;
  EXPECT_TRUE(bytesOf(saver) == bytesOf(saver + ".studio"));
  studio.signal(SIGTERM);
  EXPECT_TRUE(studio.waitExit(10000));
}

}  // namespace
