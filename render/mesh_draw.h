// Drawing a sub-mesh from its arrays in place: client-side vertex arrays over
// the interleaved vertices, one indexed triangle list, no buffer objects.
#pragma once

#include "scene/mesh.h"

#include <cstdint>

// The client arrays every drawn mesh uses: texture coordinates, vertices and
// normals. The colour array is the material's to enable (vertex colours).
void enableMeshArrays();
void disableMeshArrays();

// Draws sub-mesh index of mesh with whatever material state is current: from
// its deformed vertices when the mesh is skinned, else its stored ones. A
// skinned sub-mesh whose deformed copy does not match the stored vertices
// (it was never deformed) draws nothing rather than read past the copy.
void drawSubMesh(const Mesh& mesh, uint32_t index);
