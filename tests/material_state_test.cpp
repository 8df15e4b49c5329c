/*
 * Sets up materials and lights in a headless OpenGL context and queries which state they load. A
 * material is drawn in passes: passCount says how many apply at a given time, beginPass sets the
 * state for one, and endPass puts back the state that PassState compares. The base pass comes
 * first, then an additive specular pass if there is a base texture and a specular colour, then an
 * additive reflection pass. The pass tests build a material from single-key tracks, take a
 * snapshot, begin a pass, query OpenGL, end it and compare snapshots. Textures live in the global
 * scene, which the fixture fills and empties.
 */
#include "platform/headless_gl.h"
#include "scene/scene.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Colour = std::array<float, 4>;
using Matrix16 = std::array<float, 16>;

constexpr Colour zero = {0, 0, 0, 0};
constexpr Colour white = {1, 1, 1, 1};
// The four material colours differ from each other, so one that lands in the wrong slot shows up
// in the comparison.
constexpr Colour emission = {0.1f, 0.2f, 0.3f, 1};
constexpr Colour specular = {0.5f, 0.4f, 0.3f, 1};
constexpr Colour diffuse = {0.6f, 0.5f, 0.4f, 1};
constexpr Colour ambient = {0.3f, 0.2f, 0.1f, 1};
constexpr Colour noSpecular = {0, 0, 0, 0};
constexpr Colour alphaOnlySpecular = {0, 0, 0, 0.5f};
constexpr float shininess = 0.25f;
// Column-major, as OpenGL stores it: elements 12, 13 and 14 hold the translation, which some tests
// below edit.
constexpr Matrix16 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Texture indices in the scene the fixture builds.
constexpr int32_t opaqueTexture = 0;
constexpr int32_t alphaTexture = 1;
constexpr int32_t reflectionTexture = 2;
constexpr int32_t none = -1;

template <class Key>
void oneKey(Track<Key>& track, const Key& key) {
  track.keys.resize(1);
  track.keys[0] = key;
  track.cursor = nullptr;
}

// The default span covers the whole range of a 32-bit time, so the colour holds at whatever time a
// test asks for. Passing start and end makes a key for a track that changes, such as 0 to 9
// followed by 10 to 19.
ColourKey colourKey(const Colour& c, uint32_t start = 0, uint32_t end = 0xFFFFFFFF) {
  return {start, end, {c[0], c[1], c[2], c[3]}};
}

std::unique_ptr<Material> material(int32_t base, int32_t reflection, const Colour& specularColour,
                                   const Matrix16& mapMatrix = identity) {
  auto m = std::make_unique<Material>();
  m->maps[Material::baseMap] = base;
  m->maps[Material::reflectionMap] = reflection;
  MatrixKey matrixKey{0, 0xFFFFFFFF, {}};
  std::copy(mapMatrix.begin(), mapMatrix.end(), matrixKey.matrix);
  oneKey(m->mapMatrices[Material::baseMap], matrixKey);
  oneKey(m->shininess, ScalarKey{0, 0xFFFFFFFF, shininess});
  oneKey(m->emission, colourKey(emission));
  oneKey(m->specular, colourKey(specularColour));
  oneKey(m->diffuse, colourKey(diffuse));
  oneKey(m->ambient, colourKey(ambient));
  return m;
}

// 2 x 2 RGBA, top row first.
std::unique_ptr<Texture> texture(std::vector<uint8_t> rgba, uint8_t opaque) {
  // rgba must hold 2 * 2 * 4 = 16 bytes. The opaque flag is taken from the caller and not worked
  // out from the alpha bytes, so the two have to agree.
  auto t = std::make_unique<Texture>();
  t->width = t->height = 2;
  t->pixelFormat = PixelRgba;
  t->pixels.assign(rgba.begin(), rgba.end());
  t->opaque = opaque;
  return t;
}

// For GL_SHININESS OpenGL writes one value only, so callers may look at element 0 and nothing
// else; the colour queries fill all four.
Colour materialColour(GLenum face, GLenum what) {
  Colour c;
  glGetMaterialfv(face, what, c.data());
  return c;
}

Colour floats4(GLenum what) {
  Colour c;
  glGetFloatv(what, c.data());
  return c;
}

GLint integer(GLenum what) {
  GLint value[4] = {};
  glGetIntegerv(what, value);
  return value[0];
}

Matrix16 textureMatrix() {
  Matrix16 m;
  glGetFloatv(GL_TEXTURE_MATRIX, m.data());
  return m;
}

// Both faces carry the same colour: every material call names front and back.
void expectMaterial(GLenum what, const Colour& expected) {
  SCOPED_TRACE(what);
  EXPECT_EQ(materialColour(GL_FRONT, what), expected);
  EXPECT_EQ(materialColour(GL_BACK, what), expected);
}

// The state a pass may change and its end must give back.
struct PassState {
  std::vector<GLboolean> enabled;
  GLint polygonMode[2];
  GLint shadeModel;
  GLint twoSided;
  GLint matrixMode;
  Matrix16 texture;

  static PassState now() {
    PassState s;
    for (GLenum cap : {GL_TEXTURE_2D, GL_BLEND, GL_ALPHA_TEST, GL_COLOR_MATERIAL, GL_LIGHTING,
                       GL_CULL_FACE, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_COLOR_ARRAY,
                       GL_DEPTH_TEST})
      s.enabled.push_back(glIsEnabled(cap));
    glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
    s.shadeModel = integer(GL_SHADE_MODEL);
    s.twoSided = integer(GL_LIGHT_MODEL_TWO_SIDE);
    s.matrixMode = integer(GL_MATRIX_MODE);
    s.texture = textureMatrix();
    return s;
  }
  // Blend function, bound texture, current colour and material colours are not part of the
  // snapshot, so equality says nothing about them. The texture matrix is compared exactly, without
  // a tolerance.
  bool operator==(const PassState& o) const {
    return enabled == o.enabled && polygonMode[0] == o.polygonMode[0] &&
           polygonMode[1] == o.polygonMode[1] && shadeModel == o.shadeModel &&
           twoSided == o.twoSided && matrixMode == o.matrixMode && texture == o.texture;
  }
};

constexpr int size = 32;

// A context with the state the saver window sets when it opens, and a scene
// holding an opaque texture, one with alpha, and a reflection texture.
struct MaterialState : ::testing::Test {
  MaterialState() : gl(size, size) {
    glEnable(GL_DEPTH_TEST);
    // The passes of a material draw the same geometry at the same depth. With GL_LESS the later
    // ones would fail the depth test against the first and add nothing.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_NORMALIZE);
    glMatrixMode(GL_MODELVIEW);
    // Red, green / blue, white.
    scene.textures.push_back(texture({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}, 1));
    // Invisible, half, / opaque, opaque.
    scene.textures.push_back(texture({255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255, 0, 0, 255, 255}, 0));
    // The push order has to match the index constants above: opaque, alpha, reflection.
    scene.textures.push_back(texture({255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                      255, 255, 255, 255}, 1));
  }
  // This body runs before the member context is destroyed, so the textures go while their OpenGL
  // context still exists, and the next test starts from an empty list.
  ~MaterialState() override { scene.textures.clear(); }

  GLuint glName(int32_t index) { return scene.textures[size_t(index)]->glName; }

  HeadlessGl gl;
};

}  // namespace

// The count is 1 for the base pass, plus 1 for a non-zero specular colour over a base texture,
// plus 1 for a reflection texture: opaque base, reflection and specular give 1 + 1 + 1 = 3, while
// the same without a base gives 2.
TEST_F(MaterialState, PassCountAndBlending) {
  struct Case {
    int32_t base, reflection;
    Colour specular;
    uint32_t passes;
    bool blended;
  };
  const Case cases[] = {
      {none, none, specular, 1, false},  // untextured: specular is in the one pass
      {none, reflectionTexture, specular, 2, false},
      {opaqueTexture, none, noSpecular, 1, false},
      {opaqueTexture, none, specular, 2, false},
      {opaqueTexture, none, alphaOnlySpecular, 2, false},  // alpha alone turns specular on
      {opaqueTexture, reflectionTexture, noSpecular, 2, false},
      {opaqueTexture, reflectionTexture, specular, 3, false},
      {alphaTexture, none, noSpecular, 1, true},
      {alphaTexture, reflectionTexture, specular, 3, true},
      {none, alphaTexture, noSpecular, 2, false},  // only the base texture blends
      {7, 9, specular, 1, false},  // indices naming no texture count as empty slots
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "base " << c.base << " reflection " << c.reflection
                                      << " specular alpha " << c.specular[3]);
    auto m = material(c.base, c.reflection, c.specular);
    EXPECT_EQ(m->passCount(0), c.passes);
    EXPECT_EQ(m->isBlended(), c.blended);
  }
}

TEST_F(MaterialState, SpecularTurningOffDropsItsPassAtThatTime) {
  auto m = material(opaqueTexture, reflectionTexture, specular);
  m->specular.keys.resize(2);
  m->specular.keys[0] = colourKey(specular, 0, 9);
  m->specular.keys[1] = colourKey(noSpecular, 10, 19);
  EXPECT_EQ(m->passCount(9), 3u);
  // A pass number alone does not name a kind of pass: pass 1 is the specular pass at time 9 and
  // the reflection at time 10. passCount and beginPass therefore have to be asked with the same
  // time.
  EXPECT_EQ(m->passCount(10), 2u);
  // Pass 1 at time 10 is therefore the reflection.
  m->beginPass(1, 10, false);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
  m->endPass();
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
}

TEST_F(MaterialState, UntexturedBasePassUsesTheMaterialColours) {
  auto m = material(none, none, specular);
  PassState before = PassState::now();
  // The arguments are the pass, the time and whether vertex colours are used. With no texture, one
  // lit pass carries all four colours, specular included.
  m->beginPass(0, 0, false);
  EXPECT_EQ(materialColour(GL_FRONT, GL_SHININESS)[0], shininess * 128);
  EXPECT_EQ(materialColour(GL_BACK, GL_SHININESS)[0], shininess * 128);
  expectMaterial(GL_SPECULAR, specular);
  expectMaterial(GL_EMISSION, emission);
  expectMaterial(GL_DIFFUSE, diffuse);
  expectMaterial(GL_AMBIENT, ambient);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
  m->endPass();
  EXPECT_TRUE(PassState::now() == before);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaterialState, VertexColoursDriveAmbientAndDiffuseForThePassOnly) {
  for (int32_t base : {none, opaqueTexture}) {
    SCOPED_TRACE(base);
    auto m = material(base, none, noSpecular);
    PassState before = PassState::now();
    m->beginPass(0, 0, true);
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    // No vertex array is set up here, so the test queries the switches and draws nothing.
    EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_EQ(integer(GL_COLOR_MATERIAL_PARAMETER), GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(integer(GL_COLOR_MATERIAL_FACE), GL_FRONT_AND_BACK);
    m->endPass();
    EXPECT_TRUE(PassState::now() == before);
  }
}

TEST_F(MaterialState, TexturedBasePassModulatesWithAFlippedTextureMatrix) {
  // The key moves u by a quarter and v by a half in its own space, whose t
  // axis points the other way.
  Matrix16 shift = identity;
  shift[12] = 0.25f;
  shift[13] = 0.5f;
  auto m = material(opaqueTexture, none, specular, shift);
  PassState before = PassState::now();
  m->beginPass(0, 0, false);
  // Specular is held back for its own pass, where the texture cannot tint it. White ambient and
  // diffuse leave the light unchanged, so modulation gives light times texel; the material's own
  // diffuse and ambient are not used.
  expectMaterial(GL_SPECULAR, zero);
  expectMaterial(GL_EMISSION, emission);
  expectMaterial(GL_DIFFUSE, white);
  expectMaterial(GL_AMBIENT, white);
  EXPECT_EQ(materialColour(GL_FRONT, GL_SHININESS)[0], shininess * 128);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  // Name 0 stands for no texture, so without this the binding check could pass with nothing bound.
  EXPECT_NE(glName(opaqueTexture), 0u);
  EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), glName(opaqueTexture));
  GLint envMode = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
  EXPECT_EQ(envMode, GL_MODULATE);
  Matrix16 expected = identity;
  expected[12] = 0.25f;
  // A move of 0.5 along v becomes -0.5 because the t axis runs the other way; u keeps its 0.25.
  // Both are exact in binary, so the matrices can be compared without a tolerance.
  expected[13] = -0.5f;
  EXPECT_EQ(textureMatrix(), expected);
  // The pass loads a texture matrix, yet modelview must already be the current mode again, so that
  // transforms made between begin and end reach the geometry.
  EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
  m->endPass();
  EXPECT_TRUE(PassState::now() == before);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaterialState, TextureWithAlphaBlendsAndDropsInvisibleTexels) {
  auto m = material(alphaTexture, none, noSpecular);
  PassState before = PassState::now();
  m->beginPass(0, 0, false);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(integer(GL_BLEND_SRC), GL_SRC_ALPHA);
  EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
  // Greater than 0 drops exactly the fragments with alpha 0, which then write no depth either;
  // alpha 128 passes and is blended.
  EXPECT_EQ(integer(GL_ALPHA_TEST_FUNC), GL_GREATER);
  EXPECT_EQ(floats4(GL_ALPHA_TEST_REF)[0], 0.0f);
  m->endPass();
  EXPECT_TRUE(PassState::now() == before);
}

TEST_F(MaterialState, SpecularPassAddsOnlyTheSpecularColour) {
  auto m = material(opaqueTexture, none, specular);
  // Pass 0 sets white ambient and diffuse and the emission. Running it first shows that the
  // specular pass clears them itself instead of relying on a fresh context.
  m->beginPass(0, 0, false);
  m->endPass();
  PassState before = PassState::now();
  m->beginPass(1, 0, false);
  expectMaterial(GL_SPECULAR, specular);
  expectMaterial(GL_EMISSION, zero);
  expectMaterial(GL_DIFFUSE, zero);
  expectMaterial(GL_AMBIENT, zero);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(integer(GL_BLEND_SRC), GL_ONE);
  EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE);
  m->endPass();
  EXPECT_TRUE(PassState::now() == before);
}

TEST_F(MaterialState, ReflectionPassIsSphereMappedAndAdditive) {
  // Third pass of a material with both maps and specular; second of one
  // with only a reflection map.
  for (auto [base, pass] : {std::pair{opaqueTexture, 2u}, std::pair{none, 1u}}) {
    SCOPED_TRACE(pass);
    auto m = material(base, reflectionTexture, specular);
    ASSERT_EQ(m->passCount(0), pass + 1);
    // The current colour starts out grey, so that reading white inside the pass shows the pass set
    // it. With lighting off, this colour is what the vertices get.
    glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
    PassState before = PassState::now();
    m->beginPass(pass, 0, false);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(floats4(GL_CURRENT_COLOR), white);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), glName(reflectionTexture));
    for (GLenum coord : {GL_S, GL_T}) {
      GLint mode = 0;
      glGetTexGeniv(coord, GL_TEXTURE_GEN_MODE, &mode);
      EXPECT_EQ(mode, GL_SPHERE_MAP);
    }
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_T));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(integer(GL_BLEND_SRC), GL_ONE);
    EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE);
    m->endPass();
    EXPECT_TRUE(PassState::now() == before);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(MaterialState, RasterFlagsHoldForEveryPassAndAreUndone) {
  auto m = material(alphaTexture, reflectionTexture, specular);
  // The fixture starts with filled polygons, culling on, one-sided lighting and smooth shading, so
  // each check in the loop needs a change and the closing comparison needs it undone.
  m->wireframe = m->twoSided = m->flat = 1;
  PassState before = PassState::now();
  // Pass 3 and beyond set the raster state alone.
  for (uint32_t pass = 0; pass < 5; ++pass) {
    SCOPED_TRACE(pass);
    m->beginPass(pass, 0, true);
    GLint polygonMode[2];
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_LINE);
    EXPECT_EQ(polygonMode[1], GL_LINE);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(integer(GL_LIGHT_MODEL_TWO_SIDE), 1);
    EXPECT_EQ(integer(GL_SHADE_MODEL), GL_FLAT);
    m->endPass();
    EXPECT_TRUE(PassState::now() == before);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaterialState, PassOfAMaterialWithoutThatPassSetsOnlyTheRasterState) {
  // The frame asks only for passes below passCount; a caller that asks for
  // more must not get a reflection pass without a reflection texture.
  auto m = material(none, none, specular);
  m->flat = 1;
  PassState before = PassState::now();
  // passCount is 1 for this material, as specular without a base texture belongs to the base pass.
  for (uint32_t pass : {1u, 2u}) {
    m->beginPass(pass, 0, false);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(integer(GL_SHADE_MODEL), GL_FLAT);
    m->endPass();
    EXPECT_TRUE(PassState::now() == before);
  }
}

TEST_F(MaterialState, TexturedQuadShowsTheTextureTopRowFirst) {
  // Lit by the global ambient alone: ambient (1, 1, 1) times white leaves
  // exactly the texel colours.
  const float fullAmbient[4] = {1, 1, 1, 1};
  // The material's emission adds to this, but the lit colour is clamped to 1, so it does not show
  // in the pixels.
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, fullAmbient);
  glClearColor(0, 0, 0, 1);
  auto drawQuad = [&](Material& m) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (uint32_t pass = 0; pass < m.passCount(0); ++pass) {
      m.beginPass(pass, 0, false);
      glBegin(GL_QUADS);
      glNormal3f(0, 0, 1);
      // The corners run counter-clockwise, since the fixture culls back faces. Coordinate (0, 0)
      // sits at the top left, where the first texel of the top row is expected.
      glTexCoord2f(0, 0), glVertex2f(-1, 1);
      glTexCoord2f(0, 1), glVertex2f(-1, -1);
      glTexCoord2f(1, 1), glVertex2f(1, -1);
      glTexCoord2f(1, 0), glVertex2f(1, 1);
      glEnd();
      m.endPass();
    }
    glFinish();
    return gl.readPixels();
  };
  // Linear filtering mixes in a little of the neighbouring texels, as the
  // probes sit near, not on, the texel centres.
  auto near = [](const std::vector<uint8_t>& pixels, int x, int y, std::array<int, 3> rgb) {
    const uint8_t* p = pixels.data() + (y * size + x) * 4;
    for (int i = 0; i < 3; ++i)
      if (std::abs(p[i] - rgb[i]) > 24)
        return ::testing::AssertionFailure() << "at " << x << ", " << y << ": " << int(p[0]) << " "
                                             << int(p[1]) << " " << int(p[2]);
    return ::testing::AssertionSuccess();
  };
  // Pixels 8 and 24 lie near the centres of the two texels on each axis. Pixel 8 has its centre at
  // 8.5 / 32 = 0.266 against 0.25, which mixes in about 3 percent of the neighbour, or 8 of 255,
  // within the 24 allowed.
  constexpr int lo = size / 4, hi = 3 * size / 4;

  auto plain = material(opaqueTexture, none, noSpecular);
  auto pixels = drawQuad(*plain);
  EXPECT_TRUE(near(pixels, lo, lo, {255, 0, 0}));
  EXPECT_TRUE(near(pixels, hi, lo, {0, 255, 0}));
  EXPECT_TRUE(near(pixels, lo, hi, {0, 0, 255}));
  EXPECT_TRUE(near(pixels, hi, hi, {255, 255, 255}));

  // Half a texture along u: the columns swap.
  Matrix16 shift = identity;
  // The left probe now reads about u = 0.25 + 0.5 = 0.75, the right texel; the right probe reads
  // 1.25, which has to wrap round to 0.25, so the texture must repeat.
  shift[12] = 0.5f;
  auto shifted = material(opaqueTexture, none, noSpecular, shift);
  pixels = drawQuad(*shifted);
  EXPECT_TRUE(near(pixels, lo, lo, {0, 255, 0}));
  EXPECT_TRUE(near(pixels, hi, hi, {0, 0, 255}));

  // Alpha 0 is dropped, alpha 128 blends over the black background.
  auto blended = material(alphaTexture, none, noSpecular);
  pixels = drawQuad(*blended);
  EXPECT_TRUE(near(pixels, lo, lo, {0, 0, 0}));
  EXPECT_TRUE(near(pixels, hi, lo, {0, 128, 0}));
  EXPECT_TRUE(near(pixels, lo, hi, {0, 0, 255}));

  // A white reflection added over red saturates it.
  auto reflective = material(opaqueTexture, reflectionTexture, noSpecular);
  pixels = drawQuad(*reflective);
  // The sum (255, 0, 0) + (255, 255, 255) is clamped per channel. The reflection texture is white
  // throughout, so the generated coordinates do not matter.
  EXPECT_TRUE(near(pixels, lo, lo, {255, 255, 255}));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

namespace {

// One light slot as OpenGL reports it. Position and spot direction come back in eye space, already
// transformed by the modelview matrix that was current when they were loaded.
struct LightSlot {
  Colour position, diffuse, specular;
  std::array<float, 3> spotDirection;
  float spotExponent, spotCutoff, constant, linear, quadratic;

  static LightSlot of(GLenum light) {
    LightSlot s;
    glGetLightfv(light, GL_POSITION, s.position.data());
    glGetLightfv(light, GL_DIFFUSE, s.diffuse.data());
    glGetLightfv(light, GL_SPECULAR, s.specular.data());
    glGetLightfv(light, GL_SPOT_DIRECTION, s.spotDirection.data());
    glGetLightfv(light, GL_SPOT_EXPONENT, &s.spotExponent);
    glGetLightfv(light, GL_SPOT_CUTOFF, &s.spotCutoff);
    glGetLightfv(light, GL_CONSTANT_ATTENUATION, &s.constant);
    glGetLightfv(light, GL_LINEAR_ATTENUATION, &s.linear);
    glGetLightfv(light, GL_QUADRATIC_ATTENUATION, &s.quadratic);
    return s;
  }
};

Light light(uint32_t type, const Colour& position, float spotCutoff) {
  Light l;
  l.type = type;
  oneKey(l.position, colourKey(position));
  oneKey(l.diffuse, colourKey(diffuse));
  oneKey(l.specular, colourKey(specular));
  oneKey(l.spotDirection, VectorKey{0, 0xFFFFFFFF, {0, 1, 0}});
  oneKey(l.spotExponent, ScalarKey{0, 0xFFFFFFFF, 8});
  oneKey(l.spotCutoff, ScalarKey{0, 0xFFFFFFFF, spotCutoff});
  oneKey(l.constantAttenuation, ScalarKey{0, 0xFFFFFFFF, 0.5f});
  oneKey(l.linearAttenuation, ScalarKey{0, 0xFFFFFFFF, 0.25f});
  oneKey(l.quadraticAttenuation, ScalarKey{0, 0xFFFFFFFF, 0.125f});
  return l;
}

}  // namespace

TEST_F(MaterialState, LightsLoadTheirSlotInWorldSpace) {
  // The camera's view: the world moved 10 along -z.
  glLoadIdentity();
  glTranslatef(0, 0, -10);
  GLint depth = integer(GL_MODELVIEW_STACK_DEPTH);

  Light spot = light(3, {1, 2, 3, 1}, 30);
  spot.apply(2, 0);
  LightSlot s = LightSlot::of(GL_LIGHT2);
  EXPECT_EQ(s.position, (Colour{1, 2, -7, 1}));  // stored in eye space
  EXPECT_EQ(s.diffuse, diffuse);
  EXPECT_EQ(s.specular, specular);
  // Only z of the position changes, 3 - 10 = -7; a direction is not affected by a translation.
  EXPECT_EQ(s.spotDirection, (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(s.spotExponent, 8);
  EXPECT_EQ(s.spotCutoff, 30);
  EXPECT_EQ(s.constant, 0.5f);
  EXPECT_EQ(s.linear, 0.25f);
  EXPECT_EQ(s.quadratic, 0.125f);
  EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), depth);

  // Type 1 loads nothing: the slot lights with what the spot left there.
  light(1, {5, 5, 5, 1}, 90).apply(2, 0);
  LightSlot kept = LightSlot::of(GL_LIGHT2);
  EXPECT_EQ(kept.position, s.position);
  EXPECT_EQ(kept.spotCutoff, 30);

  // Types 0 and 2 load everything but the cone, and do not inherit one.
  for (uint32_t type : {0u, 2u}) {
    SCOPED_TRACE(type);
    // Loads the spot again with its 30 degree cone, so that reading 180 below shows the cone being
    // switched off and not merely never set. The 45 given to the other types must be ignored.
    spot.apply(2, 0);
    light(type, {0, 0, 1, 0}, 45).apply(2, 0);
    LightSlot p = LightSlot::of(GL_LIGHT2);
    EXPECT_EQ(p.position, (Colour{0, 0, 1, 0}));  // a direction: the move does not apply
    EXPECT_EQ(p.diffuse, diffuse);
    EXPECT_EQ(p.spotCutoff, 180);
    EXPECT_EQ(p.spotExponent, 8);  // not loaded, and no effect without a cone
    EXPECT_EQ(p.constant, 0.5f);
    EXPECT_EQ(p.quadratic, 0.125f);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaterialState, EmptyTracksGiveOpenGlsInitialValues) {
  Material m;
  m.beginPass(0, 0, false);
  expectMaterial(GL_DIFFUSE, (Colour{0.8f, 0.8f, 0.8f, 1}));
  expectMaterial(GL_AMBIENT, (Colour{0.2f, 0.2f, 0.2f, 1}));
  expectMaterial(GL_SPECULAR, (Colour{0, 0, 0, 1}));
  m.endPass();
  // No specular keys: no specular pass over a base texture.
  m.maps[Material::baseMap] = opaqueTexture;
  // The default specular read above has alpha 1, and a keyed colour with alpha alone does turn the
  // pass on. So passCount has to treat a track without keys as no specular instead of testing that
  // default.
  EXPECT_EQ(m.passCount(0), 1u);

  Light l;
  l.type = 3;
  l.apply(0, 0);
  LightSlot s = LightSlot::of(GL_LIGHT0);
  EXPECT_EQ(s.position, (Colour{0, 0, 1, 0}));
  // OpenGL starts light 0 with a white diffuse colour, unlike the other lights, so black here
  // shows that apply wrote the value even without keys.
  EXPECT_EQ(s.diffuse, (Colour{0, 0, 0, 1}));
  EXPECT_EQ(s.spotCutoff, 180);
  EXPECT_EQ(s.constant, 1);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
