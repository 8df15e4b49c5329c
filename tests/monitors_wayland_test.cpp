// The real player on a Wayland session (headless sway) with no X11 window to
// draw into: it talks Wayland itself, covers every output with the scene,
// draws a scaled output at its full pixels, ends on a key, and outlives an
// output that goes away.
#include "tests/support/ci.h"
#include "tests/support/fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/process_list.h"
#include "tests/support/sway_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

namespace {

struct Rgb {
  int r, g, b;
};

// One output's picture, taken by grim as a binary PPM.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
  Rgb at(int x, int y) const {
    size_t i = (size_t(y) * width + x) * 3;
    return {bytes[i], bytes[i + 1], bytes[i + 2]};
  }
  // The red quad's width and height; 0 when there is none.
  std::pair<int, int> redSize() const {
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (Rgb c = at(x, y); c.r > 100 && c.g < c.r / 2 && c.b < c.r / 2) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    return right < 0 ? std::pair{0, 0} : std::pair{right - left + 1, bottom - top + 1};
  }
};

bool isBackground(const Rgb& c) { return c.b > 40 && c.b < 100 && c.r < 30 && c.g < 30; }

class OnWayland : public ::testing::Test {
protected:
  void start(SwaySession& sway, const std::map<std::string, std::string>& extra = {}) {
    session = &sway;
    if (sway.waylandDisplay.empty()) SKIP_OR_FAIL_IN_CI("headless sway could not be started");
    folder = freshFolder("monitors-wayland");
    std::string saver = writeSaverTo(folder, "saver", loggingSmallPackage());
    std::map<std::string, std::string> env = {{"WAYLAND_DISPLAY", sway.waylandDisplay},
                                              {"XDG_RUNTIME_DIR", sway.runtimeDir},
                                              {"SDL_VIDEODRIVER", ""},
                                              {"DISPLAY", ""},
                                              {"XSCREENSAVER_WINDOW", ""},
                                              {"XDG_CONFIG_HOME", folder + "/config"}};
    env.insert(extra.begin(), extra.end());
    player = std::make_unique<PlayerProcess>(saver, std::vector<std::string>{"/s"}, folder, env);
    ASSERT_TRUE(player->waitForLines("ScreenSaver::run()", 5, 30000)) << player->out() << player->err();
  }
  void TearDown() override {
    player.reset();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  std::string client() const {
    return "WAYLAND_DISPLAY=" + session->waylandDisplay + " XDG_RUNTIME_DIR=" + session->runtimeDir + " ";
  }
  Shot grab(const std::string& output) {
    Shot shot;
    std::string path = folder + "/" + output + ".ppm";
    if (std::system((client() + "grim -t ppm -o " + output + " " + path).c_str()) != 0) return shot;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return shot;
    int maximum = 0;
    if (fscanf(file, "P6 %d %d %d", &shot.width, &shot.height, &maximum) == 3 && fgetc(file) != EOF) {
      shot.bytes.resize(size_t(shot.width) * shot.height * 3);
      if (fread(shot.bytes.data(), 1, shot.bytes.size(), file) != shot.bytes.size()) shot.width = shot.height = 0;
    }
    fclose(file);
    return shot;
  }
  // The scene shaded to the corners, its square quad square.
  void expectScene(const std::string& output) {
    SCOPED_TRACE(output);
    Shot shot = grab(output);
    ASSERT_GT(shot.width, 0);
    for (Rgb corner : {shot.at(1, 1), shot.at(shot.width - 2, shot.height - 2)})
      EXPECT_TRUE(isBackground(corner)) << corner.r << " " << corner.g << " " << corner.b;
    auto [width, height] = shot.redSize();
    ASSERT_GT(width, 20);
    EXPECT_NEAR(double(width) / height, 1.0, 0.06) << width << "x" << height;
  }
  void endWithKey() {
    (void)!std::system((client() + "wtype -s 500 -k space").c_str());
    ASSERT_TRUE(player->waitExit(20000)) << player->out();
    EXPECT_EQ(player->exitCode, 0) << player->err();
  }

  SwaySession* session = nullptr;
  std::string folder;
  std::unique_ptr<PlayerProcess> player;
};

// A wide and a 4:3 output: each shows the scene at its own aspect, and a
// key ends the saver.
TEST_F(OnWayland, EveryOutputShowsTheSceneAndAKeyEndsIt) {
  SwaySession sway(2, {"output HEADLESS-2 mode 800x600"});
  start(sway);
  expectScene("HEADLESS-1");
  expectScene("HEADLESS-2");
  endWithKey();
}

// At scale 2 the surface says its buffer is at twice the scale, and still
// fills the output to its corners: the buffer has the output's full pixels.
TEST_F(OnWayland, AScaledOutputGetsItsFullPixels) {
  SwaySession sway(1, {"output HEADLESS-1 scale 2"});
  start(sway, {{"WAYLAND_DEBUG", "client"}});
  EXPECT_NE(player->err().find("set_buffer_scale(2)"), std::string::npos);
  expectScene("HEADLESS-1");
  endWithKey();
}

// Sway takes the wl_output of an output it disables away; this sway cannot
// disable an output without a screen, so the output goes as its window in
// an outer sway closes, which takes the global away the same way. The saver
// goes on drawing on the output left.
TEST_F(OnWayland, AnOutputThatGoesAwayCostsNothing) {
  SwaySession outer(1);
  SwaySession sway(2, {}, &outer);
  start(sway);
  if (IsSkipped()) return;
  ASSERT_EQ(outer.swaymsg("'[title=\".*WL-2\"]' kill"), 0);
  std::string listed = "SWAYSOCK=" + shellQuoted(sway.swaysock) + " swaymsg -t get_outputs | grep -q WL-2";
  ASSERT_TRUE(waitFor([&] { return std::system(listed.c_str()) != 0; }, 5000));
  int frames = player->countLines("ScreenSaver::run()");
  ASSERT_TRUE(player->waitForLines("ScreenSaver::run()", frames + 10, 30000)) << player->err();
  EXPECT_TRUE(player->running());
  expectScene("WL-1");
  endWithKey();
}

}  // namespace

namespace {

struct ScaleCase {
  const char* name;
  const char* firstScale;
  const char* secondScale;
};

void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

class MixedScales : public OnWayland, public ::testing::WithParamInterface<ScaleCase> {};

// The buffers the saver's windows showed, "WxH" each, from the protocol log.
std::set<std::string> bufferSizes(const std::string& log) {
  std::set<std::string> sizes;
  static const std::regex created(R"(create_buffer\(new id wl_buffer@[0-9]+, [0-9]+, ([0-9]+), ([0-9]+),)");
  for (std::sregex_iterator it(log.begin(), log.end(), created), end; it != end; ++it)
    sizes.insert((*it)[1].str() + "x" + (*it)[2].str());
  return sizes;
}

// Every output is 1280 x 720 pixels, whatever its scale: each window's
// buffers have exactly those pixels from the first frame on, never a size
// SDL guessed from another output's scale (which, shown at this output's
// scale, overhung onto the next and set off a resize per frame).
TEST_P(MixedScales, EachOutputIsCoveredAtItsOwnScale) {
  const ScaleCase& c = GetParam();
  SwaySession sway(2, {std::string("output HEADLESS-1 scale ") + c.firstScale,
                       std::string("output HEADLESS-2 scale ") + c.secondScale});
  start(sway, {{"WAYLAND_DEBUG", "client"}});
  int sizes = player->countLines("ScreenSaver::windowHandler(WM_SIZE)");
  int frames = player->countLines("ScreenSaver::run()");
  ASSERT_TRUE(player->waitForLines("ScreenSaver::run()", frames + 40, 30000));
  expectScene("HEADLESS-1");
  expectScene("HEADLESS-2");
  EXPECT_EQ(player->countLines("ScreenSaver::windowHandler(WM_SIZE)"), sizes);
  EXPECT_EQ(bufferSizes(player->err()), std::set<std::string>{"1280x720"});
  endWithKey();
}

INSTANTIATE_TEST_SUITE_P(Scales, MixedScales,
                         ::testing::Values(ScaleCase{"OneAndTwo", "1", "2"}, ScaleCase{"OneAndOneAndAHalf", "1", "1.5"},
                                           ScaleCase{"TwoAndOne", "2", "1"}),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

}  // namespace
