// The views of a full-screen window over several monitors: places on the
// virtual screen (negative ones included) turned into bottom-left viewports,
// for each layout, and the parts left black.
#include "platform/monitor_views.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Monitor {
  MonitorPlace place;
  bool primary = false;
};

// Takes a size and stores edges, right and bottom exclusive: left -1280 with width 1280 ends at 0,
// where the primary begins.
Monitor monitor(int32_t left, int32_t top, int32_t width, int32_t height, bool primary = false) {
  return Monitor{MonitorPlace{Rect{left, top, left + width, top + height}}, primary};
}

// As the system lists them: the primary wherever it stands in the list.
MonitorList listOf(const std::vector<Monitor>& monitors) {
  MonitorList list;
  // One past the last index stands for no primary; it stays so when no monitor is marked.
  list.primary = monitors.size();
  for (const Monitor& monitor : monitors) {
    // The size before the push is the index this monitor is about to get. If several are marked,
    // the last one wins.
    if (monitor.primary) list.primary = list.places.size();
    list.places.push_back(monitor.place);
  }
  return list;
}

// Keeps the order of the views, so a comparison also checks which monitor comes first.
std::string text(const std::vector<View>& views) {
  std::string out;
  for (const View& view : views)
    out += std::to_string(view.x) + "," + std::to_string(view.y) + " " + std::to_string(view.width) + "x" +
           std::to_string(view.height) + ";";
  return out;
}

struct Case {
  const char* name;
  std::vector<Monitor> monitors;
  uint32_t layout;
  std::string views;
  bool gaps;
};

TEST(MonitorViews, LayoutsOnTheVirtualScreen) {
  const Monitor left = monitor(0, 0, 1920, 1080, true);
  const Monitor right = monitor(1920, 0, 1920, 1080);
  // A 4:3 monitor left of the primary, at negative x, shorter than it.
  const Monitor westSmall = monitor(-1280, 0, 1280, 1024);
  // The virtual screen counts y downwards, so a negative top lies above the primary. With the
  // surface's bottom edge at 1080 and this monitor's at 0, its viewport starts at y = 1080 - 0 =
  // 1080.
  const Monitor above = monitor(0, -1080, 1920, 1080);
  // Expected places are relative to the surface's bottom-left corner. For the small western
  // monitor the surface runs from x -1280 to 1920 and y 0 to 1080, so its view starts at x = -1280
  // + 1280 = 0 and y = 1080 - 1024 = 56, while the primary moves to x = 1280.
  const Case cases[] = {
      {"side by side", {left, right}, LAYOUT_EACH_MONITOR, "0,0 1920x1080;1920,0 1920x1080;", false},
      {"primary listed second comes first", {right, left}, LAYOUT_EACH_MONITOR, "0,0 1920x1080;1920,0 1920x1080;",
       false},
      {"negative x, the strip below the short one is black", {left, westSmall}, LAYOUT_EACH_MONITOR,
       "1280,0 1920x1080;0,56 1280x1024;", true},
      {"above the primary: y up in the viewport", {left, above}, LAYOUT_EACH_MONITOR, "0,0 1920x1080;0,1080 1920x1080;",
       false},
      {"span: one view of the bounding box", {left, westSmall}, LAYOUT_SPAN, "0,0 3200x1080;", false},
      {"primary only: the rest black", {westSmall, left}, LAYOUT_PRIMARY_ONLY, "1280,0 1920x1080;", true},
      {"primary only without a marked primary: the first", {monitor(0, 0, 800, 600), monitor(800, 0, 800, 600)},
       LAYOUT_PRIMARY_ONLY, "0,0 800x600;", true},
      {"mirrored outputs share one view", {left, monitor(0, 0, 1920, 1080)}, LAYOUT_EACH_MONITOR, "0,0 1920x1080;",
       false},
      {"an unknown layout is the default", {left, right}, 7, "0,0 1920x1080;1920,0 1920x1080;", false},
      {"no monitors: the whole surface", {}, LAYOUT_EACH_MONITOR, "0,0 1920x1080;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorList list = listOf(c.monitors);
    // An empty list has no bounding box to take, so that case gets a surface by hand.
    Rect surface = c.monitors.empty() ? Rect{0, 0, 1920, 1080} : virtualScreen(list.places.data(), list.places.size());
    std::vector<View> views = monitorViews(list, surface, c.layout);
    EXPECT_EQ(text(views), c.views);
    // Views are relative to the surface, so the gap check needs only its width and height, not its
    // place.
    EXPECT_EQ(leavesGaps(views, surface.right - surface.left, surface.bottom - surface.top), c.gaps);
  }
}

TEST(MonitorViews, AMonitorOffTheSurfaceIsClippedOrDropped) {
  // The window still has its old size while a monitor has gone or grown:
  // views never reach outside the surface.
  Rect surface{0, 0, 1920, 1080};
  std::vector<Monitor> monitors{monitor(0, 0, 2560, 1440, true), monitor(2560, 0, 1920, 1080)};
  // The first monitor is cut from 2560x1440 to the surface; the second starts at x = 2560, beyond
  // the right edge at 1920, and gives no view.
  EXPECT_EQ(text(monitorViews(listOf(monitors), surface, LAYOUT_EACH_MONITOR)), "0,0 1920x1080;");
  std::vector<Monitor> gone{monitor(1920, 0, 1920, 1080, true)};
  // The only monitor starts exactly at the right edge and nothing of it remains, so the whole
  // surface becomes one view instead of an empty list.
  EXPECT_EQ(text(monitorViews(listOf(gone), surface, LAYOUT_PRIMARY_ONLY)), "0,0 1920x1080;");
}

TEST(MonitorViews, GapsAreFoundWhereverTheViewsOverlap) {
  EXPECT_FALSE(leavesGaps({View{0, 0, 100, 100}, View{50, 0, 50, 100}}, 100, 100));
  // The areas add up to 6000 + 4000 = 10000, just the surface's own, yet columns 50 to 59 are
  // covered twice and 90 to 99 not at all. Summing areas would miss this gap.
  EXPECT_TRUE(leavesGaps({View{0, 0, 60, 100}, View{50, 0, 40, 100}}, 100, 100));
  // A view reaching past every edge counts only for the part inside.
  EXPECT_FALSE(leavesGaps({View{-10, -10, 200, 200}}, 100, 100));
  EXPECT_TRUE(leavesGaps({}, 100, 100));
  // A surface without area has nothing to leave uncovered, even with no views.
  EXPECT_FALSE(leavesGaps({}, 0, 0));
}

}  // namespace
