// Geometry: one model per node that shows meshes, one sub-mesh per material,
// split where 16-bit indices run out, and skin weights for skinned meshes.
#include "render/math.h"
#include "tools/pack/importer.h"
#include "tools/pack/stage_progress.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace {

constexpr uint32_t maxSubMeshVertices = 65536;  // indices are 16-bit

struct Influence {
  int32_t node;
  float weight;
};

bool sameMatrix(const Matrix& a, const Matrix& b) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(a.m[i] - b.m[i]) > 1e-5f * std::max(1.0f, std::fabs(a.m[i]))) return false;
  return true;
}

// A node that follows its parent exactly: an identity transform, one key.
uint32_t addHelperNode(Import& import, uint32_t parent) {
  uint32_t index = uint32_t(import.scene.nodes.size());
  auto node = std::make_unique<Node>();
  node->parent = int32_t(parent);
  node->transform.keys.resize(1);
  node->transform.keys[0].startTime = 0;
  node->transform.keys[0].endTime = endOfTime;
  std::copy(identityMatrix.m, identityMatrix.m + 16, node->transform.keys[0].matrix);
  import.scene.nodes[parent]->children.push_back(index);
  import.scene.nodes.push_back(std::move(node));
  import.sourceNodes.push_back(nullptr);
  import.localMatrices.push_back({identityMatrix});
  return index;
}

// Bone offsets live on nodes, but Assimp gives one per mesh and bone. The
// first mesh to use a bone sets its offset; a mesh that needs another offset
// for the same bone gets a helper child of the bone that carries it.
struct Skeleton {
  explicit Skeleton(Import& import) : import(import) {}

  uint32_t slot(uint32_t bone, const Matrix& offset) {
    Node& node = *import.scene.nodes[bone];
    if (!offsetSet.count(bone)) {
      offsetSet.insert(bone);
      node.boneOffset = offset;
      return bone;
    }
    if (sameMatrix(node.boneOffset, offset)) return bone;
    for (uint32_t helper : helpers[bone])
      if (sameMatrix(import.scene.nodes[helper]->boneOffset, offset)) return helper;
    uint32_t helper = addHelperNode(import, bone);
    import.scene.nodes[helper]->boneOffset = offset;
    offsetSet.insert(helper);
    helpers[bone].push_back(helper);
    return helper;
  }

  Import& import;
  std::set<uint32_t> offsetSet;
  std::map<uint32_t, std::vector<uint32_t>> helpers;
};

// Up to four influences per vertex: the strongest, renormalised to sum 1.
std::vector<std::vector<Influence>> influencesOf(Import& import, const aiMesh* mesh, uint32_t owner, Skeleton& skeleton) {
  std::vector<std::vector<Influence>> influences(mesh->mNumVertices);
  for (unsigned b = 0; b < mesh->mNumBones; ++b) {
    const aiBone* bone = mesh->mBones[b];
    // The skeleton comes from the node tree, not from this list, which loses
    // bones whose weights were all dropped.
    const aiNode* boneNode = import.source->mRootNode->FindNode(bone->mName);
    if (!boneNode) {
      import.warn("mesh \"" + std::string(mesh->mName.C_Str()) + "\": bone \"" + bone->mName.C_Str() +
                  "\" names no node; its weights are dropped");
      continue;
    }
    uint32_t node = skeleton.slot(import.nodeIndex.at(boneNode), toRowMatrix(bone->mOffsetMatrix));
    for (unsigned w = 0; w < bone->mNumWeights; ++w) {
      const aiVertexWeight& weight = bone->mWeights[w];
      if (weight.mVertexId < mesh->mNumVertices && weight.mWeight > 0)
        influences[weight.mVertexId].push_back({int32_t(node), weight.mWeight});
    }
  }
  bool reduced = false, unweighted = false;
  for (std::vector<Influence>& list : influences) {
    std::sort(list.begin(), list.end(), [](const Influence& a, const Influence& b) { return a.weight > b.weight; });
    if (list.size() > 4) list.resize(4), reduced = true;
    float sum = 0;
    for (const Influence& i : list) sum += i.weight;
    if (list.empty() || !(sum > 0)) {
      // A vertex no bone moves follows the mesh's own node, as it would
      // if the mesh were rigid.
      list = {{int32_t(skeleton.slot(owner, identityMatrix)), 1.0f}};
      unweighted = true;
      continue;
    }
    for (Influence& i : list) i.weight /= sum;
  }
  if (reduced)
    import.warn("mesh \"" + std::string(mesh->mName.C_Str()) +
                "\": vertices with more than four bones keep the four strongest");
  if (unweighted)
    import.warn("mesh \"" + std::string(mesh->mName.C_Str()) + "\": vertices without bone weights follow the mesh's node");
  return influences;
}

// A triangle with two corners at one point has no area at any scale and
// no normal; every other triangle is kept, however small.
bool collapsed(const aiMesh* mesh, const aiFace& face) {
  const aiVector3D& a = mesh->mVertices[face.mIndices[0]];
  const aiVector3D& b = mesh->mVertices[face.mIndices[1]];
  const aiVector3D& c = mesh->mVertices[face.mIndices[2]];
  return a == b || b == c || a == c;
}

size_t drawnTriangles(const aiMesh* mesh) {
  size_t count = 0;
  for (unsigned f = 0; f < mesh->mNumFaces; ++f)
    count += mesh->mFaces[f].mNumIndices == 3 && !collapsed(mesh, mesh->mFaces[f]);
  return count;
}

uint8_t toByte(float value) { return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255)); }

// Whether the node that shows this mesh draws vertex colours: its own, or
// white carrying its material's tint (or an unlit material's colour).
bool drawsColours(const Import& import, unsigned mesh) {
  const MaterialInfo& info = import.materials[import.source->mMeshes[mesh]->mMaterialIndex];
  return import.vertexColours[mesh] || info.tinted || info.unlit;
}

// Meshes drawn without lighting, their vertex colours straight to the
// screen: those whose material asks for no lighting, and the vertex colours
// of a file without materials, which are all the colour it has. Lighting is
// a node's flag, so they go on a node of their own.
bool drawnUnlit(const Import& import, unsigned mesh) {
  const MaterialInfo& info = import.materials[import.source->mMeshes[mesh]->mMaterialIndex];
  return info.unlit || (info.placeholder && import.vertexColours[mesh]);
}

// nodeColours: the node's vertices carry colours; meshColours: this mesh's
// own are usable (white otherwise).
Vertex makeVertex(const Import& import, const aiMesh* mesh, unsigned v, bool nodeColours, bool meshColours) {
  const MaterialInfo& info = import.materials[mesh->mMaterialIndex];
  Vertex out{};
  out.position[0] = mesh->mVertices[v].x, out.position[1] = mesh->mVertices[v].y, out.position[2] = mesh->mVertices[v].z;
  Vector3 normal{0, 0, 1};
  if (mesh->mNormals) normal = normalise({mesh->mNormals[v].x, mesh->mNormals[v].y, mesh->mNormals[v].z});
  if (!std::isfinite(normal.x) || !std::isfinite(normal.y) || !std::isfinite(normal.z)) normal = {0, 0, 1};
  out.normal[0] = normal.x, out.normal[1] = normal.y, out.normal[2] = normal.z;

  // Vertex colours replace the material's ambient and diffuse colour in the
  // player, so the material's colour (or a textured material's tint) is
  // multiplied in here. A placeholder material has no colour to give.
  float colour[4] = {1, 1, 1, 1};
  if (nodeColours) {
    if (meshColours) {
      const aiColor4D& c = mesh->mColors[0][v];
      colour[0] = c.r, colour[1] = c.g, colour[2] = c.b, colour[3] = c.a;
    }
    if (!(meshColours && info.placeholder))
      for (int c = 0; c < 4; ++c) colour[c] *= info.vertexFactor[c];
  }
  for (int c = 0; c < 4; ++c) out.colour[c] = toByte(colour[c]);

  // Assimp puts v = 0 at the picture's bottom; the package at its top row.
  unsigned channel = mesh->HasTextureCoords(info.uvChannel) ? info.uvChannel : 0;
  if (mesh->HasTextureCoords(channel)) {
    out.texCoord[0] = mesh->mTextureCoords[channel][v].x;
    out.texCoord[1] = 1.0f - mesh->mTextureCoords[channel][v].y;
  }
  return out;
}

// The node's material list: each material its meshes use, once, in order.
std::vector<uint32_t> materialSlotsOf(const Import& import, const std::vector<unsigned>& meshes) {
  std::vector<uint32_t> slots;
  for (unsigned m : meshes) {
    uint32_t material = import.materials[import.source->mMeshes[m]->mMaterialIndex].material;
    if (std::find(slots.begin(), slots.end(), material) == slots.end()) slots.push_back(material);
  }
  return slots;
}

// Builds the model for a node's meshes (all rigid or all skinned) and fills
// the node's material list.
std::unique_ptr<Model> buildModel(Import& import, uint32_t nodeIndex, const std::vector<unsigned>& meshes,
                                  bool skinned, Skeleton& skeleton) {
  const aiScene* source = import.source;
  Node& node = *import.scene.nodes[nodeIndex];
  bool vertexColours = false;
  for (unsigned m : meshes) vertexColours = vertexColours || drawsColours(import, m);
  node.vertexColours = vertexColours;

  std::vector<uint32_t> materialSlots = materialSlotsOf(import, meshes);
  node.materials.assign(materialSlots.begin(), materialSlots.end());

  auto mesh = std::make_unique<Mesh>();
  mesh->skinned = skinned;
  for (uint32_t slot = 0; slot < materialSlots.size(); ++slot) {
    SubMesh* current = nullptr;
    for (unsigned m : meshes) {
      const aiMesh* sourceMesh = source->mMeshes[m];
      if (import.materials[sourceMesh->mMaterialIndex].material != materialSlots[slot]) continue;
      std::vector<std::vector<Influence>> influences;
      if (skinned) influences = influencesOf(import, sourceMesh, nodeIndex, skeleton);
      std::vector<int32_t> local(sourceMesh->mNumVertices, -1);  // source vertex -> index in current
      std::vector<unsigned> used;  // the entries of local to clear when a sub-mesh is full

      for (unsigned f = 0; f < sourceMesh->mNumFaces; ++f) {
        const aiFace& face = sourceMesh->mFaces[f];
        if (face.mNumIndices != 3 || collapsed(sourceMesh, face)) continue;
        uint32_t fresh = 0;
        for (int k = 0; k < 3; ++k) fresh += local[face.mIndices[k]] < 0;
        if (!current || current->vertices.size() + fresh > maxSubMeshVertices) {
          mesh->subMeshes.emplace_back();
          current = &mesh->subMeshes.back();
          current->materialSlot = slot;
          for (unsigned u : used) local[u] = -1;
          used.clear();
        }
        for (int k = 0; k < 3; ++k) {
          unsigned v = face.mIndices[k];
          if (local[v] < 0) {
            local[v] = int32_t(current->vertices.size());
            used.push_back(v);
            current->vertices.push_back(makeVertex(import, sourceMesh, v, vertexColours, import.vertexColours[m]));
            if (skinned) {
              SkinWeights weights;
              const std::vector<Influence>& list = influences[v];
              for (int i = 0; i < 4; ++i) {
                weights.boneNodes[i] = i < int(list.size()) ? list[i].node : -1;
                // Empty entries hold the all-ones bit pattern, a NaN.
                const uint32_t ones = 0xFFFFFFFF;
                if (i < int(list.size())) weights.weights[i] = list[i].weight;
                else std::memcpy(&weights.weights[i], &ones, 4);
              }
              current->skinWeights.push_back(weights);
            }
          }
          current->indices.push_back(uint16_t(local[v]));
        }
      }
    }
  }

  // Grown a triangle at a time, the arrays hold up to twice their size;
  // for millions of triangles that slack is the size of a mesh again.
  for (SubMesh& sub : mesh->subMeshes) {
    sub.vertices.shrink_to_fit();
    sub.indices.shrink_to_fit();
    sub.skinWeights.shrink_to_fit();
  }

  // Bounds in the node's space. A skin's are taken in its pose at tick 0,
  // as the player deforms it, so a camera framing the scene sees it whole.
  Matrix ownerInverse = identityMatrix;
  std::map<int32_t, Matrix> boneMatrices;
  if (skinned) {
    inverse(worldMatrixAt(import, nodeIndex, 0), ownerInverse);
  }
  for (SubMesh& sub : mesh->subMeshes) {
    for (size_t v = 0; v < sub.vertices.size(); ++v) {
      Vector3 p = toVector(sub.vertices[v].position);
      if (skinned) {
        Vector3 posed{0, 0, 0};
        for (int i = 0; i < 4 && sub.skinWeights[v].boneNodes[i] >= 0; ++i) {
          int32_t bone = sub.skinWeights[v].boneNodes[i];
          auto found = boneMatrices.find(bone);
          if (found == boneMatrices.end()) {
            Matrix m = multiply(multiply(import.scene.nodes[bone]->boneOffset, worldMatrixAt(import, bone, 0)), ownerInverse);
            found = boneMatrices.emplace(bone, m).first;
          }
          posed = posed + transformPoint(p, found->second) * sub.skinWeights[v].weights[i];
        }
        p = posed;
      }
      grow(sub.bounds, p);
      grow(mesh->bounds, p);
    }
    sub.radius = sub.vertices.empty() ? 0 : radius(sub.bounds);
  }
  mesh->radius = mesh->subMeshes.empty() ? 0 : radius(mesh->bounds);

  return modelOfMesh(std::move(mesh), endOfTime);
}

}  // namespace

// Blender's default scene has a colour set of -1 on its cube, which would
// draw the mesh black. No colour is below 0, so such a set is no colour at all.
bool usableColours(const aiMesh* mesh) {
  if (!mesh->HasVertexColors(0)) return false;
  for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
    const aiColor4D& c = mesh->mColors[0][v];
    for (float component : {c.r, c.g, c.b, c.a})
      if (!(component >= 0) || !std::isfinite(component)) return false;
  }
  return true;
}

void importGeometry(Import& import) {
  const aiScene* source = import.source;
  Skeleton skeleton(import);
  std::map<std::vector<unsigned>, int32_t> rigidModels;  // nodes that show the same meshes share a model
  size_t triangles = 0, collapsedCount = 0;
  LooseElements loose;
  for (unsigned m = 0; m < source->mNumMeshes; ++m) {
    const aiMesh* mesh = source->mMeshes[m];
    count(loose, mesh);
    triangles += mesh->mNumFaces;
    // SortByPType leaves triangles alone in their meshes.
    if (mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) collapsedCount += mesh->mNumFaces - drawnTriangles(mesh);
  }
  import.progress("building geometry: " + std::to_string(source->mNumMeshes) + " meshes, " +
                  std::to_string(triangles) + " faces");
  import.vertexColours.assign(source->mNumMeshes, false);
  for (unsigned m = 0; m < source->mNumMeshes; ++m) {
    const aiMesh* mesh = source->mMeshes[m];
    if (!mesh->HasVertexColors(0)) continue;
    import.vertexColours[m] = usableColours(mesh);
    if (!import.vertexColours[m])
      import.warn("mesh \"" + std::string(mesh->mName.C_Str()) +
                  "\" has vertex colours below 0 or not numbers; its material's colour is used instead");
  }

  const size_t sourceNodeCount = import.scene.nodes.size();
  StageProgress progress = startStage(import, ImportStage::Geometry);
  for (uint32_t n = 0; n < sourceNodeCount; ++n) {
    showProgress(progress, n, sourceNodeCount, "nodes");
    const aiNode* sourceNode = import.sourceNodes[n];
    if (!sourceNode || sourceNode->mNumMeshes == 0) continue;
    // Rigid and lit, rigid and unlit, skinned and lit, skinned and unlit.
    std::vector<unsigned> groups[4];
    for (unsigned i = 0; i < sourceNode->mNumMeshes; ++i) {
      unsigned m = sourceNode->mMeshes[i];
      const aiMesh* mesh = source->mMeshes[m];
      if (!(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || mesh->mNumFaces == 0) continue;  // counted above
      if (drawnTriangles(mesh) == 0) continue;  // all collapsed: counted above
      groups[(mesh->mNumBones ? 2 : 0) + (drawnUnlit(import, m) ? 1 : 0)].push_back(m);
    }
    bool ownerTaken = false;
    for (int g = 0; g < 4; ++g) {
      const std::vector<unsigned>& meshes = groups[g];
      if (meshes.empty()) continue;
      bool skinned = g >= 2;
      // A node shows one model; a second group goes on a helper child that
      // sits exactly where the node is.
      uint32_t owner = ownerTaken ? addHelperNode(import, n) : n;
      ownerTaken = true;
      Node& node = *import.scene.nodes[owner];
      auto found = skinned ? rigidModels.end() : rigidModels.find(meshes);
      if (found != rigidModels.end()) {
        // Same meshes, same materials: the node's list comes out the same.
        node.model = found->second;
        std::vector<uint32_t> slots = materialSlotsOf(import, meshes);
        node.materials.assign(slots.begin(), slots.end());
        for (unsigned m : meshes) node.vertexColours |= drawsColours(import, m);
      } else {
        import.scene.models.push_back(buildModel(import, owner, meshes, skinned, skeleton));
        node.model = int32_t(import.scene.models.size() - 1);
        if (!skinned) rigidModels[meshes] = node.model;
      }
      if (g % 2) node.lit = 0;
    }
  }
  warnLooseElements(import, loose);
  endStage(progress);
  if (collapsedCount)
    import.warn(std::to_string(collapsedCount) + " of " + std::to_string(triangles) +
                " faces are left out: collapsed triangles, with two corners at one point and no area to draw");
}

Bounds sceneBounds(const Import& import) {
  Bounds bounds;
  for (uint32_t n = 0; n < import.scene.nodes.size(); ++n) {
    const Node& node = *import.scene.nodes[n];
    if (node.model < 0) continue;
    const Bounds& box = import.scene.models[node.model]->bounds;
    if (!(box.min[0] <= box.max[0])) continue;
    Matrix world = worldMatrixAt(import, n, 0);
    for (int corner = 0; corner < 8; ++corner) {
      Vector3 p{corner & 1 ? box.max[0] : box.min[0], corner & 2 ? box.max[1] : box.min[1],
                corner & 4 ? box.max[2] : box.min[2]};
      grow(bounds, transformPoint(p, world));
    }
  }
  return bounds;
}
