// PNG decoding through libpng over a PackageStream. libpng reports errors by
// longjmp; a stream error thrown inside its read callback is parked and
// rethrown once libpng's C frames are gone.
#include "scene/texture.h"

#include "platform/platform.h"

#include <png.h>

#include <cstdio>
#include <exception>
#include <vector>

namespace {

// Larger sides are refused before any pixel memory is allocated.
constexpr uint32_t maximumSide = 16384;

struct PngReadContext {
  PackageStream* stream;
  std::exception_ptr streamError;
  std::vector<png_bytep> rows;  // lives here, not on a frame that longjmp crosses
};

void readFromStream(png_structp png, png_bytep data, size_t length) {
  auto* context = static_cast<PngReadContext*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    if (length > UINT32_MAX) throw PackageError("PNG: a read of more than 4 GiB");
    context->stream->read(data, uint32_t(length));
  } catch (...) {
    context->streamError = std::current_exception();
    failed = true;
  }
  // Outside the handler: png_error leaves by longjmp.
  if (failed) png_error(png, "the package stream failed");
}

void onError(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngReadContext*>(png_get_error_ptr(png));
  if (!context->streamError) fprintf(stderr, "libpng error: %s\n", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp message) { fprintf(stderr, "libpng warning: %s\n", message); }

}  // namespace

bool Image::decodePng(PackageStream& stream) {
  decodeFailed = true;  // until the pixels are complete
  uint8_t signature[8];
  stream.read(signature, sizeof signature);
  if (png_sig_cmp(signature, 0, sizeof signature) != 0) return false;

  PngReadContext context{&stream, nullptr, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (context.streamError) std::rethrow_exception(context.streamError);
    return false;
  }
  png_set_read_fn(png, &context, readFromStream);
  png_set_sig_bytes(png, sizeof signature);
  png_set_user_limits(png, maximumSide, maximumSide);

  png_read_info(png, info);
  int bitDepth = png_get_bit_depth(png, info);
  int colourType = png_get_color_type(png, info);
  // The pixels as the PNG stores them still have to be inflated from what
  // the stream can deliver, so a header promising more is refused before any
  // pixel memory is allocated. What the transformations below add to them
  // (a 1-bit palette index becomes four bytes) is bounded by the side cap,
  // not by the stream: a well-compressed palette image is a valid texture.
  uint64_t storedBits = uint64_t(png_get_image_width(png, info)) * png_get_image_height(png, info) *
                        png_get_channels(png, info) * uint64_t(bitDepth);
  uint64_t streamLimit = stream.remainingBound > UINT64_MAX / 1032 ? UINT64_MAX : stream.remainingBound * 1032 + 4096;
  if (storedBits / 8 > streamLimit) png_error(png, "image larger than the rest of the package could hold");
  if (bitDepth == 16) png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
  if (bitDepth < 8) png_set_expand(png);
  png_set_expand(png);  // a tRNS chunk becomes an alpha channel
  if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_color_16p background;
  if (png_get_bKGD(png, info, &background)) png_set_background(png, background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
  double fileGamma;
  if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, 2.2, fileGamma);
  png_read_update_info(png, info);

  uint32_t newWidth = png_get_image_width(png, info);
  uint32_t newHeight = png_get_image_height(png, info);
  colourType = png_get_color_type(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  uint64_t imageBytes = uint64_t(newHeight) * rowBytes;
  width = newWidth;
  height = newHeight;
  pixels.resize(imageBytes);
  populatePages(pixels.data(), pixels.size());
  context.rows.resize(height);
  for (uint32_t row = 0; row < height; ++row) context.rows[row] = pixels.data() + row * rowBytes;
  png_read_image(png, context.rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);

  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: pixelFormat = PixelGrey; break;
    case PNG_COLOR_TYPE_RGB: pixelFormat = PixelRgb; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: pixelFormat = PixelRgba; break;
    default: return false;  // palette or grey with alpha: bind will not use these pixels
  }
  decodeFailed = false;
  return true;
}
