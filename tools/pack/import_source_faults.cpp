// Faults of the scene as Assimp hands it over, mended before the stages
// read it: what a reader gets wrong for one format, and what real files get
// wrong that a viewer would quietly put right.
#include "render/math.h"
#include "platform/console.h"
#include "tools/pack/importer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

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

}  // namespace

void rebuildInvertedNormals(Import& import, aiScene* scene) {
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    aiMesh* mesh = scene->mMeshes[m];
    if (!mesh->mNormals) continue;
    // Each triangle corner votes: does the normal stored there lie on the
    // side the winding makes the front?
    size_t against = 0, votes = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3) continue;
      aiVector3D normal = faceNormal(mesh, face);
      if (!(normal.SquareLength() > 0)) continue;
      for (int k = 0; k < 3; ++k) {
        float agreement = normal * mesh->mNormals[face.mIndices[k]];
        if (agreement == 0 || !std::isfinite(agreement)) continue;
        ++votes;
        against += agreement < 0;
      }
    }
    if (votes == 0 || against * 2 <= votes) continue;

    std::vector<aiVector3D> sums(mesh->mNumVertices, aiVector3D(0, 0, 0));
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3) continue;
      aiVector3D normal = faceNormal(mesh, face);
      for (int k = 0; k < 3; ++k) sums[face.mIndices[k]] += normal;
    }
    for (unsigned v = 0; v < mesh->mNumVertices; ++v)
      if (sums[v].SquareLength() > 0) mesh->mNormals[v] = sums[v].Normalize();
    import.warn("mesh \"" + std::string(mesh->mName.C_Str()) + "\": " + std::to_string(against) + " of " +
                std::to_string(votes) + " normals face away from its triangles; rebuilt from the faces");
  }
}

namespace {

// How many frames a Quake-family model holds, from its header; 0 when the
// header is not one of them.
uint32_t quakeModelFrames(const std::string& path) {
  std::ifstream in(pathOf(path), std::ios::binary);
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
