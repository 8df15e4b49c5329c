// Vertices that are the same in every attribute become one, in place.
// Assimp's own step for this keeps a record of some 270 bytes per distinct
// vertex (every texture-coordinate and colour set it could hold) in a
// growing array, beside a sorted copy of every position: for ten million
// triangles that is gigabytes, more than the scene itself. Here the mesh's
// own arrays are compacted where they are, with one index per vertex and a
// hash table of indices beside them.
#include "tools/pack/importer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// How far apart two normals, texture coordinates or colours may be and still
// be one: exporters write a shared corner's normal again for each face, with
// rounding in the last digits. Assimp's own step allows as much.
constexpr float attributeTolerance = 1e-5f;

// The per-vertex arrays of a mesh (all of floats), each with its element
// size: what must be equal for two vertices to be one, and what compaction
// moves. Positions come first and must be equal to the bit.
struct VertexArrays {
  std::vector<std::pair<uint8_t*, size_t>> arrays;

  void add(void* data, size_t elementSize) {
    if (data) arrays.push_back({static_cast<uint8_t*>(data), elementSize});
  }
  bool same(uint32_t a, uint32_t b) const {
    for (size_t i = 0; i < arrays.size(); ++i) {
      const auto& [data, size] = arrays[i];
      const uint8_t* first = data + size_t(a) * size;
      const uint8_t* second = data + size_t(b) * size;
      if (std::memcmp(first, second, size) == 0) continue;
      if (i == 0) return false;
      for (size_t at = 0; at < size; at += sizeof(float)) {
        float x, y;
        std::memcpy(&x, first + at, sizeof x);
        std::memcpy(&y, second + at, sizeof y);
        if (!(std::fabs(x - y) <= attributeTolerance)) return false;
      }
    }
    return true;
  }
  void move(uint32_t from, uint32_t to) const {
    for (const auto& [data, size] : arrays) std::memcpy(data + size_t(to) * size, data + size_t(from) * size, size);
  }
};

VertexArrays arraysOf(aiMesh* mesh) {
  VertexArrays arrays;
  auto addSets = [&](auto* target) {
    arrays.add(target->mVertices, sizeof(aiVector3D));
    arrays.add(target->mNormals, sizeof(aiVector3D));
    arrays.add(target->mTangents, sizeof(aiVector3D));
    arrays.add(target->mBitangents, sizeof(aiVector3D));
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c) arrays.add(target->mColors[c], sizeof(aiColor4D));
    for (unsigned t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++t) arrays.add(target->mTextureCoords[t], sizeof(aiVector3D));
  };
  addSets(mesh);
  for (unsigned a = 0; a < mesh->mNumAnimMeshes; ++a)
    if (mesh->mAnimMeshes[a]->mNumVertices == mesh->mNumVertices) addSets(mesh->mAnimMeshes[a]);
  return arrays;
}

uint64_t hashOf(const aiMesh* mesh, uint32_t v) {
  // The position alone, the one attribute compared to the bit; the few
  // vertices at one place are then compared in full.
  uint32_t bits[3] = {};
  std::memcpy(bits, &mesh->mVertices[v], 12);
  uint64_t hash = 1469598103934665603ull;
  for (uint32_t word : bits) hash = (hash ^ word) * 1099511628211ull;
  return hash ^ (hash >> 29);
}

// The bone weights of each vertex, sorted, for a skinned mesh: two vertices
// moved differently are not one.
std::vector<std::vector<std::pair<unsigned, float>>> weightsOf(const aiMesh* mesh) {
  std::vector<std::vector<std::pair<unsigned, float>>> weights(mesh->mNumBones ? mesh->mNumVertices : 0);
  for (unsigned b = 0; b < mesh->mNumBones; ++b)
    for (unsigned w = 0; w < mesh->mBones[b]->mNumWeights; ++w) {
      const aiVertexWeight& weight = mesh->mBones[b]->mWeights[w];
      if (weight.mVertexId < mesh->mNumVertices) weights[weight.mVertexId].push_back({b, weight.mWeight});
    }
  for (auto& list : weights) std::sort(list.begin(), list.end());
  return weights;
}

void joinMesh(aiMesh* mesh) {
  const uint32_t count = mesh->mNumVertices;
  if (count < 2 || !mesh->mVertices) return;
  VertexArrays arrays = arraysOf(mesh);
  auto weights = weightsOf(mesh);
  auto same = [&](uint32_t a, uint32_t b) { return arrays.same(a, b) && (weights.empty() || weights[a] == weights[b]); };

  // Open addressing over the vertices kept so far, by their new index.
  size_t slots = 16;
  while (slots < size_t(count) * 2) slots *= 2;
  constexpr uint32_t empty = 0xFFFFFFFF;
  std::vector<uint32_t> table(slots, empty);
  std::vector<uint32_t> joined(count);  // old index -> new index
  std::vector<bool> kept(count, false);  // the vertex that each new index was taken from
  // Vertices no face uses go too: readers that share one vertex array
  // between meshes (glTF primitives on one accessor) give each the whole.
  std::vector<bool> used(count, false);
  for (unsigned f = 0; f < mesh->mNumFaces; ++f)
    for (unsigned k = 0; k < mesh->mFaces[f].mNumIndices; ++k)
      if (mesh->mFaces[f].mIndices[k] < count) used[mesh->mFaces[f].mIndices[k]] = true;
  uint32_t next = 0;
  for (uint32_t v = 0; v < count; ++v) {
    if (!used[v]) continue;
    size_t slot = hashOf(mesh, v) & (slots - 1);
    while (table[slot] != empty && !same(table[slot], v)) slot = (slot + 1) & (slots - 1);
    if (table[slot] != empty) {
      joined[v] = table[slot];
      continue;
    }
    // Kept vertices move down to the next free index, never onto one not yet read.
    if (v != next) {
      arrays.move(v, next);
      if (!weights.empty()) weights[next] = weights[v];
    }
    table[slot] = joined[v] = next++;
    kept[v] = true;
  }
  if (next == count) return;

  for (unsigned f = 0; f < mesh->mNumFaces; ++f)
    for (unsigned k = 0; k < mesh->mFaces[f].mNumIndices; ++k) {
      unsigned& index = mesh->mFaces[f].mIndices[k];
      if (index < count) index = joined[index];
    }
  for (unsigned b = 0; b < mesh->mNumBones; ++b) {
    aiBone* bone = mesh->mBones[b];
    unsigned out = 0;
    for (unsigned w = 0; w < bone->mNumWeights; ++w) {
      aiVertexWeight weight = bone->mWeights[w];
      if (weight.mVertexId >= count || !kept[weight.mVertexId]) continue;  // its twin carries it
      weight.mVertexId = joined[weight.mVertexId];
      bone->mWeights[out++] = weight;
    }
    bone->mNumWeights = out;
  }
  // The arrays keep their length; only the count shrinks.
  mesh->mNumVertices = next;
  for (unsigned a = 0; a < mesh->mNumAnimMeshes; ++a)
    if (mesh->mAnimMeshes[a]->mNumVertices == count) mesh->mAnimMeshes[a]->mNumVertices = next;
}

}  // namespace

void joinIdenticalVertices(aiScene* scene) {
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) joinMesh(scene->mMeshes[m]);
}
