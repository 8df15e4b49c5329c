// SGI pictures (.rgb, .rgba, .bw, .sgi), common in flight-simulator and
// scene-graph content: verbatim or run-length encoded, 8 or 16 bits per
// channel, grey, grey and alpha, RGB or RGBA. See docs/decisions.md for why
// pack reads them with a decoder of its own.
#pragma once

#include "tools/pack/importer.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Whether the bytes start as an SGI picture does.
bool isSgiPicture(const uint8_t* data, size_t size);
// Decodes to 8-bit RGBA, top row first; false with reason set for a damaged
// or unsupported file. Safe on any input: every offset and run is checked
// against the bytes given and the picture's size.
bool decodeSgi(const uint8_t* data, size_t size, RgbaImage& image, std::string& reason);
