/*
 * Matrix, vector and box arithmetic on plain values: no function keeps state, so calls need no set
 * order. Matrices are sixteen floats in row order, element row * 4 + col, and points are
 * multiplied in from the left. Skinning chains multiply, inverse and transpose to get bone
 * matrices, then sends positions through transformPoint and normals through transformNormal. Boxes
 * are built point by point with grow, and centre and radius derive a bounding sphere from the
 * result.
 */
#include "render/math.h"

#include <cmath>

// Order matters: multiply(translation(1, 0, 0), scaling(2, 1, 1)) takes the origin to x = 2, the
// reverse order to x = 1.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col)
      r.m[row * 4 + col] = a.m[row * 4 + 0] * b.m[0 * 4 + col] + a.m[row * 4 + 1] * b.m[1 * 4 + col] +
                           a.m[row * 4 + 2] * b.m[2 * 4 + col] + a.m[row * 4 + 3] * b.m[3 * 4 + col];
  return r;
}

bool inverse(const Matrix& matrix, Matrix& result) {
  // Cofactors through 2x2 sub-determinants of the top and bottom row pairs,
  // in double so that bone chains keep their precision.
  double m[16];
  for (int i = 0; i < 16; ++i) m[i] = matrix.m[i];
  double s0 = m[0] * m[5] - m[4] * m[1];
  double s1 = m[0] * m[6] - m[4] * m[2];
  double s2 = m[0] * m[7] - m[4] * m[3];
  double s3 = m[1] * m[6] - m[5] * m[2];
  double s4 = m[1] * m[7] - m[5] * m[3];
  double s5 = m[2] * m[7] - m[6] * m[3];
  double c5 = m[10] * m[15] - m[14] * m[11];
  double c4 = m[9] * m[15] - m[13] * m[11];
  double c3 = m[9] * m[14] - m[13] * m[10];
  double c2 = m[8] * m[15] - m[12] * m[11];
  double c1 = m[8] * m[14] - m[12] * m[10];
  double c0 = m[8] * m[13] - m[12] * m[9];
  double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // A NaN determinant compares unequal to 0, so the finiteness test is what rejects it. The zero
  // test is exact: a nearly singular matrix is still inverted.
  if (det == 0 || !std::isfinite(det)) return false;
  double k = 1.0 / det;
  double r[16] = {
      (m[5] * c5 - m[6] * c4 + m[7] * c3) * k,    (-m[1] * c5 + m[2] * c4 - m[3] * c3) * k,
      (m[13] * s5 - m[14] * s4 + m[15] * s3) * k, (-m[9] * s5 + m[10] * s4 - m[11] * s3) * k,
      (-m[4] * c5 + m[6] * c2 - m[7] * c1) * k,   (m[0] * c5 - m[2] * c2 + m[3] * c1) * k,
      (-m[12] * s5 + m[14] * s2 - m[15] * s1) * k, (m[8] * s5 - m[10] * s2 + m[11] * s1) * k,
      (m[4] * c4 - m[5] * c2 + m[7] * c0) * k,    (-m[0] * c4 + m[1] * c2 - m[3] * c0) * k,
      (m[12] * s4 - m[13] * s2 + m[15] * s0) * k, (-m[8] * s4 + m[9] * s2 - m[11] * s0) * k,
      (-m[4] * c3 + m[5] * c1 - m[6] * c0) * k,   (m[0] * c3 - m[1] * c1 + m[2] * c0) * k,
      (-m[12] * s3 + m[13] * s1 - m[14] * s0) * k, (m[8] * s3 - m[9] * s1 + m[10] * s0) * k,
  };
  for (int i = 0; i < 16; ++i) result.m[i] = float(r[i]);
  return true;
}

Matrix transpose(const Matrix& m) {
  Matrix r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) r.m[col * 4 + row] = m.m[row * 4 + col];
  return r;
}

// The resulting w must not be 0. With 0, 0, 0, 1 in elements 3, 7, 11 and 15, w is 1 and the
// division changes nothing.
Vector3 transformPoint(const Vector3& p, const Matrix& m) {
  const float* e = m.m;
  float x = p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12];
  float y = p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13];
  float z = p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14];
  float w = p.x * e[3] + p.y * e[7] + p.z * e[11] + e[15];
  return {x / w, y / w, z / w};
}

// The result is not rescaled to unit length; deformSubMesh normalises only after summing the
// weighted bones.
Vector3 transformNormal(const Vector3& n, const Matrix& m) {
  const float* e = m.m;
  return {n.x * e[0] + n.y * e[4] + n.z * e[8], n.x * e[1] + n.y * e[5] + n.z * e[9],
          n.x * e[2] + n.y * e[6] + n.z * e[10]};
}

float length(Vector3 v) { return std::sqrt(dot(v, v)); }

Vector3 normalise(const Vector3& v) {
  float l = length(v);
  // Avoids 0 / 0, which would give NaN; a skinned vertex that follows no bone arrives here with a
  // zero normal.
  if (l == 0) return {0, 0, 0};
  return v / l;
}

// Point (0, 0, 5) with normal (0, 0, 1) gives (0, 0, 1, -5); putting in a point at z = 7 yields 2,
// its signed distance, as the normal has unit length.
Plane planeFromPointNormal(const Vector3& point, const Vector3& normal) {
  return {normal.x, normal.y, normal.z, -dot(point, normal)};
}

// Expanded along the third row; scaling(-1, 1, 1) gives -1.
float determinant3(const Matrix& matrix) {
  const float* m = matrix.m;
  // Elements m11..m33 in row order: m[0] m[1] m[2] / m[4] m[5] m[6] / m[8] m[9] m[10].
  return m[8] * (m[1] * m[6] - m[2] * m[5]) + m[9] * (m[2] * m[4] - m[0] * m[6]) +
         m[10] * (m[0] * m[5] - m[1] * m[4]);
}

void grow(Bounds& box, const Vector3& p) {
  const float v[3] = {p.x, p.y, p.z};
  // Two separate tests, not an else-if, because the first point in an empty box must set both
  // corners.
  for (int i = 0; i < 3; ++i) {
    if (v[i] > box.max[i]) box.max[i] = v[i];
    if (v[i] < box.min[i]) box.min[i] = v[i];
  }
}

// An empty box gives NaN here, from adding opposite infinities, and so in radius too.
Vector3 centre(const Bounds& box) {
  return {(box.min[0] + box.max[0]) / 2, (box.min[1] + box.max[1]) / 2, (box.min[2] + box.max[2]) / 2};
}

// Half the box's diagonal: corners (0, 0, 0) and (2, 4, 4) have centre (1, 2, 2) and radius 3.
float radius(const Bounds& box) { return length(toVector(box.max) - centre(box)); }

Matrix translation(float x, float y, float z) {
  Matrix m = identityMatrix;
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return m;
}

Matrix scaling(float x, float y, float z) {
  Matrix m = identityMatrix;
  m.m[0] = x;
  m.m[5] = y;
  m.m[10] = z;
  return m;
}
