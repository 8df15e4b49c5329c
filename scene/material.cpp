/*
 * Reads one material record in stored order, which is not the order of the members: eight matrix
 * tracks, the maps, six more tracks, then three one-byte flags.
 */
#include "scene/material.h"

void Material::load(PackageStream& stream) {
  static const char* const matrixNames[8] = {"map 0 matrix keys", "map 1 matrix keys", "map 2 matrix keys",
                                             "map 3 matrix keys", "map 4 matrix keys", "map 5 matrix keys",
                                             "map 6 matrix keys", "map 7 matrix keys"};
  for (int slot = 0; slot < 8; ++slot) mapMatrices[slot].load(stream, matrixNames[slot]);
  // One 32-byte read replaces all eight entries, so the -1 defaults last only until a load.
  stream.read(maps, sizeof maps);
  shininess.load(stream, "shininess keys");
  emission.load(stream, "emission keys");
  specular.load(stream, "specular keys");
  diffuse.load(stream, "diffuse keys");
  ambient.load(stream, "ambient keys");
  reservedScalar.load(stream, "reserved scalar keys");
  wireframe = readValue<uint8_t>(stream);
  twoSided = readValue<uint8_t>(stream);
  flat = readValue<uint8_t>(stream);
}
