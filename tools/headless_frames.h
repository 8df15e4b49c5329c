// A saver's scene drawn headless with the player's own renderer: what the
// render command puts on a contact sheet and what pack probes after writing.
#pragma once

#include "platform/headless_gl.h"
#include "tools/pack/package_writer.h"

#include <cstdint>
#include <string>
#include <vector>

// What follows the scene in the package.
struct Presentation {
  uint32_t mode = 1;
  SaverRecord saver;
  ModeData data;
};

// Loads a saver or bare package into the process-wide Scene, as the player
// does. Throws PackageError naming the file.
Presentation loadPackage(const std::string& path);

// The camera a package shows first: the scene mode's choice, else camera 0.
uint32_t packageCamera(const Presentation& presentation);

// The loaded scene drawn at time through camera into gl's context (its GL
// state set up by setDefaultGlState), read back as RGBA rows, top row first.
std::vector<uint8_t> drawSceneAt(HeadlessGl& gl, uint32_t time, uint32_t camera);

// Releases the loaded scene (with its GL textures) at the end of a scope, while
// the context that drew it is still current.
struct SceneRelease {
  ~SceneRelease();
};
