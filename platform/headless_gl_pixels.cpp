// Reading a headless context's frame back, and its multisampled target:
// plain OpenGL, the same on every platform.
#include "platform/headless_gl.h"

#include <GL/gl.h>

#include <algorithm>

std::vector<uint8_t> HeadlessGl::readPixels() const {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  // Resolved into the back buffer: the context's own buffers have no
  // samples, so the copy has the same format wherever it runs.
  resolveSampleBuffer(smoothing, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  drawIntoSampleBuffer(smoothing);
  // OpenGL's rows go bottom up; callers think of images top row first.
  size_t row = size_t(width) * 4;
  std::vector<uint8_t> flipped(rgba.size());
  for (int y = 0; y < height; ++y)
    std::copy_n(rgba.data() + (height - 1 - y) * row, row, flipped.data() + y * row);
  return flipped;
}

