// Vector and matrix operations shared by the renderer, the animation and the
// presentation modes. Row-vector convention: a point p maps to p x M, the
// translation sits in elements 12 to 14, and A x B applies A first. The same
// sixteen floats go to glMultMatrixf unchanged.
#pragma once

#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/node.h"

#include <cstdint>

struct Vector3 {
  float x, y, z;
};

// Translation in elements 12 to 14; scaling along the axes.
Matrix translation(float x, float y, float z);
Matrix scaling(float x, float y, float z);

// A x B: A applied first.
Matrix multiply(const Matrix& a, const Matrix& b);
// False, with result untouched, when m is singular (its determinant is 0 or
// not a finite number).
bool inverse(const Matrix& m, Matrix& result);
Matrix transpose(const Matrix& m);
// (x, y, z, 1) x M, divided by the resulting w.
Vector3 transformPoint(const Vector3& p, const Matrix& m);
// (x, y, z, 0) x M: the upper 3x3 only.
Vector3 transformNormal(const Vector3& n, const Matrix& m);
// v / length(v); a zero vector stays zero.
Vector3 normalise(const Vector3& v);
// (n.x, n.y, n.z, -(p . n)).
Plane planeFromPointNormal(const Vector3& point, const Vector3& normal);
// Determinant of the upper-left 3x3; negative for a mirroring transform.
float determinant3(const Matrix& m);

inline Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector3 operator/(Vector3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 cross(Vector3 a, Vector3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vector3 v);
inline Vector3 toVector(const float v[3]) { return {v[0], v[1], v[2]}; }

// Axis-aligned boxes: an empty box has min +inf and max -inf, so the first
// point grown into it becomes both corners.
void grow(Bounds& box, const Vector3& p);
Vector3 centre(const Bounds& box);
// Length of max - centre.
float radius(const Bounds& box);
