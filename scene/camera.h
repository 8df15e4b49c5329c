// Cameras and lights: plain records of world-space tracks, not attached to nodes.
#pragma once

#include "scene/track.h"

#include <cstdint>
#include <string>

struct Plane {
  float a, b, c, d;
};

class Camera {
public:
  void load(PackageStream& stream);

  // Projection, view and the six world-space frustum planes at time
  // (render/camera.cpp). Needs a current context.
  void apply(uint32_t time);

  Track<CameraKey> keys;
  Plane frustum[6] = {{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0},
                      {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}};
  std::string name;
};

class Light {
public:
  void load(PackageStream& stream);

  // Loads GL_LIGHT0 + slot at time (render/material_state.cpp).
  void apply(uint32_t slot, uint32_t time);

  Track<ScalarKey> quadraticAttenuation;
  Track<ScalarKey> constantAttenuation;
  Track<ScalarKey> linearAttenuation;
  Track<VectorKey> spotDirection;
  Track<ScalarKey> spotExponent;
  Track<ScalarKey> spotCutoff;
  Track<ColourKey> position;  // x, y, z, w
  Track<ColourKey> specular;
  Track<ColourKey> diffuse;
  uint8_t reservedFlag = 0;
  uint32_t type = 1;
};
