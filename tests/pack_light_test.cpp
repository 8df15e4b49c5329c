// The light a packed scene is seen in, measured on drawn frames of scenes
// written here: white surfaces under the default lights, vertex colours
// that ask for no lighting, and a scene its own lights leave too dim.
#include "tests/support/gltf_scene.h"
#include "tools/pack/importer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr float pi = 3.14159265f;


const std::vector<float> squareFacingZ = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
const std::string cameraAtFive = "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":0.9,\"znear\":0.1,\"zfar\":100}}]";

TEST(PackExposure, WhiteSurfacesUnderTheDefaultLightsReadWellLitWithoutClamping) {
  struct Case {
    const char* name;
    std::vector<float> triangles;
    std::string view;  // the scene's nodes, and the cameras
  } cases[] = {
      // Square on to a camera of the file.
      {"face-on.gltf", squareFacingZ, "[0,1]}],\"nodes\":[{\"mesh\":0},{\"translation\":[0,0,5],\"camera\":0}]," + cameraAtFive},
      // Turned half away from the automatic camera, which looks from the
      // front right and above (it read 161 on average here before).
      {"three-quarters.gltf", {0, 0, 0, 1, 0, 0, 0, 1, 0}, "[0]}],\"nodes\":[{\"mesh\":0}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GltfBuffers buffers;
    std::string mesh = triangleMesh(buffers, c.triangles);
    fs::path path = folderFor("white") / c.name;
    writeText(path, gltf("\"meshes\":[" + mesh + "],\"scenes\":[{\"nodes\":" + c.view, buffers));
    Import import;
    Luminance seen = luminance(firstFrame(path.string(), import));
    EXPECT_GT(seen.covered, 500u);
    EXPECT_GE(seen.mean, 170);
    EXPECT_LE(seen.mean, 245);
    EXPECT_LT(seen.brightest, 253) << "clamped to white";
  }
}

// The brightest value of each channel over the pixels of a warm colour
// (red well above blue), which a grey surface beside them never is.
std::array<int, 3> warmPeaks(const std::vector<uint8_t>& pixels) {
  std::array<int, 3> peak{0, 0, 0};
  for (size_t i = 0; i + 3 < pixels.size(); i += 4)
    if (pixels[i] > pixels[i + 2] + 40)
      for (int c = 0; c < 3; ++c) peak[c] = std::max<int>(peak[c], pixels[i + c]);
  return peak;
}

TEST(PackExposure, VertexColoursAskedUnlitReachTheScreenAtTheirStoredStrength) {
  // Every corner holds (1, 0.6, 0.2); drawn lit, the colour is shaded down
  // (it peaked at 134 of 255 under the default lights before).
  const std::array<int, 3> stored = {255, 153, 51};
  std::vector<float> colours;
  for (int v = 0; v < 6; ++v) colours.insert(colours.end(), {1, 0.6f, 0.2f, 1});

  // An OFF file: its colours are all the colour it has (Assimp gives it a
  // stand-in material).
  fs::path off = folderFor("unlit") / "colours.off";
  writeText(off, "COFF\n4 2 0\n-1 -1 0 1 0.6 0.2 1\n1 -1 0 1 0.6 0.2 1\n1 1 0 1 0.6 0.2 1\n-1 1 0 1 0.6 0.2 1\n3 0 1 2\n3 0 2 3\n");
  // A glTF unlit material beside a lit one on the same node: the lit
  // square stays shaded.
  GltfBuffers buffers;
  int positions = buffers.add(squareFacingZ, 5126, "VEC3", 3);
  int colour = buffers.add(colours, 5126, "VEC4", 4);
  std::vector<float> beside;
  for (size_t i = 0; i < squareFacingZ.size(); i += 3) beside.insert(beside.end(), {squareFacingZ[i] + 2.5f, squareFacingZ[i + 1], 0});
  int lit = buffers.add(beside, 5126, "VEC3", 3);
  fs::path gltfPath = folderFor("unlit") / "unlit.gltf";
  writeText(gltfPath,
            gltf("\"extensionsUsed\":[\"KHR_materials_unlit\"],\"materials\":[{\"extensions\":{\"KHR_materials_unlit\":{}}},{}],"
                 "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(positions) +
                     ",\"COLOR_0\":" + std::to_string(colour) + "},\"material\":0},{\"attributes\":{\"POSITION\":" +
                     std::to_string(lit) + "},\"material\":1}]}],\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}]",
                 buffers));

  for (const fs::path& path : {off, gltfPath}) {
    SCOPED_TRACE(path.filename().string());
    Import import;
    std::vector<uint8_t> pixels = firstFrame(path.string(), import);
    std::array<int, 3> peak = warmPeaks(pixels);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(peak[c], stored[c], 1) << "channel " << c;
    size_t unlitNodes = 0, litNodes = 0;
    for (const auto& node : import.scene.nodes)
      if (node->model >= 0) ++(node->lit ? litNodes : unlitNodes);
    EXPECT_EQ(unlitNodes, 1u);
    EXPECT_EQ(litNodes, path == gltfPath ? 1u : 0u) << "the lit mesh keeps its lighting";
  }
}

// A sphere of radius 1 at the origin, outward triangles.
std::vector<float> sphere() {
  const int around = 24, down = 12;
  auto at = [&](int i, int j) {
    float theta = pi * j / down, phi = 2 * pi * i / around;
    return std::array<float, 3>{std::sin(theta) * std::cos(phi), std::cos(theta), -std::sin(theta) * std::sin(phi)};
  };
  std::vector<float> out;
  auto add = [&](std::array<float, 3> p) { out.insert(out.end(), p.begin(), p.end()); };
  for (int j = 0; j < down; ++j)
    for (int i = 0; i < around; ++i) {
      if (j > 0) add(at(i, j)), add(at(i, j + 1)), add(at(i + 1, j));
      if (j < down - 1) add(at(i + 1, j)), add(at(i, j + 1)), add(at(i + 1, j + 1));
    }
  return out;
}

// Four suns of this strength, 45 degrees up, round a white sphere that a
// camera of the file sees from the front.
fs::path sunsRound(float intensity) {
  GltfBuffers buffers;
  std::string mesh = triangleMesh(buffers, sphere());
  std::ostringstream lights, nodes;
  for (int k = 0; k < 4; ++k) {
    float yaw = (90.0f * k + 45) * pi / 180, pitch = -45 * pi / 180;
    // Turned about y by yaw, then about its own x by pitch.
    float sy = std::sin(yaw / 2), cy = std::cos(yaw / 2), sp = std::sin(pitch / 2), cp = std::cos(pitch / 2);
    lights << (k ? "," : "") << "{\"type\":\"directional\",\"intensity\":" << intensity << "}";
    nodes << ",{\"rotation\":[" << cy * sp << "," << sy * cp << "," << -sy * sp << "," << cy * cp
          << "],\"extensions\":{\"KHR_lights_punctual\":{\"light\":" << k << "}}}";
  }
  fs::path path = folderFor("suns-round") / ("suns-" + std::to_string(intensity) + ".gltf");
  writeText(path, gltf("\"extensionsUsed\":[\"KHR_lights_punctual\"],\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[" +
                           lights.str() + "]}},\"meshes\":[" + mesh + "]," + cameraAtFive +
                           ",\"scenes\":[{\"nodes\":[0,1,2,3,4,5]}],\"nodes\":[{\"mesh\":0},{\"translation\":[0,0,5],\"camera\":0}" +
                           nodes.str() + "]",
                       buffers));
  return path;
}

TEST(PackExposure, ASceneItsLightsLeaveTooDimIsRaisedWithAWarning) {
  const char* raised = "the file's lights are too dim to see";
  // Each sun gives a surface facing it a twentieth of full light.
  Import dim;
  std::vector<uint8_t> pixels = firstFrame(sunsRound(0.05f).string(), dim);
  EXPECT_TRUE(warned(dim, raised));
  // What the file gives its brightest surface in view, about 4 x 0.05 x
  // cos 45 on the top.
  EXPECT_TRUE(warned(dim, "gets 13% of full light") || warned(dim, "gets 14% of full light"));
  EXPECT_TRUE(warned(dim, "times as strong"));
  const uint8_t* centre = &pixels[(60 * 160 + 80) * 4];
  EXPECT_GE(centre[0], 170) << "the sphere's face, lit by the two suns in front";
  EXPECT_LT(centre[0], 250);
  Luminance seen = luminance(pixels);
  EXPECT_GT(seen.covered, 1000u);

  // Brighter suns are not warned of; the same picture comes out.
  Import bright;
  std::vector<uint8_t> same = firstFrame(sunsRound(1.0f).string(), bright);
  EXPECT_FALSE(warned(bright, raised));
  EXPECT_NEAR(luminance(same).mean, seen.mean, 1);

  // --exposure draws the file's lights at the strength given, unwarned: at
  // 1 the sphere shows dim, as the file has it.
  PackOptions asGiven;
  asGiven.exposure = 1;
  Import given;
  std::vector<uint8_t> dark = firstFrame(sunsRound(0.05f).string(), given, asGiven);
  EXPECT_FALSE(warned(given, raised));
  EXPECT_NEAR(given.scene.lights[0]->diffuse.keys[0].value[0], 0.05f, 1e-6f);
  EXPECT_LT(luminance(dark).mean, seen.mean - 50);
}

// A 10 x 10 square in the xz plane at the origin facing up (and, to the
// side, one beyond the cone), a spot light 3 above its centre shining
// down, and a camera looking down at it from the front.
fs::path spotOverSquare() {
  GltfBuffers buffers;
  std::vector<float> squares = {-5, 0, 5, 5, 0, 5, 5, 0, -5, -5, 0, 5, 5, 0, -5, -5, 0, -5,
                                20, 0, 5, 30, 0, 5, 30, 0, -5, 20, 0, 5, 30, 0, -5, 20, 0, -5};
  std::string mesh = triangleMesh(buffers, squares);
  float s = std::sqrt(0.5f), tilt = std::sin(pi / 8), keep = std::cos(pi / 8);
  std::ostringstream body;
  body << "\"extensionsUsed\":[\"KHR_lights_punctual\"],\"extensions\":{\"KHR_lights_punctual\":{\"lights\":["
       << "{\"type\":\"spot\",\"intensity\":60,\"spot\":{\"innerConeAngle\":0.3,\"outerConeAngle\":0.5}}]}},"
       << "\"meshes\":[" << mesh << "],\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":0.8,\"znear\":0.1,\"zfar\":100}}],"
       << "\"scenes\":[{\"nodes\":[0,1,2]}],\"nodes\":[{\"mesh\":0},"
       << "{\"translation\":[0,12,12],\"rotation\":[" << -tilt << ",0,0," << keep << "],\"camera\":0},"
       << "{\"translation\":[0,3,0],\"rotation\":[" << -s << ",0,0," << s << "],\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}}]";
  fs::path path = folderFor("spot") / "spot.gltf";
  writeText(path, gltf(body.str(), buffers));
  return path;
}

TEST(PackLightPools, ASpotOnALargeFaceShowsItsPool) {
  Import import;
  std::vector<uint8_t> pixels = firstFrame(spotOverSquare().string(), import);
  // Lit at its corners only, the square showed the ambient light alone.
  Luminance seen = luminance(pixels);
  const uint8_t* centre = &pixels[(60 * 160 + 80) * 4];
  int darkest = 255;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4)
    if (pixels[i] > 3) darkest = std::min<int>(darkest, pixels[i]);
  EXPECT_GE(centre[0], 200) << "the pool's middle";
  EXPECT_GT(centre[0], 3 * darkest) << "the corners stay dark";
  EXPECT_GT(seen.covered, 2000u);

  // Only the square under the cone is split, and without cracks: its
  // edges that only one triangle has make up its outline, 40 long.
  ASSERT_EQ(import.scene.models.size(), 1u);
  const Mesh& mesh = *import.scene.models[0]->meshes.keys[0].mesh;
  ASSERT_EQ(mesh.subMeshes.size(), 1u);
  const SubMesh& sub = mesh.subMeshes[0];
  EXPECT_EQ(import.lightTriangles, sub.indices.size() / 3 - 4);
  EXPECT_GT(import.lightTriangles, 50u);
  std::map<std::array<float, 6>, int> edges;
  size_t beside = 0;
  for (size_t t = 0; t < sub.indices.size(); t += 3) {
    if (sub.vertices[sub.indices[t]].position[0] >= 20) ++beside;
    for (int k = 0; k < 3; ++k) {
      const float* a = sub.vertices[sub.indices[t + k]].position;
      const float* b = sub.vertices[sub.indices[t + (k + 1) % 3]].position;
      std::array<float, 6> key = {a[0], a[1], a[2], b[0], b[1], b[2]};
      if (std::lexicographical_compare(b, b + 3, a, a + 3)) key = {b[0], b[1], b[2], a[0], a[1], a[2]};
      ++edges[key];
    }
  }
  EXPECT_EQ(beside, 2u) << "the square beyond the cone keeps its two triangles";
  float outline = 0;
  for (const auto& [edge, uses] : edges) {
    if (uses != 1 || edge[0] >= 20) continue;
    outline += std::hypot(edge[3] - edge[0], edge[4] - edge[1], edge[5] - edge[2]);
  }
  EXPECT_NEAR(outline, 40, 1e-3f);
}

}  // namespace
