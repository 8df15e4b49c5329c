// Feeds arbitrary bytes to the SGI picture reader: every input must end in
// a picture of the size its header gives or a refusal, never in a crash, a
// read outside the input or an allocation past the picture size cap.
#include "tools/pack/sgi_decode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RgbaImage image;
  std::string reason;
  if (decodeSgi(data, size, image, reason) && image.pixels.size() != size_t(image.width) * image.height * 4) std::abort();
  return 0;
}
