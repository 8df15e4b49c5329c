// Faults of the scene as Assimp hands it over, mended before the stages
// read it: what a reader gets wrong for one format, and what real files get
// wrong that a viewer would quietly put right.
#include "render/math.h"
#include "tools/pack/importer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <unordered_map>

// Assimp 5.2's B3D reader sets an animation's duration to the file's frame
// count but keeps the keys' frame numbers, which count from 1: the last key
// lies one frame past the end. Lengthening the animation to its last key
// keeps every key, where trimming would drop the pose that closes a cycle.
void extendDurationsToLastKey(aiScene* scene) {
  for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
    aiAnimation* animation = scene->mAnimations[a];
    double last = animation->mDuration;
    for (unsigned c = 0; c < animation->mNumChannels; ++c) {
      const aiNodeAnim* channel = animation->mChannels[c];
      if (channel->mNumPositionKeys) last = std::max(last, channel->mPositionKeys[channel->mNumPositionKeys - 1].mTime);
      if (channel->mNumRotationKeys) last = std::max(last, channel->mRotationKeys[channel->mNumRotationKeys - 1].mTime);
      if (channel->mNumScalingKeys) last = std::max(last, channel->mScalingKeys[channel->mNumScalingKeys - 1].mTime);
    }
    animation->mDuration = last;
  }
}

namespace {

aiVector3D faceNormal(const aiMesh* mesh, const aiFace& face) {
  const aiVector3D& a = mesh->mVertices[face.mIndices[0]];
  const aiVector3D& b = mesh->mVertices[face.mIndices[1]];
  const aiVector3D& c = mesh->mVertices[face.mIndices[2]];
  return (b - a) ^ (c - a);  // as long as twice the area: larger faces weigh more
}

// The connected parts of a mesh: faces that share a vertex are one part.
std::vector<unsigned> partOfEachVertex(const aiMesh* mesh, unsigned& parts) {
  std::vector<unsigned> parent(mesh->mNumVertices);
  for (unsigned v = 0; v < mesh->mNumVertices; ++v) parent[v] = v;
  auto root = [&](unsigned v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
    const aiFace& face = mesh->mFaces[f];
    for (unsigned k = 1; k < face.mNumIndices; ++k) parent[root(face.mIndices[k])] = root(face.mIndices[0]);
  }
  std::vector<unsigned> part(mesh->mNumVertices), number(mesh->mNumVertices, ~0u);
  parts = 0;
  for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
    unsigned r = root(v);
    if (number[r] == ~0u) number[r] = parts++;
    part[v] = number[r];
  }
  return part;
}

// Turns the winding of each closed part that is wound inside out (its
// volume, counted with the winding's fronts outwards, comes out negative):
// seen from outside it would show only its inner faces. Returns how many
// parts were turned.
unsigned turnInsideOutParts(aiMesh* mesh, const std::vector<unsigned>& part, unsigned parts) {
  std::vector<double> volume(parts, 0);
  std::unordered_map<uint64_t, int> edges;  // directed edge (from << 32 | to) -> uses
  edges.reserve(size_t(mesh->mNumFaces) * 3);
  auto edge = [](unsigned from, unsigned to) { return uint64_t(from) << 32 | to; };
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
    const aiFace& face = mesh->mFaces[f];
    if (face.mNumIndices != 3) continue;
    const aiVector3D& a = mesh->mVertices[face.mIndices[0]];
    const aiVector3D& b = mesh->mVertices[face.mIndices[1]];
    const aiVector3D& c = mesh->mVertices[face.mIndices[2]];
    volume[part[face.mIndices[0]]] += double(a * (b ^ c));
    for (int k = 0; k < 3; ++k) ++edges[edge(face.mIndices[k], face.mIndices[(k + 1) % 3])];
  }
  // Closed: every edge is met once each way. Vertices split at hard edges
  // or seams break that, and such parts are left as they are.
  std::vector<bool> closed(parts, true);
  for (const auto& [key, uses] : edges) {
    unsigned from = unsigned(key >> 32), to = unsigned(key);
    auto back = edges.find(edge(to, from));
    if (uses != 1 || back == edges.end() || back->second != 1) closed[part[from]] = false;
  }
  unsigned turned = 0;
  std::vector<bool> turn(parts, false);
  for (unsigned p = 0; p < parts; ++p)
    if (closed[p] && volume[p] < 0) turn[p] = true, ++turned;
  if (!turned) return 0;
  std::vector<aiVector3D> sums(mesh->mNumVertices, aiVector3D(0, 0, 0));
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
    aiFace& face = mesh->mFaces[f];
    if (face.mNumIndices != 3 || !turn[part[face.mIndices[0]]]) continue;
    std::swap(face.mIndices[1], face.mIndices[2]);
    aiVector3D normal = faceNormal(mesh, face);
    for (int k = 0; k < 3; ++k) sums[face.mIndices[k]] += normal;
  }
  // Normals that followed the old winding (Assimp makes them from it where
  // the file has none) turn with it; ones that already face out stay.
  if (mesh->mNormals)
    for (unsigned v = 0; v < mesh->mNumVertices; ++v)
      if (turn[part[v]] && sums[v] * mesh->mNormals[v] < 0) mesh->mNormals[v] = -mesh->mNormals[v];
  return turned;
}

}  // namespace

void rebuildInvertedNormals(Import& import, aiScene* scene) {
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    aiMesh* mesh = scene->mMeshes[m];
    unsigned parts = 0;
    std::vector<unsigned> part = partOfEachVertex(mesh, parts);
    if (unsigned turned = turnInsideOutParts(mesh, part, parts))
      import.warn("mesh \"" + std::string(mesh->mName.C_Str()) + "\": " + std::to_string(turned) +
                  (turned == 1 ? " closed part is" : " closed parts are") + " wound inside out; turned the right way");
    if (!mesh->mNormals) continue;
    // Each triangle corner votes, per connected part: does the normal
    // stored there lie on the side the winding makes the front? And each
    // vertex keeps its own count, over the faces that meet at it.
    std::vector<size_t> partAgainst(parts, 0), partVotes(parts, 0);
    std::vector<uint32_t> vertexAgainst(mesh->mNumVertices, 0), vertexVotes(mesh->mNumVertices, 0);
    std::vector<aiVector3D> sums(mesh->mNumVertices, aiVector3D(0, 0, 0));
    size_t votes = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3) continue;
      aiVector3D normal = faceNormal(mesh, face);
      if (!(normal.SquareLength() > 0)) continue;
      for (int k = 0; k < 3; ++k) {
        unsigned v = face.mIndices[k];
        sums[v] += normal;
        float agreement = normal * mesh->mNormals[v];
        if (agreement == 0 || !std::isfinite(agreement)) continue;
        ++votes, ++partVotes[part[v]], ++vertexVotes[v];
        bool against = agreement < 0;
        partAgainst[part[v]] += against, vertexAgainst[v] += against;
      }
    }
    if (votes == 0) continue;
    // A part whose normals mostly face away is rebuilt whole; elsewhere a
    // vertex whose normal faces away from every face that meets at it.
    // Normals that disagree with their smooth neighbours but not with their
    // own faces are hard edges and stay.
    size_t rebuilt = 0, wholeParts = 0;
    std::vector<bool> partRebuilt(parts, false);
    for (unsigned p = 0; p < parts; ++p)
      if (partVotes[p] && partAgainst[p] * 2 > partVotes[p]) partRebuilt[p] = true, ++wholeParts;
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      bool away = partRebuilt[part[v]] || (vertexVotes[v] && vertexAgainst[v] == vertexVotes[v]);
      if (!away || !(sums[v].SquareLength() > 0)) continue;
      mesh->mNormals[v] = sums[v].Normalize();
      ++rebuilt;
    }
    if (!rebuilt) continue;
    size_t against = 0;
    for (unsigned p = 0; p < parts; ++p) against += partAgainst[p];
    std::string name = "mesh \"" + std::string(mesh->mName.C_Str()) + "\": ";
    if (wholeParts == parts)
      import.warn(name + std::to_string(against) + " of " + std::to_string(votes) +
                  " normals face away from its triangles; rebuilt from the faces");
    else
      import.warn(name + std::to_string(against) + " of " + std::to_string(votes) +
                  " normals face away from their triangles; " + std::to_string(rebuilt) +
                  " vertices" + (wholeParts ? " (" + std::to_string(wholeParts) + " whole parts)" : "") +
                  " rebuilt from the faces");
  }
}

namespace {

// How many frames a Quake-family model holds, from its header; 0 when the
// header is not one of them.
uint32_t quakeModelFrames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char header[80] = {};
  in.read(header, sizeof header);
  auto at = [&](size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, header + offset, 4);  // the formats are little-endian, as the machines we build for
    return value > 0 ? uint32_t(value) : 0u;
  };
  if (in.gcount() < 80) return 0;
  if (std::memcmp(header, "IDP2", 4) == 0) return at(40);  // MD2
  if (std::memcmp(header, "IDP3", 4) == 0 || std::memcmp(header, "IDPC", 4) == 0) return at(76);  // MD3, MDC
  if (std::memcmp(header, "IDPO", 4) == 0) return at(68);  // Quake's MDL
  return 0;
}

// The actions (armature and object animation) a Blender file holds: the
// file is a run of blocks, each with a four-letter code, and every action
// is one block coded "AC". Compressed files are read through zlib.
uint32_t blenderActions(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return 0;
  uint32_t actions = 0;
  char header[12];
  if (gzread(file, header, 12) == 12 && std::memcmp(header, "BLENDER", 7) == 0 && header[8] == 'v') {
    const int pointerSize = header[7] == '-' ? 8 : 4;
    const size_t blockHeader = 16 + size_t(pointerSize);  // code, size, old address, SDNA index, count
    char block[24];
    while (gzread(file, block, unsigned(blockHeader)) == int(blockHeader)) {
      if (std::memcmp(block, "ENDB", 4) == 0) break;
      int32_t size = 0;
      std::memcpy(&size, block + 4, 4);
      if (size < 0) break;
      actions += block[0] == 'A' && block[1] == 'C' && block[2] == 0 && block[3] == 0;
      if (gzseek(file, size, SEEK_CUR) < 0) break;
    }
  }
  gzclose(file);
  return actions;
}

}  // namespace

void warnUnreadAnimation(Import& import) {
  if (import.source->mNumAnimations) return;
  if (import.format == SourceFormat::QuakeModel) {
    if (uint32_t frames = quakeModelFrames(import.path); frames > 1)
      import.warn("the model holds " + std::to_string(frames) +
                  " frames of vertex animation, but Assimp reads only the first; the saver shows it still");
  } else if (import.format == SourceFormat::Blender) {
    if (uint32_t actions = blenderActions(import.path); actions > 0)
      import.warn("the file holds " + std::to_string(actions) + (actions == 1 ? " action" : " actions") +
                  " (armature or object animation), which Assimp does not read; the saver shows the scene still");
  }
}
