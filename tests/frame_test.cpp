#include "platform/headless_gl.h"
#include "platform/platform.h"
#include "render/animation.h"
#include "render/extensions.h"
#include "render/frame.h"
#include "render/math.h"
#include "tests/support/fixtures.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>

namespace {

using Rgba = std::array<int, 4>;

// A 64 x 64 frame through the fixtures' front camera (eye at z = 5, 45
// degrees): a unit quad at z = 0 covers pixels 17 to 47 each way. Ambient
// light is white and there are no lights, so a lit plain material shows its
// ambient colour exactly.
struct Frame : testing::Test {
  HeadlessGl gl{64, 64};
  std::vector<uint8_t> pixels;

  void SetUp() override {
    destroyScene();
    resetSceneClock();
    setDefaultGlState();
    initialiseExtensions();
    scene.cameras.push_back(frontCamera());
    scene.ambient = colourTrack(1, 1, 1, 1);
    scene.background = colourTrack(0, 0, 0, 1);
  }
  void TearDown() override { destroyScene(); }

  uint32_t material(std::unique_ptr<Material> m) {
    scene.materials.push_back(std::move(m));
    return uint32_t(scene.materials.size() - 1);
  }
  // A blended material: a texture of one colour with partial alpha.
  uint32_t glass(uint8_t r, uint8_t g, uint8_t b) {
    scene.textures.push_back(solidTexture(2, 2, r, g, b, 128));
    return material(texturedMaterial(int32_t(scene.textures.size() - 1)));
  }
  Node& quad(uint32_t materialIndex, const Matrix& transform) {
    scene.models.push_back(quadModel());
    scene.nodes.push_back(modelNode(int32_t(scene.models.size() - 1), {materialIndex}, -1, transform));
    return *scene.nodes.back();
  }
  void draw(uint32_t time = 1) {
    buildDrawableNodes();
    drawFrame(time);
    glFinish();
    pixels = gl.readPixels();
  }
  Rgba at(int x, int y) {
    const uint8_t* p = pixels.data() + (y * gl.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  void expectColour(int x, int y, Rgba expected, int tolerance = 2) {
    Rgba got = at(x, y);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(got[c], expected[c], tolerance) << "pixel " << x << ", " << y << " channel " << c;
  }
};

}  // namespace

TEST_F(Frame, OpaqueFirstThenBlendedFarthestFirst) {
  // Listed nearest first, so only the sorting puts them in the right order:
  // a blue glass at z = 2 over a green glass at z = 1 over a red wall.
  quad(glass(0, 0, 255), translation(0, 0, 2));
  quad(glass(0, 255, 0), translation(0, 0, 1));
  quad(material(plainMaterial(1, 0, 0)), scaling(3, 3, 1));
  draw();
  // Half blue over (half green over red).
  expectColour(32, 32, {64, 64, 128});
  // Outside the glasses only the wall.
  expectColour(2, 32, {255, 0, 0});
}

TEST_F(Frame, DrawLastComesAfterEveryBlendedItem) {
  quad(glass(0, 0, 255), translation(0, 0, 1));
  // Behind the glass, and blended too, but drawn last without depth test.
  Node& last = quad(glass(255, 255, 0), translation(0, 0, -1));
  last.drawLast = 1;
  last.depthTest = 0;
  scene.textures.back()->opaque = 1;
  scene.textures.back()->pixels.assign(16, 255);
  scene.textures.back()->pixels[2] = scene.textures.back()->pixels[6] = 0;
  scene.textures.back()->pixels[10] = scene.textures.back()->pixels[14] = 0;
  draw();
  expectColour(32, 32, {255, 255, 0});
  GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
  EXPECT_TRUE(depthTest);
}

TEST_F(Frame, CulledNodesGiveNoItemsAndStraddlingOnesDo) {
  uint32_t red = material(plainMaterial(1, 0, 0));
  Node& away = quad(red, translation(100, 0, 0));
  Node& behind = quad(red, translation(0, 0, 20));  // behind the eye
  Node& edge = quad(red, translation(2.5f, 0, 0));  // half out on the right
  Node& last = quad(glass(0, 0, 255), identityMatrix);
  last.drawLast = 1;
  quad(scene.materials.size() - 1, translation(0, 1, 0));  // the glass again
  buildDrawableNodes();
  setSceneTime(1);
  scene.cameras[0]->apply(1);
  EXPECT_FALSE(isVisible(away, *scene.cameras[0], 1));
  EXPECT_FALSE(isVisible(behind, *scene.cameras[0], 1));
  EXPECT_TRUE(isVisible(edge, *scene.cameras[0], 1));
  EXPECT_FLOAT_EQ(edge.worldCentre[0], 2.5f);

  collectDrawItems();
  ASSERT_EQ(drawLists.opaqueList.size(), 1u);
  EXPECT_EQ(drawLists.opaqueList[0].node, &edge);
  ASSERT_EQ(drawLists.lastList.size(), 1u);  // drawLast wins over blended
  EXPECT_EQ(drawLists.lastList[0].node, &last);
  EXPECT_EQ(drawLists.blendedList.size(), 1u);
  drawLists = {};
}

TEST_F(Frame, MirroredNodesKeepTheirFacesAndTheWindingIsRestored) {
  Node& mirrored = quad(material(plainMaterial(0, 1, 0)), scaling(-1, 1, 1));
  draw();
  expectColour(32, 32, {0, 255, 0});
  GLint frontFace = 0;
  glGetIntegerv(GL_FRONT_FACE, &frontFace);
  EXPECT_EQ(frontFace, GL_CCW);

  // Turned round instead (determinant +1), it shows its back and is culled.
  mirrored.transform = matrixTrack(scaling(-1, 1, -1));
  draw(2);
  expectColour(32, 32, {0, 0, 0});
}

TEST_F(Frame, ImageBackgroundCoversTheViewportTopRowFirst) {
  auto image = solidTexture(8, 8, 255, 0, 0);
  for (size_t i = 32 * 4; i < image->pixels.size(); i += 4) image->pixels[i] = 0, image->pixels[i + 2] = 255;
  scene.textures.push_back(std::move(image));  // red above, blue below
  scene.backgroundImage = 1;
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  draw();
  expectColour(12, 12, {255, 0, 0});
  expectColour(52, 52, {0, 0, 255});
  // The depth buffer is cleared all the same: the next quad draws over it.
  quad(material(plainMaterial(1, 1, 1)), identityMatrix);
  draw(2);
  expectColour(32, 32, {255, 255, 255});
  GLboolean depthMask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  EXPECT_TRUE(depthMask);

  // Asked for without any texture: the background colour instead.
  scene.textures.clear();
  scene.background = colourTrack(0, 0, 1, 1);
  draw(3);
  expectColour(1, 1, {0, 0, 255});
}

TEST_F(Frame, NoCameraDrawsTheBackgroundOnlyAndABadCameraIndexFallsBack) {
  quad(material(plainMaterial(1, 0, 0)), identityMatrix);
  scene.currentCamera = 5;
  draw();
  EXPECT_EQ(scene.currentCamera, 0u);
  expectColour(32, 32, {255, 0, 0});

  scene.cameras.clear();
  scene.background = colourTrack(0, 1, 0, 1);
  draw(2);
  expectColour(32, 32, {0, 255, 0});
}

TEST_F(Frame, EmptyTracksDrawWithDefaults) {
  // No ambient, no background, no node keys, no mesh keys: a black frame and
  // a node that draws nothing, not a crash.
  scene.ambient = {};
  scene.background = {};
  quad(material(plainMaterial(1, 0, 0)), identityMatrix).transform = {};
  scene.models[0]->meshes.keys.clear();
  scene.models[0]->meshes.cursor = nullptr;
  quad(material(plainMaterial(1, 1, 1)), identityMatrix).materials.clear();  // no material to draw with
  draw();
  expectColour(32, 32, {0, 0, 0});
  GLfloat ambient[4];
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
  EXPECT_FLOAT_EQ(ambient[0], 0.2f);
}

TEST(DrawListSort, OpaqueByMaterialThenNearestBlendedFarthestFirstLastByMaterial) {
  Node nodes[4];
  const float x[4] = {3, -1, 10, 2};  // distances from the eye at x = 1: 2, 2, 9, 1
  for (int i = 0; i < 4; ++i) nodes[i].worldCentre[0] = x[i];
  Vector3 eye{1, 0, 0};
  auto items = [&] {
    return std::vector<DrawItem>{
        {0, nullptr, &nodes[2], 7, 0}, {0, nullptr, &nodes[0], 3, 0}, {0, nullptr, &nodes[3], 7, 0},
        {0, nullptr, &nodes[1], 3, 0}, {0, nullptr, &nodes[2], 3, 0}};
  };
  auto order = [](const std::vector<DrawItem>& list) {
    std::vector<std::pair<uint32_t, float>> got;
    for (const DrawItem& item : list) got.push_back({item.materialIndex, item.node->worldCentre[0]});
    return got;
  };
  using Order = std::vector<std::pair<uint32_t, float>>;

  std::vector<DrawItem> list = items();
  sortDrawList(list, DrawListKind::Opaque, eye);
  Order opaque = order(list);
  // Material 3 first (nearest first, the two at distance 2 in either order), then 7.
  EXPECT_EQ(opaque[2], (std::pair<uint32_t, float>{3, 10}));
  EXPECT_EQ((Order{opaque[3], opaque[4]}), (Order{{7, 2}, {7, 10}}));
  EXPECT_EQ(opaque[0].first, 3u);
  EXPECT_EQ(opaque[1].first, 3u);

  list = items();
  sortDrawList(list, DrawListKind::Blended, eye);
  Order blended = order(list);
  EXPECT_EQ(blended.front().second, 10);
  EXPECT_EQ(blended.back(), (std::pair<uint32_t, float>{7, 2}));

  list = items();
  sortDrawList(list, DrawListKind::Last, eye);
  Order last = order(list);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(last[i].first, i < 3 ? 3u : 7u);
}

TEST_F(Frame, NearestEightPositionalLightsThenTheOthers) {
  Node node;
  node.worldCentre[0] = 0;
  for (int i = 0; i < 10; ++i) {
    // Types 2 and 3 alternate, farther and farther, in reverse scene order.
    scene.lights.push_back(pointLight(float(20 - i), 0, 0));
    scene.lights.back()->type = 2 + i % 2;
  }
  scene.lights.push_back(pointLight(0, 0, 0));
  scene.lights.back()->type = 0;
  scene.lights.push_back(pointLight(0, 0, 0));
  scene.lights.back()->type = 7;  // never chosen
  std::vector<Light*> lights;
  selectLights(node, 1, lights);
  ASSERT_EQ(lights.size(), 11u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(lights[i], scene.lights[9 - i].get()) << i;
  EXPECT_EQ(lights[10], scene.lights[10].get());
}

TEST_F(Frame, DrawNodeUsesTheLoadedTransformAndNoLights) {
  Node& node = quad(material(plainMaterial(0, 0, 1)), translation(50, 0, 0));
  scene.cameras[0]->apply(1);
  const float white[4] = {1, 1, 1, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  drawNode(node, 1);  // the node's own matrix is not applied
  glFinish();
  pixels = gl.readPixels();
  expectColour(32, 32, {0, 0, 255});
  GLboolean light0 = glIsEnabled(GL_LIGHT0);
  EXPECT_FALSE(light0);
}

TEST_F(Frame, SingularSkinIsLeftOutAndToldOnce) {
  quad(material(plainMaterial(1, 0, 0)), identityMatrix);
  Node& bone = *scene.nodes.emplace_back(frameNode(-1, scaling(0, 0, 0)));
  Mesh& mesh = *scene.models[0]->meshes.keys[0].mesh;
  mesh.skinned = 1;
  for (SubMesh& sub : mesh.subMeshes)
    for (size_t v = 0; v < sub.vertices.size(); ++v) sub.skinWeights.push_back({{1, -1, -1, -1}, {1, 0, 0, 0}});
  static int told;
  static std::string reason;
  told = 0;
  skinFailureHook = [](const Node&, const char* failure) { ++told, reason = failure; };
  draw(1);
  draw(2);
  skinFailureHook = nullptr;
  EXPECT_EQ(told, 1);
  EXPECT_EQ(reason, "Singular");
  expectColour(32, 32, {0, 0, 0});

  // Once the bone has a size again the mesh comes back.
  bone.transform = matrixTrack(identityMatrix);
  draw(3);
  expectColour(32, 32, {255, 0, 0});
}

TEST_F(Frame, StatisticsWithoutTimingsDrawBoundsButNoBars) {
  quad(material(plainMaterial(1, 0, 0)), identityMatrix);
  Bounds& box = scene.models[0]->meshes.keys[0].mesh->bounds;  // a box larger than the quad
  box.min[0] = box.min[1] = -1.5f;
  box.max[0] = box.max[1] = 1.5f;
  setClock(1000);  // a clock that stands still: every timing is 0
  draw();
  auto plain = pixels;
  scene.showStatistics = 1;
  draw(2);
  useRealClock();
  expectColour(0, 0, {0, 0, 0});  // where the bars would start
  EXPECT_NE(pixels, plain);  // the box's edges
  EXPECT_EQ(frameTimings.opaqueDraw, 0u);

  // With a timing the bars appear along the top left, full width at most.
  frameTimings = {};
  frameTimings.update = 5;
  drawStatistics();
  glFinish();
  pixels = gl.readPixels();
  expectColour(10, 3, {0, 0, 0}, 0);
  frameTimings.update = 0;
  frameTimings.opaqueDraw = 5;
  glColor3f(0, 0, 0);
  drawStatistics();
  glFinish();
  pixels = gl.readPixels();
  expectColour(10, 3, {255, 0, 0});  // the opaque draw bar, at y 0.05 of 64 rows
}
