// Whole frames of a small scene compared with stored images. After a
// deliberate change to what frames look like, regenerate the images with
//   TESSALOOM_UPDATE_GOLDEN=1 ./golden_frame_test
// (it writes tests/golden/*.png in the source tree) and look at them before
// committing.
#include "platform/headless_gl.h"
#include "render/extensions.h"
#include "render/frame.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

constexpr int width = 96, height = 72;

Matrix rotationY(float radians) {
  Matrix m = identityMatrix;
  m.m[0] = std::cos(radians), m.m[2] = -std::sin(radians);
  m.m[8] = std::sin(radians), m.m[10] = std::cos(radians);
  return m;
}

// smallScene's lit, textured quad, plus a glass pane that swings between two
// keys, a mirrored green quad, and a white light off to the side.
void buildScene() {
  scene = smallScene();
  scene.textures.push_back(solidTexture(4, 4, 0, 128, 255, 100));
  scene.materials.push_back(texturedMaterial(1));
  scene.models.push_back(quadModel());
  auto pane = modelNode(1, {2});
  pane->transform.keys.clear();
  for (uint32_t k = 0; k < 2; ++k) {
    MatrixKey key{k * 10, k * 10 + 9, {}};
    Matrix m = rotationY(0.4f + k * 0.5f);
    m.m[12] = 0.6f, m.m[14] = 1;
    std::copy(m.m, m.m + 16, key.matrix);
    pane->transform.keys.push_back(key);
  }
  scene.nodes.push_back(std::move(pane));
  Matrix mirrored = translation(-2, 0.5f, -1);
  mirrored.m[0] = -0.7f;
  mirrored.m[5] = 0.7f;
  scene.nodes.push_back(modelNode(0, {1}, -1, mirrored));
  scene.lights.push_back(pointLight(6, 2, 4));
  buildDrawableNodes();
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string goldenPath(const std::string& name) { return std::string(TESSALOOM_SOURCE_DIR) + "/tests/golden/" + name; }

void compareWithGolden(const std::vector<uint8_t>& pixels, const std::string& name) {
  if (std::getenv("TESSALOOM_UPDATE_GOLDEN")) {
    std::vector<uint8_t> png = encodePng(width, height, PixelRgba, pixels.data());
    std::ofstream(goldenPath(name), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    GTEST_SKIP() << "wrote " << goldenPath(name);
  }
  std::vector<uint8_t> png = readFile(goldenPath(name));
  ASSERT_FALSE(png.empty()) << "missing " << goldenPath(name);
  MemoryStream stream(png.data(), png.size());
  Image golden;
  ASSERT_TRUE(golden.decodePng(stream));
  ASSERT_EQ(golden.width, uint32_t(width));
  ASSERT_EQ(golden.pixelFormat, uint32_t(PixelRgba));
  // Rasterisers differ a little along edges and in rounding: allow small
  // differences everywhere and larger ones on a few pixels.
  int far = 0, worst = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    int difference = 0;
    for (int c = 0; c < 3; ++c) difference = std::max(difference, std::abs(pixels[i + c] - golden.pixels[i + c]));
    worst = std::max(worst, difference);
    if (difference > 8) ++far;
  }
  EXPECT_LE(far, width * height / 200) << name << ": " << far << " pixels differ by more than 8 (worst " << worst << ")";
}

}  // namespace

TEST(GoldenFrame, SmallSceneAtTwoTimes) {
  HeadlessGl gl(width, height);
  setDefaultGlState();
  initialiseExtensions();
  destroyScene();
  resetSceneClock();
  buildScene();
  for (uint32_t time : {5u, 15u}) {
    drawFrame(time);
    glFinish();
    compareWithGolden(gl.readPixels(), "small_scene_t" + std::to_string(time) + ".png");
  }
  destroyScene();
}
