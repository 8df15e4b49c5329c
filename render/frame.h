// One frame of the Scene at a scene time, seen through the current camera:
// node update, ambient light, background, camera, culling, three sorted draw
// lists, per-node lights and draw state, and the statistics overlay.
// Needs a current OpenGL context with the window's default state: depth test
// with GL_LEQUAL, back-face culling, lighting, GL_NORMALIZE, modelview mode.
#pragma once

#include "render/math.h"
#include "scene/scene.h"

#include <cstdint>
#include <vector>

struct DrawItem {
  uint32_t subMeshIndex;  // in the Mesh the node's Model shows at sceneTime
  Material* material;
  Node* node;
  // Sort keys: the material's index in the scene, and the squared distance
  // from the node's worldCentre to the camera as unsigned bits (the same
  // order as the non-negative floats, compared cheaper).
  uint32_t materialIndex;
  uint32_t distanceBits;
};

// Milliseconds of the last frame's stages.
struct FrameTimings {
  uint32_t update = 0;
  uint32_t opaqueSort = 0;
  uint32_t opaqueDraw = 0;
  uint32_t blendedSort = 0;
  uint32_t blendedDraw = 0;
  uint32_t lastSort = 0;
  uint32_t lastDraw = 0;
};

// Filled and emptied within one frame; kept between frames only so that their
// storage is reused.
struct DrawLists {
  std::vector<DrawItem> opaqueList;
  std::vector<DrawItem> blendedList;
  std::vector<DrawItem> lastList;
};

extern DrawLists drawLists;
extern FrameTimings frameTimings;

// Told about a skinned mesh that could not be deformed (failure is the
// reason, "Singular"); the mesh is left out of the frame. Called once per
// mesh, the first time it fails. Null: nobody is told.
using SkinFailureHook = void (*)(const Node& owner, const char* failure);
extern SkinFailureHook skinFailureHook;

// The GL state every frame assumes on entry and leaves behind, as the saver
// window sets it when it opens: depth test with GL_LEQUAL, back-face culling,
// lighting, GL_NORMALIZE, smooth shading, perspective-correct texturing, the
// modelview stack current. For every new context that draws frames.
void setDefaultGlState();

// Draws one frame at time. A scene without cameras gets its background only.
void drawFrame(uint32_t time);

// Clears and fills the background: the scene's first texture over the whole
// viewport when backgroundImage is set (and a texture exists), else the
// background colour at time.
void drawBackground(uint32_t time);

// One node's current mesh with its materials, without lights, sorting or
// matrix changes: the caller has loaded the node's transform.
void drawNode(Node& node, uint32_t time);

// Frustum test of the node's current mesh box at time; also deforms a skinned
// mesh, copies the mesh bounds to the Model and sets the node's worldCentre.
bool isVisible(Node& node, const Camera& camera, uint32_t time);

// Appends the items of every visible drawable node to the three lists.
void collectDrawItems();

// Sorts one list for drawing, with distances to eye (the camera position):
// opaque items grouped by material and nearest first within a material,
// blended items farthest first, last items by material.
enum class DrawListKind { Opaque, Blended, Last };
void sortDrawList(std::vector<DrawItem>& list, DrawListKind kind, const Vector3& eye);

// The lights for node at time, nearest positional lights first, then the
// directional and parameterless ones in scene order.
void selectLights(const Node& node, uint32_t time, std::vector<Light*>& lights);

// Per-node GL state (depth, culling, lighting, winding of a mirrored node),
// undone in reverse order by endDrawState.
void beginDrawState(const Node& node);
void endDrawState(const Node& node);

void drawStatistics();
void drawBar(float x, float y, float w, float h);
void drawBounds(const Bounds& box);
