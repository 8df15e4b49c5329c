// Deterministic synthetic packages. The typical variant has the shape of a
// typical authored package: 15 models (one skinned), 12 RGBA textures, one
// camera, 59 materials, 4 lights and 217 nodes with 197,032 transform keys,
// about 19 MB inflated, shown in the scene mode through camera 0. The small
// variant keeps the same collections with short tracks, small textures and
// coarse meshes (a few hundred KB), for quick tests.
#pragma once

#include "scene/scene.h"
#include "tools/pack/package_writer.h"

#include <cstdint>
#include <vector>

enum class SynthVariant { Small, Typical };

// Every number that differs between the variants.
struct SynthShape {
  uint32_t frameCount;  // ticks of the timeline (the saver record's frameCount)
  uint32_t trackKeys;  // keys of every fully animated node and of the camera
  uint32_t longTrackKeys;  // the one node whose track stops early
  uint32_t lightKeys[4];  // diffuse and specular keys of each light
  uint32_t textureDivisor;  // texture sides are the typical sides divided by this
  uint32_t tessellation;  // rigid mesh grids, in percent of the typical ones
};

SynthShape synthShape(SynthVariant variant);

// The scene in memory; writePayload stores it as it is.
Scene synthScene(SynthVariant variant);
// `copies` copies of the variant's content in one scene, for measuring how
// loading and drawing scale: each collection holds the copies one after the
// other, every index of copy k names an object of copy k, and the copies
// stand in the same place, so a frame draws all of them. The scene-wide
// records (background, ambient) stay single.
Scene synthScene(SynthVariant variant, uint32_t copies);

// What goes with a synthetic scene: 20 frames per second over the shape's
// frameCount, ping-pong playback, "MyScreenSaver", and the given mode's data
// (the scene mode shows camera 0).
PackageContents synthContents(const Scene& synthetic, SynthVariant variant, uint32_t presentationMode = 1);

// The inflated payload, and the ContentPackage (zlib stream and trailer).
std::vector<uint8_t> synthPayload(SynthVariant variant, uint32_t presentationMode = 1, uint32_t copies = 1);
std::vector<uint8_t> synthPackage(SynthVariant variant, uint32_t presentationMode = 1, uint32_t copies = 1);
std::vector<uint8_t> synthTypicalPackage();

// Key spans as authored packages store them: key k holds tick k, the last
// key reaches far past the timeline; a constant is one key whose span holds
// no time at all, reached through the lookup's fallback to the last key.
inline constexpr uint32_t constantStart = 4286019448u;
inline constexpr uint32_t farEnd = 8947848u;
