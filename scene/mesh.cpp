/*
 * Reads models from the package as nested records: a model holds mesh keys, each key owns a mesh,
 * and a mesh holds sub-meshes with their arrays. Every count is checked against what the stream
 * can still deliver before anything is allocated for it. Errors gain the index of the enclosing
 * record on the way out, giving for example "mesh key 2: sub-mesh 0: vertices: ...".
 */
#include "scene/mesh.h"

namespace {

// The smallest stored records, for refusing counts before allocating.
constexpr uint64_t minimumSubMeshBytes = 4 * 4 + 4 + 24 + 4;
// Sub-mesh count, radius, bounds and the skinned flag: 33 bytes for a mesh without sub-meshes, 41
// with its key's two times.
constexpr uint64_t minimumMeshBytes = 4 + 4 + 24 + 1;
constexpr uint64_t minimumMeshKeyBytes = 8 + minimumMeshBytes;

template <class T>
void readArray(PackageStream& stream, Array<T>& array) {
  // The cast cannot truncate, because checkCount has refused arrays beyond UINT32_MAX bytes.
  if (!array.empty()) stream.read(array.data(), uint32_t(array.size() * sizeof(T)));
}

void loadSubMesh(PackageStream& stream, SubMesh& subMesh) {
  uint32_t counts[4];  // R, W, V, I
  stream.read(counts, sizeof counts);
  checkCount(stream, counts[0], sizeof(ReservedTriple), "reserved records");
  checkCount(stream, counts[1], sizeof(SkinWeights), "skin weights");
  checkCount(stream, counts[2], sizeof(Vertex), "vertices");
  checkCount(stream, counts[3], sizeof(uint16_t), "indices");
  uint64_t total = uint64_t(counts[0]) * sizeof(ReservedTriple) + uint64_t(counts[1]) * sizeof(SkinWeights) +
                   uint64_t(counts[2]) * sizeof(Vertex) + uint64_t(counts[3]) * sizeof(uint16_t);
  // Counts that pass alone can still be too much together: with 1000 bytes left, 20 vertices (720)
  // and 300 indices (600) each fit, but their 1320 bytes do not. The sum is passed as one element
  // of that size.
  checkCount(stream, 1, total, "sub-mesh arrays");
  subMesh.reservedTriples.resize(counts[0]);
  subMesh.skinWeights.resize(counts[1]);
  subMesh.vertices.resize(counts[2]);
  subMesh.indices.resize(counts[3]);
  readArray(stream, subMesh.reservedTriples);
  readArray(stream, subMesh.skinWeights);
  readArray(stream, subMesh.vertices);
  readArray(stream, subMesh.indices);
  subMesh.radius = readValue<float>(stream);
  stream.read(&subMesh.bounds, sizeof subMesh.bounds);
  subMesh.materialSlot = readValue<uint32_t>(stream);
}

}  // namespace

void Mesh::load(PackageStream& stream) {
  uint32_t count = readValue<uint32_t>(stream);
  checkCount(stream, count, minimumSubMeshBytes, "sub-meshes");
  subMeshes.resize(count);
  for (uint32_t index = 0; index < count; ++index) {
    try {
      loadSubMesh(stream, subMeshes[index]);
    } catch (const PackageError& error) {
      throw PackageError("sub-mesh " + std::to_string(index) + ": " + error.what());
    }
  }
  radius = readValue<float>(stream);
  stream.read(&bounds, sizeof bounds);
  skinned = readValue<uint8_t>(stream);
}

void Model::load(PackageStream& stream) {
  stream.read(&bounds, sizeof bounds);
  radius = readValue<float>(stream);
  uint32_t count = readValue<uint32_t>(stream);
  checkCount(stream, count, minimumMeshKeyBytes, "mesh keys");
  meshes.keys.resize(count);
  meshes.cursor = nullptr;
  for (uint32_t index = 0; index < count; ++index) {
    MeshKey& key = meshes.keys[index];
    key.startTime = readValue<uint32_t>(stream);
    key.endTime = readValue<uint32_t>(stream);
    key.mesh = std::make_unique<Mesh>();
    try {
      key.mesh->load(stream);
    } catch (const PackageError& error) {
      throw PackageError("mesh key " + std::to_string(index) + ": " + error.what());
    }
  }
}
