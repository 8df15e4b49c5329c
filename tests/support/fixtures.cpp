/*
 * Builds scene objects in memory from one-key tracks, then joins them into a scene whose parts
 * refer to each other by position in its vectors, so the order of adding them matters. The scene
 * goes to the package writer, which gives a payload, and compressing that gives a package. Loading
 * takes the uncompressed payload and fills the global scene, while a package can be put in a
 * temporary file for code that wants a path.
 */
#include "tests/support/fixtures.h"
#include "tests/support/files.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace {

constexpr uint32_t allTime = 0xFFFFFFFF;

template <class Key>
Track<Key> oneKey(const Key& key) {
  Track<Key> track;
  track.keys.push_back(key);
  return track;
}

// Value initialisation leaves z and the other normal components at 0, so the corner lies in the z
// = 0 plane and faces +z.
Vertex quadVertex(float x, float y, float u, float v) {
  Vertex vertex{};
  vertex.position[0] = x;
  vertex.position[1] = y;
  vertex.normal[2] = 1;
  for (uint8_t& channel : vertex.colour) channel = 255;
  vertex.texCoord[0] = u;
  vertex.texCoord[1] = v;
  return vertex;
}

Bounds quadBounds() {
  Bounds bounds;
  bounds.min[0] = bounds.min[1] = -1;
  bounds.max[0] = bounds.max[1] = 1;
  bounds.min[2] = bounds.max[2] = 0;
  return bounds;
}

}  // namespace

Track<ScalarKey> scalarTrack(float value) { return oneKey(ScalarKey{0, allTime, value}); }

Track<ColourKey> colourTrack(float r, float g, float b, float a) {
  return oneKey(ColourKey{0, allTime, {r, g, b, a}});
}

// The key's matrix is a plain array, which cannot be initialised from another array, so the key
// starts with zeros and the elements are copied in.
Track<MatrixKey> matrixTrack(const Matrix& matrix) {
  MatrixKey key{0, allTime, {}};
  std::copy(std::begin(matrix.m), std::end(matrix.m), key.matrix);
  return oneKey(key);
}

std::unique_ptr<Model> quadModel(uint32_t materialSlot) {
  auto mesh = std::make_unique<Mesh>();
  SubMesh& subMesh = mesh->subMeshes.emplace_back();
  // Top left, bottom left, bottom right, top right: counter-clockwise seen from +z. The v
  // coordinate grows downwards, so y = 1 has v = 0.
  subMesh.vertices = {quadVertex(-1, 1, 0, 0), quadVertex(-1, -1, 0, 1), quadVertex(1, -1, 1, 1),
                      quadVertex(1, 1, 1, 0)};
  subMesh.indices = {0, 1, 2, 0, 2, 3};
  subMesh.bounds = mesh->bounds = quadBounds();
  // The distance from the origin to a corner, the square root of 1 + 1. It must change together
  // with the corners and the bounds.
  subMesh.radius = mesh->radius = 1.41421356f;
  subMesh.materialSlot = materialSlot;
  // The mesh changes owner here, so everything written through subMesh has to be set before this
  // line.
  return modelOfMesh(std::move(mesh), allTime);
}

std::unique_ptr<Material> plainMaterial(float r, float g, float b, float a) {
  auto material = std::make_unique<Material>();
  material->shininess = scalarTrack(0);
  material->emission = colourTrack(0, 0, 0, 1);
  material->specular = colourTrack(0, 0, 0, 1);
  material->diffuse = colourTrack(r, g, b, a);
  material->ambient = colourTrack(r, g, b, a);
  material->reservedScalar = scalarTrack(1);
  return material;
}

std::unique_ptr<Material> texturedMaterial(int32_t texture) {
  auto material = plainMaterial();
  // An index into the scene's textures, not a handle: the texture has to stand at that position in
  // the scene that takes this material.
  material->maps[Material::baseMap] = texture;
  material->mapMatrices[Material::baseMap] = matrixTrack();
  // Replaces the 1 that plainMaterial stored.
  material->reservedScalar = scalarTrack(0);
  return material;
}

std::unique_ptr<Texture> solidTexture(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  auto texture = std::make_unique<Texture>();
  texture->width = width;
  texture->height = height;
  texture->pixelFormat = PixelRgba;
  // Derived from the alpha given, so the flag agrees with the pixels filled in below.
  texture->opaque = a == 255;
  // Widening the first factor makes the whole product size_t, so it is not cut to 32 bits. Four
  // bytes a pixel: 4 x 4 takes 64 bytes.
  texture->pixels.resize(size_t(width) * height * 4);
  for (size_t i = 0; i < texture->pixels.size(); i += 4) {
    texture->pixels[i] = r;
    texture->pixels[i + 1] = g;
    texture->pixels[i + 2] = b;
    texture->pixels[i + 3] = a;
  }
  return texture;
}

// Sets the link to the parent only. The caller must add this node's index to the parent's
// children, as smallScene does.
std::unique_ptr<Node> frameNode(int32_t parent, const Matrix& transform) {
  auto node = std::make_unique<Node>();
  node->transform = matrixTrack(transform);
  node->parent = parent;
  return node;
}

std::unique_ptr<Node> modelNode(int32_t model, std::vector<uint32_t> materials, int32_t parent,
                                const Matrix& transform) {
  auto node = frameNode(parent, transform);
  node->model = model;
  node->materials.assign(materials.begin(), materials.end());
  return node;
}

// With constant attenuation 1 and the other two 0, the light does not weaken with distance. The
// position travels in a colour track, its fourth component being w.
std::unique_ptr<Light> pointLight(float x, float y, float z) {
  auto light = std::make_unique<Light>();
  light->type = 2;
  light->quadraticAttenuation = scalarTrack(0);
  light->constantAttenuation = scalarTrack(1);
  light->linearAttenuation = scalarTrack(0);
  light->position = colourTrack(x, y, z, 1);
  light->specular = colourTrack(1, 1, 1, 1);
  light->diffuse = colourTrack(1, 1, 1, 1);
  return light;
}

// The quad at z = 0 lies 5 in front of the eye, between the near and far planes. At 45 degrees the
// view reaches 5 x tan 22.5, about 2.07, to either side of the axis there, so the quad's half size
// of 1 fits.
std::unique_ptr<Camera> frontCamera(const std::string& name) {
  auto camera = std::make_unique<Camera>();
  CameraKey key{};
  key.endTime = allTime;
  key.direction[2] = -1;
  key.position[2] = 5;
  key.up[1] = 1;
  key.fieldOfView = 45;
  key.perspective = 1;
  key.nearClip = 1;
  key.farClip = 100;
  key.zoom = 1;
  camera->keys = oneKey(key);
  camera->name = name;
  return camera;
}

Scene smallScene() {
  Scene built;
  built.models.push_back(quadModel());
  built.textures.push_back(solidTexture(4, 4, 255, 0, 0));
  built.cameras.push_back(frontCamera());
  built.materials.push_back(texturedMaterial(0));
  built.materials.push_back(plainMaterial(0, 1, 0));
  built.lights.push_back(pointLight(0, 0, 10));
  built.nodes.push_back(frameNode());
  // The link is stored at both ends: this names node 1 before it is added, and the next line gives
  // node 1 the parent 0. Another node put between them would break the pair.
  built.nodes[0]->children = {1};
  built.nodes.push_back(modelNode(0, {0}, 0));
  built.background = colourTrack(0, 0, 0.25f, 1);
  built.ambient = colourTrack(0.2f, 0.2f, 0.2f, 1);
  built.aspectRatio = 4.0f / 3.0f;
  return built;
}

std::vector<uint8_t> smallPayload(const ModeData& mode) {
  Scene built = smallScene();
  PackageContents contents;
  // The contents only point at the scene, so it must outlive the writePayload call.
  contents.scene = &built;
  contents.mode = mode;
  return writePayload(contents);
}

std::vector<uint8_t> smallPackage(const ModeData& mode) { return compressPackage(smallPayload(mode)); }

std::vector<uint8_t> loggingSmallPackage(const ModeData& mode) {
  Scene built = smallScene();
  PackageContents contents;
  contents.scene = &built;
  contents.mode = mode;
  contents.saver.loggingEnabled = 1;
  contents.saver.framesPerSecond = 20;
  // 40 frames at 20 a second make a timeline of two seconds.
  contents.saver.frameCount = 40;
  return compressPackage(writePayload(contents));
}

size_t loadSceneFrom(const std::vector<uint8_t>& payload) {
  MemoryStream stream(payload.data(), payload.size());
  loadScene(stream);
  return stream.position;
}

std::string writeTemporaryFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::filesystem::path folder = scratchFolder("test");
  std::string path = (folder / name).string();
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot create " + path);
  // An empty vector may have a null data pointer, so fwrite is not called for it.
  bool written = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first in the test so that the file is closed even after a short write. Its own
  // result counts too, as buffered bytes may fail to reach the disk only then.
  if (fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
  return path;
}
