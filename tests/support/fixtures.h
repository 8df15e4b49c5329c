// Small scene builders for tests. Every object is what a loader would produce
// from its stored record, so a fixture written with the package writer and
// loaded back is the same scene. Keys span all of scene time (0 to
// 0xFFFFFFFF) unless a builder says otherwise.
#pragma once

#include "render/math.h"
#include "tools/pack/package_writer.h"

#include <memory>
#include <string>
#include <vector>

// One-key tracks.
Track<ScalarKey> scalarTrack(float value);
Track<ColourKey> colourTrack(float r, float g, float b, float a = 1.0f);
Track<MatrixKey> matrixTrack(const Matrix& matrix = identityMatrix);


// A square from (-1, -1, 0) to (1, 1, 0) facing +z: one mesh key, one rigid
// sub-mesh of 4 white vertices and 2 counter-clockwise triangles using
// materialSlot. Texture coordinates run (0, 0) top left to (1, 1) bottom
// right. Stored, it is the 277-byte model.
std::unique_ptr<Model> quadModel(uint32_t materialSlot = 0);

// A material with one key in each colour and scalar track and no maps
// (the 211-byte record): diffuse and ambient (r, g, b, a), black specular
// and emission, shininess 0.
std::unique_ptr<Material> plainMaterial(float r = 1, float g = 1, float b = 1, float a = 1);
// The same in white with texture in the base map slot and one identity key
// in its matrix track (the 283-byte record).
std::unique_ptr<Material> texturedMaterial(int32_t texture);

// A decoded RGBA texture of one colour; the writer encodes it as PNG.
std::unique_ptr<Texture> solidTexture(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b,
                                      uint8_t a = 255);

// A node with a one-key transform track: the 294-byte record when it has no
// model, no lists and no parent.
std::unique_ptr<Node> frameNode(int32_t parent = -1, const Matrix& transform = identityMatrix);
// A node that shows model with the given material list.
std::unique_ptr<Node> modelNode(int32_t model, std::vector<uint32_t> materials, int32_t parent = -1,
                                const Matrix& transform = identityMatrix);

// A positional light (type 2, w = 1) with white diffuse and specular and
// constant attenuation 1.
std::unique_ptr<Light> pointLight(float x, float y, float z);

// One perspective key: eye at (0, 0, 5) looking down -z with +y up, 45
// degrees, near 1, far 100, zoom 1.
std::unique_ptr<Camera> frontCamera(const std::string& name = "Front");

// The small complete scene: models {quad}, textures {4 x 4 opaque red},
// cameras {front}, materials {textured with texture 0, plain green},
// lights {one above the origin}, nodes {0: root frame, 1: the quad with
// material 0 under node 0}; background dark blue, ambient 0.2 grey, aspect
// ratio 4/3.
Scene smallScene();

// Payload and ContentPackage of smallScene() followed by the given mode.
std::vector<uint8_t> smallPayload(const ModeData& mode = SceneModeData{});
std::vector<uint8_t> smallPackage(const ModeData& mode = SceneModeData{});
// The small scene with logging on and a timeline that moves, so frames keep
// coming (a still one is drawn once): for tests that watch a running player.
std::vector<uint8_t> loggingSmallPackage(const ModeData& mode = SceneModeData{});

// Loads payload into the global scene through a MemoryStream and returns
// how many bytes loadScene consumed (where the PresentationMode starts).
size_t loadSceneFrom(const std::vector<uint8_t>& payload);

// Writes bytes to a file in a folder of this test process and returns its path.
std::string writeTemporaryFile(const std::string& name, const std::vector<uint8_t>& bytes);
