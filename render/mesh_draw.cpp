#include "render/mesh_draw.h"

#include "render/extensions.h"

#include <GL/gl.h>

#include <cassert>
#include <cstddef>

void enableMeshArrays() {
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
}

void disableMeshArrays() {
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
}

void drawSubMesh(const Mesh& mesh, uint32_t index) {
  assert(index < mesh.subMeshes.size());
  const SubMesh& subMesh = mesh.subMeshes[index];
  const Array<Vertex>& vertices = mesh.skinned ? subMesh.deformedVertices : subMesh.vertices;
  if (vertices.size() != subMesh.vertices.size()) return;

  // One base pointer feeds all four arrays at the record's fixed offsets.
  const auto* base = reinterpret_cast<const uint8_t*>(vertices.data());
  constexpr GLsizei stride = sizeof(Vertex);
  glVertexPointer(3, GL_FLOAT, stride, base + offsetof(Vertex, position));
  glNormalPointer(GL_FLOAT, stride, base + offsetof(Vertex, normal));
  glColorPointer(4, GL_UNSIGNED_BYTE, stride, base + offsetof(Vertex, colour));
  glTexCoordPointer(2, GL_FLOAT, stride, base + offsetof(Vertex, texCoord));

  // The lock covers this one draw: every pass sets, locks and unlocks again.
  // OpenGL refuses to lock zero elements (and then to unlock), so a sub-mesh
  // without vertices draws its zero triangles unlocked.
  bool lock = hasCompiledVertexArray && !subMesh.vertices.empty();
  if (lock) fetched::glLockArraysEXT(0, GLsizei(subMesh.vertices.size()));
  glDrawElements(GL_TRIANGLES, GLsizei(subMesh.indices.size()), GL_UNSIGNED_SHORT,
                 subMesh.indices.data());
  if (lock) fetched::glUnlockArraysEXT();
}
