// Where a span's piece lies on each monitor's surface: the whole virtual
// screen in that surface's pixels, moved so the surface shows its own part,
// origin bottom-left. Monitors may sit at negative places, at different
// heights, and at another scale.
#include "platform/views.h"

#include <gtest/gtest.h>

namespace {

TEST(Views, SpanPiecesOnEachMonitor) {
  struct Case {
    const char* name;
    std::vector<MonitorPlace> monitors;
    std::vector<View> expected;
  };
  const Case cases[] = {
      {"one monitor: the whole surface", {{{0, 0, 1920, 1080}, 1}}, {{0, 0, 1920, 1080}}},
      {"side by side",
       {{{0, 0, 1920, 1080}, 1}, {{1920, 0, 3840, 1080}, 1}},
       {{0, 0, 3840, 1080}, {-1920, 0, 3840, 1080}}},
      // A shorter monitor at the top right: the picture's bottom lies 312
      // below its own bottom edge.
      {"different heights",
       {{{0, 0, 1920, 1080}, 1}, {{1920, 0, 2944, 768}, 1}},
       {{0, 0, 2944, 1080}, {-1920, -312, 2944, 1080}}},
      {"left of the primary, at negative places",
       {{{0, 0, 1280, 720}, 1}, {{-1280, -100, 0, 620}, 1}},
       {{-1280, 0, 2560, 820}, {0, -100, 2560, 820}}},
      {"a monitor at scale 2",
       {{{0, 0, 1280, 720}, 1}, {{1280, 0, 1920, 360}, 2}},
       {{0, 0, 1920, 720}, {-2560, -720, 3840, 1440}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rect screen = virtualScreen(c.monitors.data(), c.monitors.size());
    for (size_t i = 0; i < c.monitors.size(); ++i) {
      View view = spanView(c.monitors[i], screen);
      EXPECT_EQ(view.x, c.expected[i].x) << i;
      EXPECT_EQ(view.y, c.expected[i].y) << i;
      EXPECT_EQ(view.width, c.expected[i].width) << i;
      EXPECT_EQ(view.height, c.expected[i].height) << i;
    }
  }
}

TEST(Views, UnknownLayoutsReadAsEachMonitor) {
  EXPECT_EQ(knownLayout(LAYOUT_SPAN), LAYOUT_SPAN);
  EXPECT_EQ(knownLayout(LAYOUT_PRIMARY_ONLY), LAYOUT_PRIMARY_ONLY);
  EXPECT_EQ(knownLayout(3), LAYOUT_EACH_MONITOR);
  EXPECT_EQ(knownLayout(0xFFFFFFFFu), LAYOUT_EACH_MONITOR);
}

}  // namespace
