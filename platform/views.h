// The arithmetic of views that both backends share: where a piece of a span
// lies on one surface, and how a view becomes the GL drawing target.
#pragma once

#include "platform/platform.h"

// A monitor's place on the virtual screen, in the desktop's coordinates
// (top-left origin, y down), and how many drawing pixels its surface has per
// desktop unit (2 on a Wayland output at scale 2, else 1).
struct MonitorPlace {
  Rect bounds;
  int32_t scale = 1;
};

// The smallest rectangle holding every monitor.
Rect virtualScreen(const MonitorPlace* monitors, size_t count);

// The view of one picture spanning `screen`, on the surface that covers
// `monitor`: the whole screen's size in that surface's pixels, moved so the
// surface shows its own part. The origin is bottom-left, so the piece below
// the surface's bottom edge gives a negative y.
View spanView(const MonitorPlace& monitor, const Rect& screen);

// Any value the settings may hold, as a layout.
uint32_t knownLayout(uint32_t layout);

// With the surface's context current: viewport and scissor to the view, the
// scissor test on only when the view lies wholly inside a surface of
// surfaceWidth x surfaceHeight without covering it.
void applyView(const View& view, int32_t surfaceWidth, int32_t surfaceHeight);
