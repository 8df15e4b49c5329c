// Materials: eight map slots with texture-matrix tracks, animated colours and
// shininess, three raster flags. Loading is here; the drawing passes are
// defined with the rest of the GL state in render/material_state.cpp.
#pragma once

#include "scene/track.h"

#include <cstdint>

class Material {
public:
  static constexpr int reflectionMap = 0;
  static constexpr int baseMap = 3;

  void load(PackageStream& stream);

  // Drawing passes (render/).
  uint32_t passCount(uint32_t time);
  void beginPass(uint32_t pass, uint32_t time, bool vertexColours);
  void endPass();
  bool isBlended() const;

  Track<MatrixKey> mapMatrices[8];
  int32_t maps[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  Track<ColourKey> emission;
  Track<ColourKey> specular;
  Track<ColourKey> diffuse;
  Track<ColourKey> ambient;
  Track<ScalarKey> shininess;
  Track<ScalarKey> reservedScalar;
  uint8_t wireframe = 0;
  uint8_t twoSided = 0;
  uint8_t flat = 0;

  // What the last beginPass received, so endPass can undo it.
  uint32_t pass = 0;
  uint32_t passTime = 0;
  bool passVertexColours = false;
};
