#include "scene/camera.h"

namespace {

// A name is shown in a dialog's list; anything longer is a damaged record,
// not a name, and would otherwise read on through the rest of the package.
constexpr size_t maximumNameLength = 4096;

}  // namespace

void Camera::load(PackageStream& stream) {
  keys.load(stream, "camera keys");
  name.clear();
  for (;;) {
    char c = readValue<char>(stream);
    if (c == 0) break;
    if (name.size() == maximumNameLength)
      throw PackageError("name: longer than " + std::to_string(maximumNameLength) + " bytes (no terminating 0 byte)");
    name.push_back(c);
  }
}

void Light::load(PackageStream& stream) {
  reservedFlag = readValue<uint8_t>(stream);
  type = readValue<uint32_t>(stream);
  quadraticAttenuation.load(stream, "quadratic attenuation keys");
  constantAttenuation.load(stream, "constant attenuation keys");
  linearAttenuation.load(stream, "linear attenuation keys");
  spotDirection.load(stream, "spot direction keys");
  spotExponent.load(stream, "spot exponent keys");
  spotCutoff.load(stream, "spot cutoff keys");
  position.load(stream, "position keys");
  specular.load(stream, "specular keys");
  diffuse.load(stream, "diffuse keys");
}
