// The cross-reference pass that follows loading: every index a record holds
// must name an object of the package, so that drawing, animation and skinning
// never look outside an array.
#include "scene/scene.h"

#include <string>

namespace {

// Joins its two arguments as "record: reason", for example "node 3: parent 9, but the package
// holds 5 nodes". Because it never returns, code after a failed check can rely on the condition
// having held, and the first fault ends the whole validation.
[[noreturn]] void refuse(const std::string& record, const std::string& reason) {
  throw PackageError(record + ": " + reason);
}

std::string holds(size_t count, const char* kind) {
  return "but the package holds " + std::to_string(count) + " " + kind;
}

// The caller builds record from the model, mesh key and sub-mesh positions, so a refusal here
// points at one sub-mesh.
void validateSubMesh(const Scene& scene, const SubMesh& subMesh, bool skinned, const std::string& record) {
  size_t vertexCount = subMesh.vertices.size();
  for (size_t i = 0; i < subMesh.indices.size(); ++i)
    if (subMesh.indices[i] >= vertexCount)
      refuse(record, "index " + std::to_string(i) + " is " + std::to_string(subMesh.indices[i]) +
                         ", but the sub-mesh holds " + std::to_string(vertexCount) + " vertices");
  size_t weightCount = subMesh.skinWeights.size();
  // An unskinned sub-mesh may carry no weights at all, but a partial list is refused whether or
  // not the mesh is skinned.
  if (weightCount != 0 && weightCount != vertexCount)
    refuse(record, std::to_string(weightCount) + " skin weights for " + std::to_string(vertexCount) + " vertices");
  // After the check above this can fire only for a count of 0: a skinned sub-mesh with vertices
  // must have weights, while one with no vertices passes.
  if (skinned && weightCount != vertexCount)
    refuse(record, "skinned, but holds " + std::to_string(weightCount) + " skin weights for " +
                       std::to_string(vertexCount) + " vertices");
  // A bone of -1 is accepted as naming no node. The sign is tested before the cast because
  // size_t(-1) is huge and would be refused as out of range.
  for (size_t v = 0; v < weightCount; ++v)
    for (int32_t bone : subMesh.skinWeights[v].boneNodes)
      if (bone < -1 || (bone >= 0 && size_t(bone) >= scene.nodes.size()))
        refuse(record, "vertex " + std::to_string(v) + " names bone node " + std::to_string(bone) + ", " +
                           holds(scene.nodes.size(), "nodes"));
}

void validateModels(const Scene& scene) {
  for (size_t m = 0; m < scene.models.size(); ++m) {
    // Empty slots are passed over but still counted, so the numbers in messages stay the objects'
    // real indices.
    if (!scene.models[m]) continue;
    const auto& keys = scene.models[m]->meshes.keys;
    for (size_t k = 0; k < keys.size(); ++k) {
      if (!keys[k].mesh) continue;
      const Mesh& mesh = *keys[k].mesh;
      for (size_t s = 0; s < mesh.subMeshes.size(); ++s)
        validateSubMesh(scene, mesh.subMeshes[s], mesh.skinned != 0,
                        "model " + std::to_string(m) + ", mesh key " + std::to_string(k) + ", sub-mesh " +
                            std::to_string(s));
    }
  }
}

void validateMaterials(const Scene& scene) {
  for (size_t m = 0; m < scene.materials.size(); ++m) {
    if (!scene.materials[m]) continue;
    for (int slot = 0; slot < 8; ++slot) {
      int32_t texture = scene.materials[m]->maps[slot];
      if (texture < -1 || (texture >= 0 && size_t(texture) >= scene.textures.size()))
        refuse("material " + std::to_string(m), "map slot " + std::to_string(slot) + " names texture " +
                                                    std::to_string(texture) + ", " +
                                                    holds(scene.textures.size(), "textures"));
    }
  }
}

void validateNodes(const Scene& scene) {
  size_t nodeCount = scene.nodes.size();
  for (size_t n = 0; n < nodeCount; ++n) {
    if (!scene.nodes[n]) continue;
    const Node& node = *scene.nodes[n];
    std::string record = "node " + std::to_string(n);
    // This range check has to cover every node before the chain walk below, which uses parent
    // directly as an index.
    if (node.parent < -1 || (node.parent >= 0 && size_t(node.parent) >= nodeCount))
      refuse(record, "parent " + std::to_string(node.parent) + ", " + holds(nodeCount, "nodes"));
    if (node.model < -1 || (node.model >= 0 && size_t(node.model) >= scene.models.size()))
      refuse(record, "model " + std::to_string(node.model) + ", " + holds(scene.models.size(), "models"));
    // Child indices are unsigned, so there is no -1 for "none" and a single upper bound is enough.
    for (uint32_t child : node.children)
      if (child >= nodeCount) refuse(record, "child " + std::to_string(child) + ", " + holds(nodeCount, "nodes"));
    for (size_t entry = 0; entry < node.materials.size(); ++entry)
      if (node.materials[entry] >= scene.materials.size())
        refuse(record, "material " + std::to_string(node.materials[entry]) + " (list entry " +
                           std::to_string(entry) + "), " + holds(scene.materials.size(), "materials"));
    // A sub-mesh picks its material modulo the list's length.
    if (node.model != -1 && node.materials.empty())
      refuse(record, "shows model " + std::to_string(node.model) + " but lists no materials");
  }

  // Parent chains: 0 not yet seen, 1 on the chain being walked, 2 known to end at a root.
  std::vector<uint8_t> state(nodeCount, 0);
  std::vector<size_t> chain;
  for (size_t n = 0; n < nodeCount; ++n) {
    chain.clear();
    int64_t at = int64_t(n);
    // The walk ends at a root, at an empty slot or at a node already seen. Each node is entered
    // once over all the walks, so the work grows linearly with the node count even for deep
    // hierarchies.
    while (at != -1 && scene.nodes[size_t(at)] && state[size_t(at)] == 0) {
      state[size_t(at)] = 1;
      chain.push_back(size_t(at));
      at = scene.nodes[size_t(at)]->parent;
    }
    // Earlier walks left their nodes at 2, so a 1 can only belong to this chain. With parents 0→1,
    // 1→2, 2→1, the walk from 0 marks 0, 1 and 2, returns to 1 and refuses node 1.
    if (at != -1 && state[size_t(at)] == 1)
      refuse("node " + std::to_string(at), "its parent chain loops back to it");
    for (size_t walked : chain) state[walked] = 2;
  }
}

}  // namespace

void validateScene(const Scene& scene) {
  validateModels(scene);
  validateMaterials(scene);
  validateNodes(scene);
}
