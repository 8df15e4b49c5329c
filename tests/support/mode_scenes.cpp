/*
 * Builds small scenes by appending to the lists of the global scene, and returns references to the
 * new camera or node so that a test can adjust it. Nothing is cleared here, so successive calls
 * add up. A mode's record is made from an empty scene of its own instead.
 */
#include "tests/support/mode_scenes.h"

#include "tests/support/fixtures.h"

#include <memory>

namespace {

constexpr uint32_t always = 0xFFFFFFFF;

// Six faces, four corners each, wound counter-clockwise seen from outside.
std::unique_ptr<Mesh> cubeMesh(float side) {
  auto mesh = std::make_unique<Mesh>();
  SubMesh& sub = mesh->subMeshes.emplace_back();
  float h = side / 2;
  for (int face = 0; face < 6; ++face) {
    // Normal along axis k with sign; u and v span the face with u x v = n.
    int k = face / 2;
    float sign = face % 2 ? -1.0f : 1.0f;
    float n[3] = {}, u[3] = {}, v[3] = {};
    n[k] = sign;
    u[(k + 1) % 3] = 1;
    // Giving v the sign keeps u x v = n, and so the outward winding, on the negative faces too:
    // face 3 has n = (0, -1, 0), u = (0, 0, 1) and v = (-1, 0, 0).
    v[(k + 2) % 3] = sign;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // Faces share no corners, because each vertex carries its face's normal: 24 vertices and 36
    // indices in all.
    uint16_t base = uint16_t(sub.vertices.size());
    for (const auto& c : corners) {
      Vertex vertex{};
      for (int axis = 0; axis < 3; ++axis) {
        vertex.position[axis] = h * (n[axis] + c[0] * u[axis] + c[1] * v[axis]);
        vertex.normal[axis] = n[axis];
      }
      vertex.colour[0] = vertex.colour[1] = vertex.colour[2] = vertex.colour[3] = 255;
      sub.vertices.push_back(vertex);
    }
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) sub.indices.push_back(uint16_t(base + i));
  }
  sub.bounds = Bounds{{-h, -h, -h}, {h, h, h}};
  // Half the cube's diagonal, h times the root of 3: a side of 2 gives 1.732.
  sub.radius = h * 1.7320508f;
  mesh->bounds = sub.bounds;
  mesh->radius = sub.radius;
  return mesh;
}

}  // namespace

Camera& addLookingCamera(float fieldOfView, float nearClip, float farClip) {
  auto camera = std::make_unique<Camera>();
  CameraKey key{};
  key.startTime = 0;
  key.endTime = always;
  key.direction[1] = 1;
  key.up[2] = 1;
  key.fieldOfView = fieldOfView;
  key.perspective = 1;
  key.nearClip = nearClip;
  key.farClip = farClip;
  key.zoom = 1;
  camera->keys.keys.push_back(key);
  scene.cameras.push_back(std::move(camera));
  return *scene.cameras.back();
}

Node& addBoxModel(float side, float x, float y, float z, const float colour[4]) {
  static const float white[4] = {1, 1, 1, 1};
  if (!colour) colour = white;

  scene.models.push_back(modelOfMesh(cubeMesh(side), always));
  scene.materials.push_back(plainMaterial(colour[0], colour[1], colour[2], colour[3]));
  scene.nodes.push_back(modelNode(int32_t(scene.models.size() - 1), {uint32_t(scene.materials.size() - 1)}, -1,
                                  translation(x, y, z)));
  return *scene.nodes.back();
}

void setBackground(float r, float g, float b) { scene.background = colourTrack(r, g, b); }

// The empty scene is written alone first, only to learn how many bytes its sections take; the full
// payload, which starts with the same sections, is then cut by that length plus 4.
std::vector<uint8_t> modeRecordBytes(const ModeData& mode) {
  Scene empty;
  ByteWriter sections;
  writeScene(sections, empty);
  PackageContents contents;
  contents.scene = &empty;
  contents.mode = mode;
  std::vector<uint8_t> record = writePayload(contents);
  // Past the sections and the PresentationMode.
  record.erase(record.begin(), record.begin() + ptrdiff_t(sections.bytes.size() + 4));
  ByteWriter marker;
  marker.value(recordEndMarker);
  record.insert(record.end(), marker.bytes.begin(), marker.bytes.end());
  return record;
}
