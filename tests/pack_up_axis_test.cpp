// Which way pack stands a scene whose format does not say: small models
// written as OBJ (and one 3DS file, whose reader turns it over), each
// modelled along the axes its kind of author uses.
#include "tests/support/gltf_scene.h"
#include "tools/pack/importer.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Axis-aligned boxes with outward faces, as OBJ text or as triangles.
struct Box {
  std::array<float, 3> low, high;
};

std::vector<std::array<float, 3>> boxTriangles(const Box& b) {
  std::array<std::array<float, 3>, 8> c;
  for (int i = 0; i < 8; ++i) c[i] = {i & 1 ? b.high[0] : b.low[0], i & 2 ? b.high[1] : b.low[1], i & 4 ? b.high[2] : b.low[2]};
  static const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<std::array<float, 3>> out;
  for (const auto& q : quads)
    for (int k : {0, 1, 2, 0, 2, 3}) out.push_back(c[q[k]]);
  return out;
}

std::string objFile(const std::string& name, const std::vector<Box>& boxes, const std::string& extra = "") {
  std::ostringstream text;
  int vertices = 0;
  for (const Box& box : boxes) {
    auto corners = boxTriangles(box);
    for (const auto& p : corners) text << "v " << p[0] << " " << p[1] << " " << p[2] << "\n";
    for (size_t i = 0; i < corners.size(); i += 3)
      text << "f " << vertices + i + 1 << " " << vertices + i + 2 << " " << vertices + i + 3 << "\n";
    vertices += int(corners.size());
  }
  text << extra;
  fs::path path = scratch() / name;
  writeText(path, text.str());
  return path.string();
}

// A 3DS file of one object holding these triangles, in the file's own axes.
std::string threeDsFile(const std::string& name, const std::vector<Box>& boxes) {
  std::vector<std::array<float, 3>> points;
  for (const Box& box : boxes)
    for (const auto& p : boxTriangles(box)) points.push_back(p);
  auto u16 = [](std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
  auto u32 = [](std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
  auto chunk = [&](uint16_t id, const std::string& body) {
    std::string s;
    u16(s, id);
    u32(s, uint32_t(body.size() + 6));
    return s + body;
  };
  std::string vertices, faces;
  u16(vertices, uint16_t(points.size()));
  for (const auto& p : points) vertices.append(reinterpret_cast<const char*>(p.data()), 12);
  u16(faces, uint16_t(points.size() / 3));
  for (size_t i = 0; i < points.size(); i += 3) u16(faces, uint16_t(i)), u16(faces, uint16_t(i + 1)), u16(faces, uint16_t(i + 2)), u16(faces, 0);
  std::string mesh = chunk(0x4100, chunk(0x4110, vertices) + chunk(0x4120, faces));
  std::string object = chunk(0x4000, std::string("body", 5) + mesh);
  std::string file = chunk(0x4D4D, chunk(0x3D3D, object));
  fs::path path = scratch() / name;
  writeText(path, file);
  return path.string();
}

// A box placed along a model's own axes: l along its length (or facing),
// a across, u up.
struct ModelAxes {
  int along, up;
  Box place(float l0, float l1, float a0, float a1, float u0, float u1) const {
    int across = 3 - along - up;
    Box b;
    b.low[along] = l0, b.high[along] = l1, b.low[across] = a0, b.high[across] = a1, b.low[up] = u0, b.high[up] = u1;
    return b;
  }
};

// A car 4 long, 1.8 wide and 1.4 high on four wheels, its length along
// `along` and its height along `up` (axes 0, 1, 2).
std::vector<Box> car(int along, int up) {
  ModelAxes axes{along, up};
  std::vector<Box> boxes = {axes.place(-2, 2, -0.9f, 0.9f, 0.35f, 1.4f)};
  for (float l : {-1.4f, 1.4f})
    for (float a : {-0.8f, 0.6f}) boxes.push_back(axes.place(l - 0.3f, l + 0.3f, a, a + 0.2f, 0, 0.6f));
  return boxes;
}

// A figure 1.8 tall on two legs, facing along `front`.
std::vector<Box> figure(int up, int front) {
  ModelAxes axes{front, up};
  return {axes.place(-0.1f, 0.1f, -0.2f, -0.05f, 0, 0.9f), axes.place(-0.1f, 0.1f, 0.05f, 0.2f, 0, 0.9f),
          axes.place(-0.12f, 0.12f, -0.25f, 0.25f, 0.9f, 1.55f), axes.place(-0.1f, 0.1f, -0.1f, 0.1f, 1.55f, 1.8f)};
}

// A four-legged animal 1.4 long, its head 1.1 above its feet.
std::vector<Box> animal(int up, int along) {
  ModelAxes axes{along, up};
  std::vector<Box> boxes = {axes.place(-0.6f, 0.6f, -0.2f, 0.2f, 0.5f, 0.9f), axes.place(0.5f, 0.8f, -0.1f, 0.1f, 0.8f, 1.1f)};
  for (float l : {-0.5f, 0.4f})
    for (float a : {-0.18f, 0.1f}) boxes.push_back(axes.place(l, l + 0.08f, a, a + 0.08f, 0, 0.5f));
  return boxes;
}

// Flat ground 40 by 40 facing `up`, and a few blocks standing on it.
std::vector<Box> cityBlock(int up) {
  std::vector<Box> boxes;
  auto place = [&](float x0, float x1, float y0, float y1, float h) {
    Box b;
    int u = (up + 1) % 3, v = (up + 2) % 3;
    b.low[u] = x0, b.high[u] = x1, b.low[v] = y0, b.high[v] = y1, b.low[up] = 0, b.high[up] = h;
    return b;
  };
  for (int i = 0; i < 4; ++i) boxes.push_back(place(-15 + 8.0f * i, -10 + 8.0f * i, -5, 3.0f * i, 2 + i));
  return boxes;
}

// The ground as one single-sided square facing +axis `up`.
std::string groundFacing(int up, float half, int firstVertex) {
  int u = (up + 1) % 3, v = (up + 2) % 3;
  std::ostringstream text;
  for (auto [a, b] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
    float p[3] = {0, 0, 0};
    p[u] = a * half, p[v] = b * half;
    text << "v " << p[0] << " " << p[1] << " " << p[2] << "\n";
  }
  int f = firstVertex + 1;
  text << "f " << f << " " << f + 1 << " " << f + 2 << "\nf " << f << " " << f + 2 << " " << f + 3 << "\n";
  return text.str();
}

// Extent of the packed scene along the package's up axis (+y).
float packedHeight(const Import& import) {
  Bounds b = sceneBounds(import);
  return b.max[1] - b.min[1];
}

TEST(UpAxis, StandsScenesUprightFromTheirGeometry) {
  struct Case {
    const char* what;
    std::string path;
    const char* up;  // as --up names it
    float height;  // of the upright model
  } cases[] = {
      {"a car modelled Z-up, length along y", objFile("car-z.obj", car(1, 2)), "z", 1.4f},
      {"a car modelled Y-up stays", objFile("car-y.obj", car(2, 1)), "y", 1.4f},
      {"a figure modelled Y-up stays", objFile("figure-y.obj", figure(1, 2)), "y", 1.8f},
      {"a figure modelled Z-up", objFile("figure-z.obj", figure(2, 1)), "z", 1.8f},
      {"a tower modelled Y-up stays", objFile("tower.obj", {{{-1, 0, -1}, {1, 8, 1}}}), "y", 8},
      {"a tree modelled Y-up stays",
       objFile("tree.obj", {{{-0.2f, 0, -0.2f}, {0.2f, 2, 0.2f}}, {{-1.5f, 2, -1.5f}, {1.5f, 5, 1.5f}}}), "y", 5},
      {"a Z-up city block on single-sided ground", objFile("city.obj", cityBlock(2), groundFacing(2, 20, 4 * 36)), "z",
       5},
      // Assimp's 3DS reader turns the file's z up, so a Y-up author's model
      // arrives lying with its top towards -z.
      {"a 3DS animal its author made Y-up", threeDsFile("animal.3ds", animal(1, 0)), "-z", 1.1f},
      {"a 3DS figure its author made Y-up", threeDsFile("figure.3ds", figure(1, 2)), "-z", 1.8f},
      {"a 3DS figure its author made Z-up", threeDsFile("figure-z.3ds", figure(2, 0)), "y", 1.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto import = importFile(c.path);
    EXPECT_EQ(import->up, c.up);
    EXPECT_NEAR(packedHeight(*import), c.height, 0.01f);
    // Nothing hangs below the ground it stands on.
    EXPECT_NEAR(sceneBounds(*import).min[1], 0, 0.01f);
  }
}

TEST(UpAxis, UpOptionAndDeclaringFormatsOverrideTheGuess) {
  std::string zCar = objFile("car-z2.obj", car(1, 2));
  PackOptions options;
  options.up = "y";
  EXPECT_EQ(importFile(zCar, options)->up, "y");
  options.up = "x";
  EXPECT_EQ(importFile(zCar, options)->up, "x");

  // glTF is Y-up whatever its geometry suggests.
  GltfBuffers buffers;
  std::vector<float> positions;
  for (const Box& box : car(1, 2))
    for (const auto& p : boxTriangles(box)) positions.insert(positions.end(), p.begin(), p.end());
  std::string mesh = triangleMesh(buffers, positions);
  fs::path path = scratch() / "car-z.gltf";
  writeText(path, gltf("\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[" + mesh + "]", buffers));
  EXPECT_EQ(importFile(path)->up, "y");
}

TEST(UpAxis, OnlyAuthorsAxesAreGuessed) {
  // A figure whose feet point along x would stand on its side: authors
  // work Y-up or Z-up, and a winged figure's wing tips and hand look like
  // feet, so the axis stays.
  EXPECT_EQ(importFile(objFile("figure-x.obj", figure(0, 2)))->up, "y");
  // Upside down in y, the same: feet at the highest y are not believed.
  std::vector<Box> hanging = figure(1, 2);
  for (Box& b : hanging) std::swap(b.low[1], b.high[1]), b.low[1] = -b.low[1], b.high[1] = -b.high[1];
  EXPECT_EQ(importFile(objFile("figure-down.obj", hanging))->up, "y");
}

TEST(UpAxis, AnUncertainGuessKeepsTheAxisAndNamesTheOption) {
  // Thin along z but its broad sides face both ways (a two-sided sign):
  // nothing says which way is up.
  std::string path = objFile("sign.obj", {{{-2, 0, -0.05f}, {2, 1.5f, 0.05f}}});
  Import import;
  PackOptions options;
  options.scenePath = path;
  testing::internal::CaptureStderr();
  importScene(import, options);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(import.up, "y");
  EXPECT_NE(said.find("up: +y (kept: "), std::string::npos) << said;
  EXPECT_NE(said.find("--up"), std::string::npos) << said;

  // A confident guess says what it found.
  Import car;
  options.scenePath = objFile("car-z3.obj", ::car(1, 2));
  testing::internal::CaptureStderr();
  importScene(car, options);
  said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("up: +z (guessed: it stands on 4 feet"), std::string::npos) << said;
}

}  // namespace
