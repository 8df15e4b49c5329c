// Skinned meshes: each vertex follows up to four bone nodes with weights. The
// deformation is written into every sub-mesh's deformedVertices, in the space
// of the node that shows the mesh, and the bounds are rebuilt from it.
#pragma once

#include "scene/mesh.h"
#include "scene/node.h"

// Why a deformation stopped: "Singular" when an owner or bone matrix cannot
// be inverted.
inline constexpr const char* singularFailure = "Singular";
// A bone index that names no node (the scene's validation refuses these).
inline constexpr const char* boneOutOfRangeFailure = "Bone out of range";

// Brings mesh to scene.sceneTime for owner; nothing to do when it already is
// (whichever node asked). Returns null on success, else the failure text; a
// failed deformation keeps deformedAt, so the next call tries again, and the
// vertices it had not reached are left as they were.
const char* deform(Mesh& mesh, const Node& owner);
