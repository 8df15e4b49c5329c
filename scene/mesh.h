// Models and meshes: ready-to-draw interleaved vertices, 16-bit triangle
// indices and, for skinned meshes, per-vertex skin weights.
#pragma once

#include "scene/track.h"

#include <cstdint>
#include <vector>

// The interleaved drawing format handed to OpenGL as client arrays.
struct Vertex {
  float position[3];
  float normal[3];
  uint8_t colour[4];
  float texCoord[2];
};
static_assert(sizeof(Vertex) == 36);

struct SkinWeights {
  int32_t boneNodes[4];  // node indices, -1 = none
  float weights[4];  // unused entries hold NaN
};
static_assert(sizeof(SkinWeights) == 32);

struct ReservedTriple {
  float values[9];
};
static_assert(sizeof(ReservedTriple) == 36);

// min x, y, z then max x, y, z; empty is min +inf, max -inf.
struct Bounds {
  float min[3] = {__builtin_inff(), __builtin_inff(), __builtin_inff()};
  float max[3] = {-__builtin_inff(), -__builtin_inff(), -__builtin_inff()};
};
static_assert(sizeof(Bounds) == 24);

struct SubMesh {
  Array<Vertex> deformedVertices;  // skinned meshes only, rewritten per deformation
  Array<ReservedTriple> reservedTriples;
  Array<SkinWeights> skinWeights;
  Array<Vertex> vertices;
  Array<uint16_t> indices;
  Bounds bounds;
  float radius = 0;
  uint32_t materialSlot = 0;  // into the drawing node's list, modulo its length
};

struct Mesh {
  void load(PackageStream& stream);

  std::vector<SubMesh> subMeshes;
  Bounds bounds;
  float radius = 0;
  uint8_t skinned = 0;
  uint32_t deformedAt = 0xFFFFFFFF;  // scene time of the last deformation
};

struct Model {
  void load(PackageStream& stream);

  Track<MeshKey> meshes;
  Bounds bounds;
  float radius = 0;
};
