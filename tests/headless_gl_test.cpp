#include "platform/headless_gl.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>

TEST(HeadlessGl, GivesACompatibilityContextThatDraws) {
  HeadlessGl gl(64, 32);
  ASSERT_NE(glGetString(GL_VERSION), nullptr);
  GLint depthBits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  EXPECT_GE(depthBits, 16);

  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Fixed-function immediate mode: a red quad over the top half.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor3f(1, 0, 0);
  glBegin(GL_QUADS);
  glVertex2f(-1, 0);
  glVertex2f(1, 0);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
  glFinish();

  auto pixels = gl.readPixels();
  auto at = [&](int x, int y) { return pixels.data() + (y * 64 + x) * 4; };
  EXPECT_EQ(at(10, 4)[0], 255);  // top row first: red
  EXPECT_EQ(at(10, 4)[2], 0);
  EXPECT_EQ(at(10, 28)[2], 255);  // bottom: the clear colour
}

// Asked for samples, the headless context draws into a multisampled target
// that readPixels resolves: greys along a slanted edge, none without. The
// frame read twice is the same, so reading leaves drawing where it was.
TEST(HeadlessGl, SamplesSmoothEdgesInTheFrameRead) {
  for (uint32_t samples : {0u, 4u}) {
    SCOPED_TRACE(samples);
    HeadlessGl gl(48, 40, samples);
    EXPECT_EQ(gl.smoothing.samples, samples);  // Mesa's llvmpipe offers 4
    glViewport(0, 0, 48, 40);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(-0.93f, -0.91f);
    glVertex2f(0.89f, -0.7f);
    glVertex2f(-0.6f, 0.94f);
    glEnd();
    glFinish();
    std::vector<uint8_t> first = gl.readPixels();
    int greys = 0;
    for (size_t i = 0; i < first.size(); i += 4) greys += first[i] > 8 && first[i] < 247;
    if (samples)
      EXPECT_GT(greys, 20);
    else
      EXPECT_EQ(greys, 0);
    glClear(GL_DEPTH_BUFFER_BIT);  // drawing goes on into the same target
    EXPECT_EQ(gl.readPixels(), first);
  }
}
