/*
 * Reads one node record in stored order: three counted lists, three matrices, the transform track,
 * the model, six flags and the parent.
 */
#include "scene/node.h"

namespace {

void loadList(PackageStream& stream, Array<uint32_t>& list, const char* what) {
  uint32_t count = readValue<uint32_t>(stream);
  checkCount(stream, count, sizeof(uint32_t), what);
  list.resize(count);
  // The 32-bit product cannot wrap, as checkCount refuses lists over UINT32_MAX bytes.
  if (count) stream.read(list.data(), count * uint32_t(sizeof(uint32_t)));
}

}  // namespace

void Node::load(PackageStream& stream) {
  loadList(stream, children, "children");
  loadList(stream, materials, "materials");
  loadList(stream, reservedList, "reserved list");
  stream.read(&boneOffset, sizeof boneOffset);
  stream.read(&bindShape, sizeof bindShape);
  stream.read(&pivot, sizeof pivot);
  transform.load(stream, "transform keys");
  model = readValue<int32_t>(stream);
  // The flags are stored as six consecutive bytes, in the order assigned below.
  uint8_t flags[6];
  stream.read(flags, sizeof flags);
  vertexColours = flags[0];
  depthWrite = flags[1];
  depthTest = flags[2];
  twoSided = flags[3];
  drawLast = flags[4];
  lit = flags[5];
  parent = readValue<int32_t>(stream);
}
