// Where the pictures of a full-screen window go: from the monitors as the
// system places them and the chosen layout, the views that viewCount and
// beginView hand out. Plain arithmetic, the same for every backend that
// covers several monitors with one surface.
#pragma once

#include "platform/platform.h"
#include "platform/views.h"

#include <vector>

// The monitors as the system lists them, and which of them is the primary
// (an index past the end when none is marked).
struct MonitorList {
  std::vector<MonitorPlace> places;
  size_t primary = 0;
};

// The views of a surface that covers `surface` (virtual-screen coordinates,
// one pixel per unit) under `layout`, in the surface's pixels with the
// origin bottom-left:
//  - each monitor: one view per monitor, clipped to the surface, the primary
//    first; a monitor outside the surface, or one that repeats another's
//    place (mirrored outputs), gets none;
//  - span: one view of the whole surface;
//  - primary only: the primary's view (the first monitor's when none is
//    marked primary).
// When no monitor meets the surface, one view of the whole surface, so a
// window always has something to draw into. A layout value we do not know
// (a setting from a later version) counts as each monitor, the default.
std::vector<View> monitorViews(const MonitorList& monitors, const Rect& surface, uint32_t layout);

// Whether the views leave part of a width x height surface uncovered: that
// part shows black, so it has to be cleared each frame.
bool leavesGaps(const std::vector<View>& views, int32_t width, int32_t height);
