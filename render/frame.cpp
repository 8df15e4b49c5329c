/*
 * Draws one frame of the scene at a given time. drawFrame updates the node matrices, paints the
 * background and applies the camera, then collects the sub-meshes of visible nodes into three
 * lists that are sorted and drawn in turn: opaque, blended, last. Culling also leaves each node's
 * world centre behind, which the sorting and the choice of lights read afterwards. The drawing
 * functions depart from the state set by setDefaultGlState and return to it by fixed values, so
 * that state must be in force beforehand.
 */
#include "render/frame.h"

#include "platform/platform.h"
#include "render/animation.h"
#include "render/math.h"
#include "render/mesh_draw.h"
#include "render/skinning.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

DrawLists drawLists;
FrameTimings frameTimings;
SkinFailureHook skinFailureHook = nullptr;

namespace {

// What drawing reads of a track the package left empty.
constexpr float defaultAmbient[4] = {0.2f, 0.2f, 0.2f, 1};  // OpenGL's own default
constexpr float defaultBackground[4] = {0, 0, 0, 1};

// The Mesh a node shows at time, or null (no model, or a model without keys).
Mesh* meshAt(const Node& node, uint32_t time) {
  if (node.model < 0 || size_t(node.model) >= scene.models.size()) return nullptr;
  const MeshKey* key = scene.models[node.model]->meshes.find(time);
  return key ? key->mesh.get() : nullptr;
}

// Deforms a skinned mesh for node; false leaves the mesh out of the frame.
// The first failure of each mesh is told to the hook; later ones would only
// repeat it every frame.
bool deformForFrame(Mesh& mesh, const Node& node) {
  if (!mesh.skinned) return true;
  const char* failure = deform(mesh, node);
  if (!failure) return true;
  static std::vector<const Mesh*> reported;
  if (std::find(reported.begin(), reported.end(), &mesh) == reported.end()) {
    // Recorded even while no hook is set, so a hook installed later hears nothing of this mesh.
    reported.push_back(&mesh);
    if (skinFailureHook) skinFailureHook(node, failure);
  }
  return false;
}

// The material a sub-mesh uses on node, or null for a node whose list is
// empty (nothing to take the slot modulo) or names no scene material.
Material* materialFor(const Node& node, const SubMesh& sub, uint32_t* index = nullptr) {
  if (node.materials.empty()) return nullptr;
  // Slots beyond the list wrap round: slot 5 on a node with 3 materials takes entry 2.
  uint32_t m = node.materials[sub.materialSlot % node.materials.size()];
  if (m >= scene.materials.size()) return nullptr;
  if (index) *index = m;
  return scene.materials[m].get();
}

// Draws the sub-mesh once per material pass. The caller must already have set the matrices,
// enabled the mesh arrays and deformed the mesh.
void drawPasses(Material& material, const Mesh& mesh, uint32_t subMeshIndex, uint32_t time, bool vertexColours) {
  uint32_t passes = material.passCount(time);
  for (uint32_t p = 0; p < passes; ++p) {
    material.beginPass(p, time, vertexColours);
    drawSubMesh(mesh, subMeshIndex);
    material.endPass();
  }
}

// Gives a squared distance as the bit pattern of its float. Non-negative floats order the same way
// as their bits read as unsigned integers: 1.0 is 0x3F800000 and 4.0 is 0x40800000. Integer
// comparison also gives a NaN a fixed place, where comparing floats would break the ordering
// std::sort requires.
uint32_t squaredDistanceBits(const float a[3], const Vector3& b) {
  Vector3 d = toVector(a) - b;
  float squared = dot(d, d);
  uint32_t bits;
  std::memcpy(&bits, &squared, sizeof bits);
  return bits;
}

void drawItems(const std::vector<DrawItem>& list) {
  static std::vector<Light*> lights;
  const uint32_t time = scene.sceneTime;
  for (const DrawItem& item : list) {
    Node& node = *item.node;
    Mesh* mesh = meshAt(node, time);
    if (!mesh) continue;
    // The view alone is on the modelview stack here, so light positions are
    // taken in world space.
    selectLights(node, time, lights);
    // OpenGL guarantees at least eight lights. selectLights puts types 2 and 3 first, so with six
    // of those and four others, all six and the first two others are used.
    uint32_t slots = uint32_t(std::min<size_t>(8, lights.size()));
    for (uint32_t i = 0; i < slots; ++i) {
      glEnable(GL_LIGHT0 + i);
      lights[i]->apply(i, time);
    }
    beginDrawState(node);
    glPushMatrix();
    glMultMatrixf(node.worldMatrix.m);
    enableMeshArrays();
    // Nodes with the same model share its Mesh, so a skinned mesh is deformed again for this node
    // here; since culling, another node may have put its own shape there.
    if (deformForFrame(*mesh, node)) drawPasses(*item.material, *mesh, item.subMeshIndex, time, node.vertexColours);
    disableMeshArrays();
    // The box is in the mesh's own space, so it is drawn while the world matrix is still on the
    // stack.
    if (scene.showStatistics) drawBounds(mesh->bounds);
    glPopMatrix();
    endDrawState(node);
    // Without this, a following item with fewer lights would still be lit by the leftover ones.
    for (uint32_t i = 0; i < slots; ++i) glDisable(GL_LIGHT0 + i);
  }
}

// The image background and the statistics bars draw in a unit square with its
// origin at the top left, over whatever projection the frame uses.
void beginOverlay() {
  // Saves both matrices and leaves the projection stack selected, which endOverlay counts on.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, 1, 1, 0, -1, 1);
}
// Pops the projection first, since that stack is still selected, and ends in modelview mode, where
// drawItems pushes its world matrices.
void endOverlay() {
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

}  // namespace

void setDefaultGlState() {
  glEnable(GL_DEPTH_TEST);
  glShadeModel(GL_SMOOTH);
  // World matrices may scale, which would leave normals at other than unit length and falsify the
  // lighting.
  glEnable(GL_NORMALIZE);
  // A material's later passes redraw the same triangles at equal depth; GL_LESS would reject them.
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glClearColor(0, 0, 0, 0);
  glEnable(GL_LIGHTING);
  glMatrixMode(GL_MODELVIEW);
}

void drawFrame(uint32_t time) {
  uint32_t clock = timeGetTime();
  // Stores the milliseconds since the previous lap and restarts the clock, so work between two
  // laps counts towards the second: background, camera and culling all fall under opaqueSort. The
  // unsigned subtraction stays right when the timer wraps.
  auto lap = [&clock](uint32_t& timing) {
    uint32_t now = timeGetTime();
    timing = now - clock;
    clock = now;
  };
  setSceneTime(time);
  lap(frameTimings.update);

  if (scene.currentCamera >= scene.cameras.size()) scene.currentCamera = 0;

  const ColourKey* ambient = scene.ambient.find(time);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient ? ambient->value : defaultAmbient);

  drawBackground(time);

  // Without a camera there is nothing to look through: the frame is its
  // background (and the statistics) alone.
  if (!scene.cameras.empty()) {
    Camera& camera = *scene.cameras[scene.currentCamera];
    camera.apply(time);
    const CameraKey* key = camera.keys.find(time);
    // A camera without keys looks through identity matrices, so its eye is the origin.
    Vector3 eye = key ? toVector(key->position) : Vector3{0, 0, 0};

    // Must follow setSceneTime and camera.apply: culling reads the world matrices of the one and
    // the frustum planes of the other.
    collectDrawItems();
    sortDrawList(drawLists.opaqueList, DrawListKind::Opaque, eye);
    lap(frameTimings.opaqueSort);
    drawItems(drawLists.opaqueList);
    lap(frameTimings.opaqueDraw);
    sortDrawList(drawLists.blendedList, DrawListKind::Blended, eye);
    lap(frameTimings.blendedSort);
    drawItems(drawLists.blendedList);
    lap(frameTimings.blendedDraw);
    sortDrawList(drawLists.lastList, DrawListKind::Last, eye);
    lap(frameTimings.lastSort);
    drawItems(drawLists.lastList);
    lap(frameTimings.lastDraw);
  } else {
    // Zeroed so that the statistics do not show times left from a frame that had a camera.
    frameTimings.opaqueSort = frameTimings.opaqueDraw = frameTimings.blendedSort = frameTimings.blendedDraw =
        frameTimings.lastSort = frameTimings.lastDraw = 0;
  }

  // Collecting only appends, so the lists must be empty before the next frame. The items also hold
  // plain pointers to nodes and materials, which are not kept past this one.
  drawLists.opaqueList.clear();
  drawLists.blendedList.clear();
  drawLists.lastList.clear();

  if (scene.showStatistics) drawStatistics();
}

// Distances are measured from worldCentre, which isVisible must have set for this time. It belongs
// to the node, so all sub-meshes of one node are equally far.
void sortDrawList(std::vector<DrawItem>& list, DrawListKind kind, const Vector3& eye) {
  for (DrawItem& item : list) item.distanceBits = squaredDistanceBits(item.node->worldCentre, eye);
  switch (kind) {
    case DrawListKind::Opaque:
      // Grouped by material, then nearest first, so that near surfaces fill the depth buffer
      // before those they hide.
      std::sort(list.begin(), list.end(), [](const DrawItem& a, const DrawItem& b) {
        return a.materialIndex != b.materialIndex ? a.materialIndex < b.materialIndex
                                                  : a.distanceBits < b.distanceBits;
      });
      break;
    case DrawListKind::Blended:
      // Farthest first, so that nearer surfaces blend over farther ones.
      std::sort(list.begin(), list.end(),
                [](const DrawItem& a, const DrawItem& b) { return a.distanceBits > b.distanceBits; });
      break;
    case DrawListKind::Last:
      std::sort(list.begin(), list.end(),
                [](const DrawItem& a, const DrawItem& b) { return a.materialIndex < b.materialIndex; });
      break;
  }
}

void drawBackground(uint32_t time) {
  // The image needs a texture; a scene that asks for one without any gets
  // its background colour instead.
  if (scene.backgroundImage && !scene.textures.empty()) {
    // The image covers the whole viewport, so colour needs no clearing. Depth is cleared before
    // glDepthMask turns writes off, because glClear obeys that mask.
    glClear(GL_DEPTH_BUFFER_BIT);
    beginOverlay();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDepthMask(GL_FALSE);
    glEnable(GL_TEXTURE_2D);
    scene.textures[0]->bind();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    // With y running downwards this order is counter-clockwise on screen, so the quad survives
    // face culling, which stays on.
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const auto& c : corners) {
      glTexCoord2f(c[0], c[1]);
      glVertex2f(c[0], c[1]);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    endOverlay();
    return;
  }
  const ColourKey* key = scene.background.find(time);
  const float* c = key ? key->value : defaultBackground;
  glClearColor(c[0], c[1], c[2], c[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Draws one node directly, without culling or the draw lists. It sets neither lights nor the world
// matrix, so those in force at the call apply.
void drawNode(Node& node, uint32_t time) {
  Mesh* mesh = meshAt(node, time);
  if (!mesh || !deformForFrame(*mesh, node)) return;
  beginDrawState(node);
  enableMeshArrays();
  for (uint32_t j = 0; j < mesh->subMeshes.size(); ++j)
    if (Material* material = materialFor(node, mesh->subMeshes[j]))
      drawPasses(*material, *mesh, j, time, node.vertexColours);
  disableMeshArrays();
  endDrawState(node);
}

// Tests the node's box against the camera's planes, and on the way stores the model's bounds and
// the node's world centre. A node without a mesh, or whose deformation fails, counts as invisible
// and keeps its old centre.
bool isVisible(Node& node, const Camera& camera, uint32_t time) {
  Mesh* mesh = meshAt(node, time);
  if (!mesh || !deformForFrame(*mesh, node)) return false;
  const Bounds& box = mesh->bounds;
  // The dynamics and logo modes read the model's box of the current mesh.
  scene.models[node.model]->bounds = box;
  Vector3 middle = transformPoint(centre(box), node.worldMatrix);
  node.worldCentre[0] = middle.x, node.worldCentre[1] = middle.y, node.worldCentre[2] = middle.z;

  Vector3 corners[8];
  // The bits of i choose min or max per axis: i = 5 takes max x, min y and max z.
  for (int i = 0; i < 8; ++i)
    corners[i] = transformPoint({(i & 1 ? box.max : box.min)[0], (i & 2 ? box.max : box.min)[1],
                                 (i & 4 ? box.max : box.min)[2]},
                                node.worldMatrix);
  for (const Plane& plane : camera.frustum) {
    // The box is rejected only when all eight corners lie behind one plane, so a box outside near
    // a frustum corner may still pass. The zero plane gives 0 < 0, which is false, and rejects
    // nothing.
    int behind = 0;
    while (behind < 8 && plane.a * corners[behind].x + plane.b * corners[behind].y + plane.c * corners[behind].z +
                                 plane.d < 0)
      ++behind;
    if (behind == 8) return false;
  }
  return true;
}

void collectDrawItems() {
  for (Node* node : scene.drawableNodes) {
    if (scene.cameras.empty() || !isVisible(*node, *scene.cameras[scene.currentCamera], scene.sceneTime)) continue;
    // Cannot be null: isVisible has just found a mesh for the same node and time.
    Mesh* mesh = meshAt(*node, scene.sceneTime);
    for (uint32_t j = 0; j < mesh->subMeshes.size(); ++j) {
      uint32_t index = 0;
      Material* material = materialFor(*node, mesh->subMeshes[j], &index);
      if (!material) continue;
      DrawItem item{j, material, node, index, 0};
      // drawLast outranks blending, so a blended material on such a node goes to the last list.
      if (node->drawLast)
        drawLists.lastList.push_back(item);
      else if (material->isBlended())
        drawLists.blendedList.push_back(item);
      else
        drawLists.opaqueList.push_back(item);
    }
  }
}

// Fills lights in order of preference, replacing what it held. The caller takes as many as it has
// slots for.
void selectLights(const Node& node, uint32_t time, std::vector<Light*>& lights) {
  lights.clear();
  // Positional and spot lights, nearest to the node first; scene order
  // stands between equally distant ones.
  static std::vector<std::pair<uint32_t, Light*>> ranked;
  ranked.clear();
  for (auto& light : scene.lights) {
    if (light->type != 2 && light->type != 3) continue;
    const ColourKey* position = light->position.find(time);
    const float origin[3] = {0, 0, 0};
    ranked.push_back({squaredDistanceBits(position ? position->value : origin, toVector(node.worldCentre)), light.get()});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [distance, light] : ranked) lights.push_back(light);
  // Types 0 and 1 follow in scene order, without a distance; a light of another type is left out.
  for (auto& light : scene.lights)
    if (light->type == 0 || light->type == 1) lights.push_back(light.get());
}

void beginDrawState(const Node& node) {
  if (!node.depthWrite) glDepthMask(GL_FALSE);
  if (!node.depthTest) glDisable(GL_DEPTH_TEST);
  if (node.twoSided == 1) {
    glDisable(GL_CULL_FACE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  }
  if (!node.lit) glDisable(GL_LIGHTING);
  // A mirroring transform turns the triangles' winding over.
  if (determinant3(node.worldMatrix) < 0) glFrontFace(GL_CW);
}

// Repeats beginDrawState's tests to undo its changes, so the node's flags and world matrix must
// not change between the two calls.
void endDrawState(const Node& node) {
  if (determinant3(node.worldMatrix) < 0) glFrontFace(GL_CCW);
  if (!node.depthWrite) glDepthMask(GL_TRUE);
  if (!node.depthTest) glEnable(GL_DEPTH_TEST);
  if (node.twoSided == 1) {
    glEnable(GL_CULL_FACE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  }
  if (!node.lit) glEnable(GL_LIGHTING);
}

void drawStatistics() {
  const FrameTimings& t = frameTimings;
  float sum = float(t.update) + t.opaqueSort + t.opaqueDraw + t.blendedSort + t.blendedDraw + t.lastSort + t.lastDraw;
  // Timings are whole milliseconds, so a fast frame can add up to zero, which must not become the
  // divisor.
  if (sum == 0) return;
  const struct {
    float r, g, b;
    uint32_t value;
  } bars[7] = {{0, 0, 1, t.blendedSort}, {1, 1, 1, t.blendedDraw}, {0, 1, 1, t.lastSort}, {1, 0, 1, t.lastDraw},
               {0, 1, 0, t.opaqueSort},  {1, 0, 0, t.opaqueDraw},  {0, 0, 0, t.update}};
  for (int i = 0; i < 7; ++i) {
    glColor3f(bars[i].r, bars[i].g, bars[i].b);
    // Each bar's width is its share of the total: 5 ms out of 20 reaches a quarter of the way
    // across.
    drawBar(0, i * 0.01f, bars[i].value / sum, 0.01f);
  }
}

void drawBar(float x, float y, float w, float h) {
  beginOverlay();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  // These corners run clockwise on screen, so culling would drop the quad.
  glDisable(GL_CULL_FACE);
  glBegin(GL_QUADS);
  glVertex2f(x, y + h);
  glVertex2f(x, y);
  glVertex2f(x + w, y);
  glVertex2f(x + w, y + h);
  glEnd();
  glEnable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  endOverlay();
}

void drawBounds(const Bounds& box) {
  glBegin(GL_LINES);
  // Each of the twelve edges joins two corners that differ in one axis.
  for (int axis = 0; axis < 3; ++axis)
    for (int other = 0; other < 4; ++other) {
      float from[3], to[3];
      int bits[2] = {other & 1, (other >> 1) & 1};
      // k steps only on the two fixed axes. For axis 0 and other 2 the bits are 0 and 1, giving
      // the edge along x at min y and max z.
      for (int a = 0, k = 0; a < 3; ++a) {
        if (a == axis) {
          from[a] = box.min[a];
          to[a] = box.max[a];
        } else {
          from[a] = to[a] = bits[k++] ? box.max[a] : box.min[a];
        }
      }
      glVertex3fv(from);
      glVertex3fv(to);
    }
  glEnd();
}
