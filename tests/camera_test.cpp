#include "platform/headless_gl.h"
#include "scene/camera.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

namespace {

CameraKey key(float fieldOfView, bool perspective, float zoom = 1, float z = 0) {
  CameraKey k{};
  k.startTime = 0;
  k.endTime = 100;
  k.direction[2] = -1;
  k.position[2] = z;
  k.up[1] = 1;
  k.fieldOfView = fieldOfView;
  k.perspective = perspective ? 0x101 : 0x100;  // only the low byte counts
  k.nearClip = 1;
  k.farClip = 100;
  k.zoom = zoom;
  return k;
}

struct CameraApply : testing::Test {
  HeadlessGl gl{64, 32};
  Camera camera;

  void apply(const CameraKey& k) {
    camera.keys.keys.assign(1, k);
    camera.keys.cursor = nullptr;
    camera.apply(0);
  }
  void expectPlane(int i, float a, float b, float c, float d) {
    const Plane& p = camera.frustum[i];
    const float e = 1e-5f;
    EXPECT_NEAR(p.a, a, e) << "plane " << i;
    EXPECT_NEAR(p.b, b, e) << "plane " << i;
    EXPECT_NEAR(p.c, c, e) << "plane " << i;
    EXPECT_NEAR(p.d, d, e + std::abs(d) * 2e-6f) << "plane " << i;
  }
  std::array<float, 16> matrix(GLenum which) {
    std::array<float, 16> m;
    glGetFloatv(which, m.data());
    return m;
  }
};

const float r5 = 1 / std::sqrt(5.0f), r2 = 1 / std::sqrt(2.0f);

}  // namespace

TEST_F(CameraApply, PerspectiveMatricesAndPlanes) {
  apply(key(90, true));
  // f = 1 / tan(45 degrees) = 1, aspect 64 / 32.
  auto p = matrix(GL_PROJECTION_MATRIX);
  EXPECT_FLOAT_EQ(p[0], 0.5f);
  EXPECT_FLOAT_EQ(p[5], 1);
  EXPECT_FLOAT_EQ(p[10], -101.0f / 99);
  EXPECT_FLOAT_EQ(p[11], -1);
  EXPECT_FLOAT_EQ(p[14], -200.0f / 99);
  // At the origin looking down -z with y up, the view is the identity, and
  // the modelview stack is current.
  auto v = matrix(GL_MODELVIEW_MATRIX);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(v[i], i % 5 == 0 ? 1 : 0, 1e-6f);
  GLint mode;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);

  // Right, left, bottom, top, far, near; the sides open 2:1 wide, 1:1 high.
  expectPlane(0, -r5, 0, -2 * r5, 0);
  expectPlane(1, r5, 0, -2 * r5, 0);
  expectPlane(2, 0, r2, -r2, 0);
  expectPlane(3, 0, -r2, -r2, 0);
  expectPlane(4, 0, 0, 1, 100);
  expectPlane(5, 0, 0, -1, -1);
}

TEST_F(CameraApply, PlanesAreInWorldSpaceAndZoomMovesNearAndFar) {
  apply(key(90, true, 2, 10));
  expectPlane(5, 0, 0, -1, 10 - 0.5f);  // near at 1 / 2 in front of z = 10
  expectPlane(4, 0, 0, 1, 50 - 10);
  expectPlane(0, -r5, 0, -2 * r5, 20 * r5);  // the image itself is unchanged
}

TEST_F(CameraApply, OrthographicHalfHeightIsTheViewAtZoomDistance) {
  apply(key(90, false));
  expectPlane(0, -1, 0, 0, 2);  // half width = half height 1 x aspect 2
  expectPlane(3, 0, -1, 0, 1);
  expectPlane(2, 0, 1, 0, 1);
  apply(key(90, false, 3));
  expectPlane(3, 0, -1, 0, 3);
}

TEST_F(CameraApply, TallAndEmptyViewports) {
  glViewport(0, 0, 32, 64);
  apply(key(90, true));
  EXPECT_FLOAT_EQ(matrix(GL_PROJECTION_MATRIX)[0], 2);  // aspect 0.5: narrower, not shorter
  EXPECT_FLOAT_EQ(matrix(GL_PROJECTION_MATRIX)[5], 1);

  // A minimised window: a square aspect, and finite planes.
  glViewport(0, 0, 64, 0);
  apply(key(90, true));
  EXPECT_FLOAT_EQ(matrix(GL_PROJECTION_MATRIX)[0], 1);
  for (const Plane& p : camera.frustum) EXPECT_TRUE(std::isfinite(p.a + p.b + p.c + p.d));
}

TEST_F(CameraApply, SameTimeSameResultAndNoKeysCullsNothing) {
  apply(key(60, true, 1, 3));
  auto projection = matrix(GL_PROJECTION_MATRIX);
  Plane planes[6];
  std::copy(camera.frustum, camera.frustum + 6, planes);
  camera.apply(0);
  EXPECT_EQ(matrix(GL_PROJECTION_MATRIX), projection);
  EXPECT_EQ(std::memcmp(planes, camera.frustum, sizeof planes), 0);

  Camera empty;
  empty.apply(5);
  for (const Plane& p : empty.frustum) EXPECT_GT(p.a * 1e6f + p.b * -1e6f + p.c * 1e6f + p.d, 0);
  EXPECT_EQ(matrix(GL_PROJECTION_MATRIX)[0], 1);
}
