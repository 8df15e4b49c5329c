// 8-bit PNG encoding with libpng into memory, for the package writer.
#include "tools/pack/package_writer.h"

#include <png.h>

#include <stdexcept>

namespace {

// Receives the encoded stream piece by piece and appends it to the vector that encodePng
// registered as libpng's io pointer.
void appendToVector(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Passed because, given a null flush callback, libpng falls back to its default one, which treats
// the io pointer as a FILE*.
void flushNothing(png_structp) {}

}  // namespace

std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, uint32_t pixelFormat, const uint8_t* pixels) {
  int colourType;
  uint32_t bytesPerPixel;
  switch (pixelFormat) {
    case PixelGrey: colourType = PNG_COLOR_TYPE_GRAY, bytesPerPixel = 1; break;
    case PixelRgba: colourType = PNG_COLOR_TYPE_RGB_ALPHA, bytesPerPixel = 4; break;
    case PixelRgb: colourType = PNG_COLOR_TYPE_RGB, bytesPerPixel = 3; break;
    default: throw std::runtime_error("encodePng: unknown pixel format " + std::to_string(pixelFormat));
  }
  if (width == 0 || height == 0) throw std::runtime_error("encodePng: an image needs at least one pixel");

  // Both vectors exist before setjmp, so a jump back skips no constructor and the throw still
  // frees them.
  std::vector<uint8_t> out;
  std::vector<png_bytep> rows(height);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) throw std::runtime_error("encodePng: libpng could not start");
  png_infop info = png_create_info_struct(png);
  // A libpng error during the calls below jumps back here with a nonzero result, and becomes an
  // exception once both structs are freed.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("encodePng: libpng failed");
  }
  png_set_write_fn(png, &out, appendToVector, flushNothing);
  png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Rows are tightly packed and point into the caller's pixels: at width 3 in RGB, row 2 starts at
  // byte 18. The size_t cast keeps large offsets from wrapping at 32 bits.
  for (uint32_t row = 0; row < height; ++row)
    rows[row] = const_cast<png_bytep>(pixels + size_t(row) * width * bytesPerPixel);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}
