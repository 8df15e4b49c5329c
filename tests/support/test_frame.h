// A frame that shows whether drawing reached a target with working depth:
// red below, green over the top half. The green half is drawn near first and
// a blue one far behind it afterwards, so only a working depth buffer keeps
// the blue one hidden.
#pragma once

#include <cstdint>

void drawTestFrame(int32_t width, int32_t height);
