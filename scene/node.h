// Nodes: the transform hierarchy. A node places a model, frames the hierarchy,
// or serves as a bone of a skinned mesh.
#pragma once

#include "scene/track.h"

#include <cstdint>
#include <vector>

struct Matrix {
  float m[16];
};
static_assert(sizeof(Matrix) == 64);
inline constexpr Matrix identityMatrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

class Node {
public:
  void load(PackageStream& stream);

  // Brings hierarchyMatrix and worldMatrix to time (render/animation.cpp).
  void updateMatrices(uint32_t time);

  Track<MatrixKey> transform;
  Matrix boneOffset = identityMatrix;
  Matrix bindShape = identityMatrix;
  Matrix pivot = identityMatrix;
  Array<uint32_t> children;
  Array<uint32_t> materials;
  Array<uint32_t> reservedList;
  int32_t parent = -1;
  int32_t model = -1;
  uint8_t vertexColours = 0;
  uint8_t depthWrite = 1;
  uint8_t depthTest = 1;
  uint8_t twoSided = 0;
  uint8_t drawLast = 0;
  uint8_t lit = 1;

  // Run time.
  Matrix worldMatrix = identityMatrix;
  Matrix hierarchyMatrix = identityMatrix;
  float worldCentre[3] = {0, 0, 0};
  uint32_t updatedAt = 0xFFFFFFFF;
};
