/*
 * Scales a table of unit-cube faces by the half sizes, shifts the result along x, and lists it as
 * 36 unshared corners, 108 floats in all.
 */
#include "tests/support/box_mesh.h"

std::vector<float> boxTriangles(float halfX, float halfY, float halfZ, float x) {
  static const int faces[6][4][3] = {{{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
                                     {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
                                     {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
                                     {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
                                     {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
                                     {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}};
  const float half[3] = {halfX, halfY, halfZ};
  std::vector<float> out;
  // Corners 0, 1, 2 and 0, 2, 3 cut a face along one diagonal in table order, so reordering a
  // face's corners can turn it inwards.
  for (const auto& face : faces)
    for (int corner : {0, 1, 2, 0, 2, 3})
      for (int axis = 0; axis < 3; ++axis) out.push_back(float(face[corner][axis]) * half[axis] + (axis == 0 ? x : 0));
  return out;
}
