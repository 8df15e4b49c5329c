#include "scene/texture.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace {

struct UploadLayout {
  GLenum format;
  uint32_t bytesPerPixel;
};

// Grey and RGB images are uploaded in their own layout; anything else (a
// failed decode) has no layout that bind could trust.
UploadLayout layoutOf(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case PixelGrey: return {GL_LUMINANCE, 1};
    case PixelRgba: return {GL_RGBA, 4};
    case PixelRgb: return {GL_RGB, 3};
    default: return {0, 0};
  }
}

}  // namespace

Texture::~Texture() {
  if (glName) glDeleteTextures(1, &glName);
  glName = 0;
}

void Texture::load(PackageStream& stream) {
  opaque = readValue<uint8_t>(stream);
  decodePng(stream);
}

void Texture::bind() {
  if (glIsTexture(glName)) {
    glBindTexture(GL_TEXTURE_2D, glName);
    return;
  }
  glGenTextures(1, &glName);
  glBindTexture(GL_TEXTURE_2D, glName);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);

  // Only pixels of a complete decode that exactly fill width x height in the
  // stated layout are handed over; a texture whose decode failed gets one
  // white texel, which draws like no texture at all.
  UploadLayout layout = layoutOf(pixelFormat);
  bool usable = !decodeFailed && width && height && layout.format &&
                pixels.size() == uint64_t(width) * height * layout.bytesPerPixel;
  static const uint8_t white[4] = {255, 255, 255, 255};
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // grey and RGB rows are not padded
  if (usable)
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, GLint(width), GLint(height), layout.format, GL_UNSIGNED_BYTE,
                      pixels.data());
  else
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);

  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

void Texture::deleteGlTexture() {
  if (glName) glDeleteTextures(1, &glName);
  glName = 0;
}
