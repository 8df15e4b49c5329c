#include "render/skinning.h"

#include "render/math.h"
#include "scene/scene.h"

#include <algorithm>
#include <vector>

namespace {

// The matrices of one bone for one deformation: a vertex's position goes
// through toOwner, its normal through normals = transpose(inverse(toOwner)).
struct BoneMatrices {
  Matrix toOwner;
  Matrix normals;
};

// Built on first use by a vertex, so that a bone no vertex uses cannot fail a
// deformation, and shared by every vertex after it: the same products and
// inversions on the same inputs, so the same bits as building them per vertex.
struct BoneCache {
  std::vector<uint32_t> slotOfNode;  // index into bones, or none
  std::vector<BoneMatrices> bones;
  Matrix ownerInverse;
  bool haveOwnerInverse = false;
  const char* failure = nullptr;  // why bone() last returned null
  static constexpr uint32_t none = 0xFFFFFFFF;

  void reset(size_t nodeCount) {
    slotOfNode.assign(nodeCount, none);
    bones.clear();
    haveOwnerInverse = false;
  }

  const BoneMatrices* bone(int32_t b, const Node& owner) {
    if (b < 0 || size_t(b) >= slotOfNode.size()) {
      failure = boneOutOfRangeFailure;
      return nullptr;
    }
    if (slotOfNode[b] != none) return &bones[slotOfNode[b]];
    failure = singularFailure;
    if (!haveOwnerInverse) {
      if (!inverse(owner.worldMatrix, ownerInverse)) return nullptr;
      haveOwnerInverse = true;
    }
    const Node& B = *scene.nodes[b];
    BoneMatrices m;
    m.toOwner = multiply(multiply(multiply(owner.bindShape, B.boneOffset), B.hierarchyMatrix), ownerInverse);
    Matrix inv;
    if (!inverse(m.toOwner, inv)) return nullptr;
    m.normals = transpose(inv);
    slotOfNode[b] = uint32_t(bones.size());
    bones.push_back(m);
    return &bones.back();
  }
};

bool deformSubMesh(SubMesh& sub, Bounds& meshBounds, const Node& owner, BoneCache& cache) {
  size_t count = sub.vertices.size();
  sub.deformedVertices.resize(count);
  sub.bounds = Bounds{};
  // Weights are one record per vertex; the scene's validation refuses
  // anything else, and a vertex without a record follows no bone.
  size_t weighted = std::min(count, sub.skinWeights.size());
  for (size_t v = 0; v < count; ++v) {
    const Vertex& in = sub.vertices[v];
    Vertex& out = sub.deformedVertices[v];
    out = in;
    Vector3 position{0, 0, 0}, normal{0, 0, 0};
    if (v < weighted) {
      const SkinWeights& f = sub.skinWeights[v];
      for (int i = 0; i < 4; ++i) {
        if (f.boneNodes[i] == -1) continue;
        const BoneMatrices* m = cache.bone(f.boneNodes[i], owner);
        if (!m) return false;
        float w = f.weights[i];
        position = position + transformPoint(toVector(in.position), m->toOwner) * w;
        normal = normal + transformNormal(toVector(in.normal), m->normals) * w;
      }
    }
    grow(meshBounds, position);
    grow(sub.bounds, position);
    normal = normalise(normal);
    out.position[0] = position.x, out.position[1] = position.y, out.position[2] = position.z;
    out.normal[0] = normal.x, out.normal[1] = normal.y, out.normal[2] = normal.z;
  }
  return true;
}

}  // namespace

const char* deform(Mesh& mesh, const Node& owner) {
  if (mesh.deformedAt == scene.sceneTime) return nullptr;
  static BoneCache cache;
  cache.reset(scene.nodes.size());
  mesh.bounds = Bounds{};
  for (SubMesh& sub : mesh.subMeshes)
    if (!deformSubMesh(sub, mesh.bounds, owner, cache)) return cache.failure;
  mesh.deformedAt = scene.sceneTime;
  return nullptr;
}
