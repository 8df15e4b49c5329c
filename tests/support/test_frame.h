// A frame that shows whether drawing reached a target with working depth:
// red below, green over the top half. The green half is drawn near first and
// a blue one far behind it afterwards, so only a working depth buffer keeps
// the blue one hidden.
#pragma once

#include <cstdint>

void drawTestFrame(int32_t width, int32_t height);

// A white triangle with edges at odd slopes over black, lighting and depth
// off: without samples every pixel is black or white, with them the edges
// hold greys.
void drawSlantedTriangle(int32_t width, int32_t height);
