// The SGI picture format: a 512-byte big-endian header, then each channel's
// rows from the bottom up, either as they are or run-length encoded with a
// table of where each row starts.
#include "tools/pack/sgi_decode.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr size_t headerSize = 512;

uint32_t bigEndian(const uint8_t* at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
  return value;
}

// One row of one channel, run-length encoded: a count byte (or short) whose
// top bit says whether that many values follow as they are, or one value
// repeated that many times; a count of 0 ends the row. Values come out as
// their top 8 bits. False when a run leaves the bytes or the row, or the
// row ends short.
bool decodeRleRow(const uint8_t* data, size_t size, size_t offset, int bytesPerValue, uint8_t* row, uint32_t width) {
  uint32_t x = 0;
  auto next = [&](uint32_t& value) {
    if (offset + size_t(bytesPerValue) > size) return false;
    value = bigEndian(data + offset, bytesPerValue);
    offset += size_t(bytesPerValue);
    return true;
  };
  const int shift = 8 * (bytesPerValue - 1);
  for (;;) {
    uint32_t control = 0;
    if (!next(control)) return false;
    uint32_t count = control & 0x7F;
    // Encoders fill every row; one that ends short is damaged, and taking
    // it so bounds the picture by the file's size.
    if (count == 0) return x == width;
    if (count > width - x) return false;
    if (control & 0x80) {
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (!next(value)) return false;
        row[x++] = uint8_t(value >> shift);
      }
    } else {
      uint32_t value = 0;
      if (!next(value)) return false;
      std::memset(row + x, uint8_t(value >> shift), count);
      x += count;
    }
  }
}

}  // namespace

bool isSgiPicture(const uint8_t* data, size_t size) { return size >= 2 && bigEndian(data, 2) == 474; }

bool decodeSgi(const uint8_t* data, size_t size, RgbaImage& image, std::string& reason) {
  if (size < headerSize || !isSgiPicture(data, size)) {
    reason = "damaged SGI picture: shorter than its header";
    return false;
  }
  const uint32_t storage = data[2], bytesPerValue = data[3], dimension = bigEndian(data + 4, 2);
  uint32_t width = bigEndian(data + 6, 2), height = bigEndian(data + 8, 2), channels = bigEndian(data + 10, 2);
  const uint32_t colourMap = bigEndian(data + 104, 4);
  if (dimension == 1) height = 1;
  if (dimension < 3) channels = 1;
  if (storage > 1 || (bytesPerValue != 1 && bytesPerValue != 2) || dimension < 1 || dimension > 3 || channels == 0) {
    reason = "damaged SGI picture: unknown storage, value size or dimension";
    return false;
  }
  if (colourMap != 0) {
    reason = "an SGI picture of colour-map indices, which pack does not read; convert it to PNG";
    return false;
  }
  if (width == 0 || height == 0) {
    reason = "damaged SGI picture: no pixels";
    return false;
  }
  if (uint64_t(width) * height > (1u << 28)) {
    reason = "picture too large";
    return false;
  }
  // Beyond RGBA, further channels carry nothing a texture shows.
  const uint32_t used = std::min(channels, 4u);
  const size_t planeSize = size_t(width) * height;
  // Checked before the pixels are allocated: the file must hold them, or
  // (run-length encoded, where rows may share their runs) its table of rows.
  const uint64_t rows = uint64_t(height) * channels;
  const uint64_t least = storage == 0 ? uint64_t(planeSize) * channels * bytesPerValue : rows * 8;
  if (headerSize + least > size) {
    reason = storage == 0 ? "damaged SGI picture: the pixels end early" : "damaged SGI picture: its table of rows ends early";
    return false;
  }
  std::vector<uint8_t> planes(planeSize * used);
  if (storage == 0) {
    const uint8_t* at = data + headerSize;  // the top byte of each value
    for (size_t i = 0; i < planes.size(); ++i, at += bytesPerValue) planes[i] = *at;
  } else {
    // A start and a length per row of each channel, channel by channel.
    const uint8_t* starts = data + headerSize;
    for (uint32_t c = 0; c < used; ++c)
      for (uint32_t y = 0; y < height; ++y) {
        size_t start = bigEndian(starts + (size_t(c) * height + y) * 4, 4);
        if (!decodeRleRow(data, size, start, int(bytesPerValue), &planes[c * planeSize + size_t(y) * width], width)) {
          reason = "damaged SGI picture: row " + std::to_string(y) + " of channel " + std::to_string(c) +
                   " runs past the file or the row, or ends short";
          return false;
        }
      }
  }

  image.width = width;
  image.height = height;
  image.pixels.resize(planeSize * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const size_t from = size_t(height - 1 - y) * width;  // the file's rows go upwards
    uint8_t* out = &image.pixels[size_t(y) * width * 4];
    for (uint32_t x = 0; x < width; ++x, out += 4) {
      auto channel = [&](uint32_t c) { return planes[c * planeSize + from + x]; };
      uint8_t grey = channel(0);
      out[0] = grey, out[1] = grey, out[2] = grey, out[3] = 255;
      if (used == 2) out[3] = channel(1);
      if (used >= 3) out[1] = channel(1), out[2] = channel(2);
      if (used == 4) out[3] = channel(3);
    }
  }
  return true;
}
