// The demo through pack's own stages: built by code rather than read, then
// stood up, framed and given its camera as pack does for every scene it
// reads, so that the options it shares with pack mean the same for both.
#include "render/math.h"
#include "tools/demo_scene.h"
#include "tools/pack/importer.h"

#include <algorithm>

namespace {

void store(float* out, Vector3 v) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

void turnPoint(float* p, const Matrix& axes) { store(p, transformPoint(toVector(p), axes)); }
void turnDirection(float* d, const Matrix& axes) { store(d, transformNormal(toVector(d), axes)); }

Track<ColourKey> colourTrack(const std::array<float, 3>& rgb) {
  Track<ColourKey> track;
  track.keys.push_back({0, endOfTime, {rgb[0], rgb[1], rgb[2], 1}});
  return track;
}

}  // namespace

void importDemo(Import& import, const PackOptions& options) {
  import.path = "the demo";
  import.quiet = options.quiet;
  import.verbose = options.verbose;
  import.fps = options.fps ? options.fps : 30;
  import.frames = demoSeconds * import.fps;
  Scene& scene = import.scene;
  // A ground 72 units wide is no part of a logo, nor an object to throw
  // about, and both modes would frame everything else by its size: specks.
  buildDemoScene(scene, import.frames, options.mode == 1);

  // The demo stands on +z; pack's stages find every scene on +y, as a file
  // whose up is +z is turned, and the logo mode's on +z again.
  import.up = "z";
  import.axisConversion = axisConversion(import.up, options);
  const Matrix axes = toRowMatrix(import.axisConversion);
  for (const auto& node : scene.nodes) {
    std::vector<Matrix> local;
    for (MatrixKey& key : node->transform.keys) {
      Matrix m;
      std::copy_n(key.matrix, 16, m.m);
      if (node->parent < 0) {
        m = multiply(m, axes);
        std::copy_n(m.m, 16, key.matrix);
      }
      local.push_back(m);
    }
    import.localMatrices.push_back(std::move(local));
  }
  // Cameras and lights are world-space tracks: turned with the root.
  for (const auto& camera : scene.cameras)
    for (CameraKey& key : camera->keys.keys) {
      turnPoint(key.position, axes);
      turnDirection(key.direction, axes);
      turnDirection(key.up, axes);
    }
  for (const auto& light : scene.lights) {
    for (ColourKey& key : light->position.keys) key.value[3] ? turnPoint(key.value, axes) : turnDirection(key.value, axes);
    for (VectorKey& key : light->spotDirection.keys) turnDirection(key.value, axes);
  }

  Framing framing = timelineFraming(import);
  if (options.mode == 2) {
    // The logo mode moves a camera of its own, in place of the demo's.
    scene.cameras.clear();
    scene.cameras.push_back(logoCamera(framing));
    import.defaultCamera = 0;
  } else {
    chooseCamera(import, framing, options);
  }
  // The demo's lights are its own, set by hand: neither the default rig nor
  // an exposure. Its background shifts colour until one is given.
  if (options.background) scene.background = colourTrack(*options.background);
  if (options.ambient) scene.ambient = colourTrack(*options.ambient);
}
