// Source pictures: PNG through libpng, JPEG through libjpeg, SGI through our
// own reader, and the other formats real scenes carry (TGA, BMP, GIF, PSD,
// HDR) through stb_image, all
// to 8-bit RGBA with the top row first, as the package stores them.
#include "tools/pack/importer.h"
#include "tools/pack/sgi_decode.h"

#include <png.h>
#include <stb_image.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

namespace {

bool decodePngBytes(const uint8_t* data, size_t size, RgbaImage& image, std::string& reason) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) {
    reason = std::string("damaged PNG: ") + png.message;
    return false;
  }
  png.format = PNG_FORMAT_RGBA;
  // Pictures of more than 2^28 pixels would not fit a texture anyway.
  if (uint64_t(png.width) * png.height > (1u << 28)) {
    png_image_free(&png);
    reason = "PNG too large";
    return false;
  }
  image.width = png.width;
  image.height = png.height;
  image.pixels.resize(size_t(PNG_IMAGE_SIZE(png)));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    reason = std::string("damaged PNG: ") + png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr info) {
  JpegError* error = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, error->message);
  std::longjmp(error->jump, 1);
}

void ignoreJpegMessage(j_common_ptr, int) {}

bool decodeJpegBytes(const uint8_t* data, size_t size, RgbaImage& image, std::string& reason) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = onJpegError;
  error.manager.emit_message = ignoreJpegMessage;
  std::vector<uint8_t> row;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    reason = std::string("damaged JPEG: ") + error.message;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, (unsigned long)size);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (uint64_t(info.output_width) * info.output_height > (1u << 28)) {
    jpeg_destroy_decompress(&info);
    reason = "JPEG too large";
    return false;
  }
  image.width = info.output_width;
  image.height = info.output_height;
  image.pixels.assign(size_t(image.width) * image.height * 4, 255);
  row.resize(size_t(image.width) * 3);
  while (info.output_scanline < info.output_height) {
    uint8_t* rows[1] = {row.data()};
    uint32_t y = info.output_scanline;
    jpeg_read_scanlines(&info, rows, 1);
    uint8_t* out = &image.pixels[size_t(y) * image.width * 4];
    for (uint32_t x = 0; x < image.width; ++x) std::memcpy(out + x * 4, &row[x * 3], 3);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// stb_image guesses a TGA from a few header bytes, so it is asked last.
bool decodeStbBytes(const uint8_t* data, size_t size, RgbaImage& image, std::string& reason) {
  int width = 0, height = 0, channels = 0;
  if (size > size_t(INT32_MAX) || !stbi_info_from_memory(data, int(size), &width, &height, &channels)) {
    reason = "not a picture format pack reads (PNG, JPEG, TGA, BMP, GIF, PSD, HDR, SGI)";
    return false;
  }
  if (uint64_t(width) * uint64_t(height) > (1u << 28)) {
    reason = "picture too large";
    return false;
  }
  // An HDR picture comes down to 8 bits with stb_image's gamma of 2.2; a GIF
  // gives its first frame.
  stbi_uc* pixels = stbi_load_from_memory(data, int(size), &width, &height, &channels, 4);
  if (!pixels) {
    const char* cause = stbi_failure_reason();
    reason = std::string("damaged picture: ") + (cause ? cause : "unknown cause");
    return false;
  }
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.pixels.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
  stbi_image_free(pixels);
  return true;
}

}  // namespace

bool decodeImage(const uint8_t* data, size_t size, RgbaImage& image, std::string& reason) {
  static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(data, pngSignature, 8) == 0) return decodePngBytes(data, size, image, reason);
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return decodeJpegBytes(data, size, image, reason);
  if (isSgiPicture(data, size)) return decodeSgi(data, size, image, reason);
  return decodeStbBytes(data, size, image, reason);
}
