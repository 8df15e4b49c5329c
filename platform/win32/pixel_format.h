// Multisampled pixel formats on Windows: only WGL_ARB_pixel_format can name
// them, and its entry points come from a context, so a temporary one is
// made on a hidden window of its own first.
#pragma once

#include "platform/win32/windows_api.h"

#include <cstdint>
#include <string>

// What the saver's windows ask of ChoosePixelFormat: double-buffered RGBA
// with 24 colour bits, no depth yet.
PIXELFORMATDESCRIPTOR plainPixelFormat();

// A double-buffered RGBA format with 24 colour bits, at least depthBits of
// depth and at least `samples` samples, for dc; 0 when the driver offers
// no multisampling or no such format.
int chooseSampledPixelFormat(HDC dc, uint32_t depthBits, uint32_t samples);

// The GL_RENDERER of that temporary context (made now if it was not yet);
// empty when none could be made.
std::string probedRenderer();
