// The package scene's drawn triangles in world space, for the stages that
// judge what a view shows: the automatic camera and the exposure.
#include "tools/pack/importer.h"

void forEachDrawnTriangle(const Import& import, size_t mostPerSubMesh, const DrawnTriangleVisitor& visit) {
  const Scene& scene = import.scene;
  for (uint32_t n = 0; n < scene.nodes.size(); ++n) {
    const Node& node = *scene.nodes[n];
    if (node.model < 0 || scene.models[node.model]->meshes.keys.empty()) continue;
    const Mesh& mesh = *scene.models[node.model]->meshes.keys[0].mesh;
    Matrix world = worldMatrixAt(import, n, 0);
    bool mirrored = determinant3(world) < 0;
    for (const SubMesh& sub : mesh.subMeshes) {
      DrawnTriangle triangle;
      triangle.twoSided = node.twoSided;
      if (!node.materials.empty()) {
        uint32_t material = node.materials[sub.materialSlot % node.materials.size()];
        if (material < scene.materials.size()) triangle.twoSided = triangle.twoSided || scene.materials[material]->twoSided;
      }
      size_t triangles = sub.indices.size() / 3;
      triangle.stride = mostPerSubMesh ? std::max<size_t>(1, triangles / mostPerSubMesh) : 1;
      for (size_t t = 0; t < triangles; t += triangle.stride) {
        const uint16_t* index = &sub.indices[t * 3];
        if (index[0] >= sub.vertices.size() || index[1] >= sub.vertices.size() || index[2] >= sub.vertices.size())
          continue;
        // A mirroring node turns the winding, and the player turns its
        // front faces with it.
        triangle.corners[0] = transformPoint(toVector(sub.vertices[index[0]].position), world);
        triangle.corners[mirrored ? 2 : 1] = transformPoint(toVector(sub.vertices[index[1]].position), world);
        triangle.corners[mirrored ? 1 : 2] = transformPoint(toVector(sub.vertices[index[2]].position), world);
        visit(triangle);
      }
    }
  }
}
