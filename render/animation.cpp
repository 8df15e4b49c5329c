#include "render/animation.h"

#include "render/math.h"
#include "scene/scene.h"

#include <cstring>

void setSceneTime(uint32_t time) {
  if (time == scene.sceneTime) return;
  scene.sceneTime = time;
  for (auto& node : scene.nodes) node->updateMatrices(time);
}

void Node::updateMatrices(uint32_t time) {
  if (time == updatedAt) return;
  // Marked before the parent is visited, so a parent chain that loops ends
  // here instead of recursing for ever.
  updatedAt = time;
  // A node without transform keys stays where its parent puts it.
  Matrix local = identityMatrix;
  if (const MatrixKey* key = transform.find(time)) std::memcpy(local.m, key->matrix, sizeof local.m);
  if (parent < 0 || size_t(parent) >= scene.nodes.size()) {
    hierarchyMatrix = local;
  } else {
    Node& up = *scene.nodes[parent];
    up.updateMatrices(time);
    hierarchyMatrix = multiply(local, up.hierarchyMatrix);
  }
  worldMatrix = multiply(pivot, hierarchyMatrix);
}
