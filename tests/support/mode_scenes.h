// Small scenes for the presentation modes' tests, built straight into the
// global Scene: lit cubes, a camera, a background colour.
#pragma once

#include "scene/scene.h"
#include "tools/pack/package_writer.h"

#include <cstdint>
#include <vector>

// Camera at the origin looking along +y with +z up, perspective, zoom 1: the
// pose in which the dynamics mode's start positions lie inside the view.
Camera& addLookingCamera(float fieldOfView, float nearClip, float farClip);

// A cube of the given side centred at the origin (one sub-mesh, one diffuse
// material of the given colour), and a drawable node showing it at
// translation (x, y, z). Returns the node; buildDrawableNodes is left to the
// caller.
Node& addBoxModel(float side, float x = 0, float y = 0, float z = 0, const float colour[4] = nullptr);

void setBackground(float r, float g, float b);

// What a mode's load reads, as the package writer stores it: the default
// common record, the mode's own fields, then a marker 0xCAFE (4 bytes) that
// load must leave unread.
std::vector<uint8_t> modeRecordBytes(const ModeData& mode);
inline constexpr uint32_t recordEndMarker = 0xCAFE;
