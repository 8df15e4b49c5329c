// Textures: a complete PNG in the package, decoded once at load, uploaded to
// OpenGL lazily on first bind and again in every new rendering context.
#pragma once

#include "scene/array.h"
#include "scene/package_stream.h"

#include <cstdint>

class Image {
public:
  virtual ~Image() = default;

  // Reads one PNG from the stream, consuming exactly its bytes.
  bool decodePng(PackageStream& stream);

  uint32_t height = 0;
  uint32_t width = 0;
  Array<uint8_t> pixels;  // height rows, top row first
  uint32_t pixelFormat = 2;  // 0 grey, 1 RGBA, 2 RGB
  // Set by a decodePng that returned false: whatever it left in pixels (rows
  // it never reached, a layout no upload takes) is not an image.
  bool decodeFailed = false;
};

enum PixelFormat : uint32_t { PixelGrey = 0, PixelRgba = 1, PixelRgb = 2 };

class Texture : public Image {
public:
  ~Texture() override;

  void load(PackageStream& stream);

  // Binds to GL_TEXTURE_2D, creating the GL texture (with mipmaps) when the
  // current context does not know glName. Needs a current context.
  void bind();
  void deleteGlTexture();

  uint32_t glName = 0;
  uint8_t opaque = 1;
};
