// A box as glTF triangle corners, for scenes the tests write.
#pragma once

#include <vector>

// The corners of the twelve triangles of a box of the given half sizes
// centred at (x, 0, 0), wound to face outwards.
std::vector<float> boxTriangles(float halfX, float halfY, float halfZ, float x = 0);
