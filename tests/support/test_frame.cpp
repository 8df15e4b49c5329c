/*
 * Draws two fixed test pictures with immediate-mode OpenGL into whatever context and target are
 * current, setting the viewport and matrices itself.
 */
#include "tests/support/test_frame.h"

#include <GL/gl.h>

namespace {

void topHalf(float z, float r, float g, float b) {
  glColor3f(r, g, b);
  glBegin(GL_QUADS);
  glVertex3f(-1, 0, z);
  glVertex3f(1, 0, z);
  glVertex3f(1, 1, z);
  glVertex3f(-1, 1, z);
  glEnd();
}

}  // namespace

void drawTestFrame(int32_t width, int32_t height) {
  glViewport(0, 0, width, height);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // With identity matrices, z -0.5 is stored as depth 0.25 and z 0.5 as 0.75, so the later blue
  // quad fails GL_LEQUAL.
  topHalf(-0.5f, 0, 1, 0);
  topHalf(0.5f, 0, 0, 1);
  glFinish();
}

void drawSlantedTriangle(int32_t width, int32_t height) {
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit is one pixel here: at 64 x 64 the corners are (1.5, 1.5), (61.5, 5.3) and (7.7,
  // 62.8).
  glOrtho(0, width, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glColor3f(1, 1, 1);
  glBegin(GL_TRIANGLES);
  glVertex2f(1.5f, 1.5f);
  glVertex2f(float(width) - 2.5f, 5.3f);
  glVertex2f(7.7f, float(height) - 1.2f);
  glEnd();
}
