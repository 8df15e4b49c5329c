// Feeds arbitrary inflated payloads to the scene loader: every input must end
// in a loaded, validated scene or a PackageError, never in a crash, an
// unbounded allocation or a read outside memory.
#include "scene/scene.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryStream stream(data, size);
  try {
    loadScene(stream);
    buildDrawableNodes();
  } catch (const PackageError&) {
  }
  destroyScene();
  return 0;
}
