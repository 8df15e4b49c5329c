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
