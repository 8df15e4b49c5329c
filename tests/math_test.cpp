/*
 * Checks the matrix, vector, plane and box helpers against results small enough to work out by
 * hand, plus seeded random matrices for the inverse. Matrices are sixteen floats with the
 * translation in m[12] to m[14], and the left factor of a product acts first; the expected numbers
 * rest on both. The tests share no state, so each can run alone.
 */
#include "render/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

void expectNear(const Matrix& a, const Matrix& b, float tolerance) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

}  // namespace

TEST(Math, ProductAppliesTheLeftFactorFirst) {
  // Translate then scale: (1,0,0) -> (3,0,0) -> (6,0,0). The other order gives 5.
  Vector3 p = transformPoint({1, 0, 0}, multiply(translation(2, 0, 0), scaling(2, 2, 2)));
  EXPECT_FLOAT_EQ(p.x, 6);
  // Scaling first: 1 * 2 = 2, then the move by 2 gives 4.
  p = transformPoint({1, 0, 0}, multiply(scaling(2, 2, 2), translation(2, 0, 0)));
  EXPECT_FLOAT_EQ(p.x, 4);
}

TEST(Math, InverseUndoesRandomMatricesAndRefusesSingularOnes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-3, 3);
  for (int n = 0; n < 50; ++n) {
    Matrix m;
    for (float& e : m.m) e = value(random);
    Matrix inv;
    ASSERT_TRUE(inverse(m, inv));
    expectNear(multiply(m, inv), identityMatrix, 2e-3f);
  }
  // A recognisable value, so that the exact comparison at the end catches a refused call that
  // wrote part of a result.
  Matrix inv = translation(9, 9, 9);
  EXPECT_FALSE(inverse(scaling(1, 0, 1), inv));
  Matrix zero{};
  EXPECT_FALSE(inverse(zero, inv));
  expectNear(inv, translation(9, 9, 9), 0);  // untouched on failure
}

TEST(Math, PointsDivideByWAndNormalsIgnoreTranslation) {
  Matrix m = translation(1, 2, 3);
  m.m[15] = 2;  // w of a point becomes 2
  // (1,1,1) moves to (2,3,4), then the division by w = 2 gives (1, 1.5, 2).
  Vector3 p = transformPoint({1, 1, 1}, m);
  EXPECT_FLOAT_EQ(p.x, 1);
  EXPECT_FLOAT_EQ(p.y, 1.5f);
  EXPECT_FLOAT_EQ(p.z, 2);
  Vector3 n = transformNormal({0, 1, 0}, multiply(scaling(1, 3, 1), m));
  EXPECT_FLOAT_EQ(n.x, 0);
  EXPECT_FLOAT_EQ(n.y, 3);
  EXPECT_FLOAT_EQ(n.z, 0);

  Matrix t = transpose(m);
  EXPECT_EQ(t.m[3], 1);
  EXPECT_EQ(t.m[12], 0);
  expectNear(transpose(t), m, 0);
}

TEST(Math, SmallVectorOperations) {
  Vector3 n = normalise({3, 0, 4});
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  // Dividing by a length of zero would give NaN.
  Vector3 zero = normalise({0, 0, 0});
  EXPECT_EQ(zero.x, 0);
  EXPECT_FALSE(std::isnan(zero.y));

  Plane p = planeFromPointNormal({1, 2, 3}, {0, 0, 1});
  EXPECT_EQ(p.c, 1);
  // d is minus the dot product of normal and point: -(3 * 1).
  EXPECT_EQ(p.d, -3);

  // A mirror in x turns the determinant negative.
  EXPECT_FLOAT_EQ(determinant3(scaling(2, 3, 4)), 24);
  EXPECT_FLOAT_EQ(determinant3(scaling(-1, 1, 1)), -1);
  Matrix shear = identityMatrix;
  shear.m[4] = 5;  // m21
  shear.m[9] = 2;  // m32
  EXPECT_FLOAT_EQ(determinant3(shear), 1);
}

TEST(Math, BoxesGrowFromEmpty) {
  // A new box must hold no point, not the origin: otherwise min[0] would stay 0 after growing to x
  // = 1.
  Bounds box;
  grow(box, {1, -2, 3});
  EXPECT_EQ(box.min[0], 1);
  EXPECT_EQ(box.max[0], 1);
  grow(box, {-1, 2, 3});
  Vector3 c = centre(box);
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 0);
  EXPECT_EQ(c.z, 3);
  // Half extents 1, 2 and 0 give sqrt(1 + 4).
  EXPECT_FLOAT_EQ(radius(box), std::sqrt(5.0f));
}
