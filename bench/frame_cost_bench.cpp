// The processor time of a frame at the size people have, 1920 x 1080, on
// the headless context (llvmpipe here, whose threads draw: the time is the
// whole process's), for the demo and the typical synthetic package, against
// a floor drawn in the same run that shows the same picture with the least
// GL 1.1 state (see "the floor" below). Counters per frame: cpuMs (all
// threads), threadMs (the drawing thread alone: our code, the GL calls,
// vertex shading and binning, without llvmpipe's rasterising threads),
// wallMs, cores (cpuMs / wallMs) and fps (frames a second the machine can
// draw, not paced). views:2 draws each frame twice, as a full-screen window
// over two such monitors does; xFloor on the renderer's rows is its
// processor time over the floor's of the same scene and views.
// Each floor row ends by drawing one more frame both ways and comparing the
// pictures: pictureOff is the percentage of pixels that differ beyond
// rounding, and a row whose floor draws another picture fails. Figures and
// what they mean are in docs/running.md.
#include "platform/headless_gl.h"
#include "render/animation.h"
#include "render/extensions.h"
#include "render/frame.h"
#include "render/math.h"
#include "render/mesh_draw.h"
#include "scene/scene.h"
#include "scene/texture.h"
#include "tools/demo_scene.h"
#include "tools/synth.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <vector>

namespace {

constexpr int width = 1920, height = 1080;
enum : int { Typical = 0, Demo = 1 };

uint32_t timelineFrames = 2;  // of the scene loaded

HeadlessGl& context() {
  static HeadlessGl gl(width, height);
  return gl;
}

// The scene loaded from its payload, as the player loads it.
void loadPackage(int which) {
  static int loaded = -1;
  context();
  if (loaded == which) return;
  destroyScene();
  resetSceneClock();
  std::vector<uint8_t> payload;
  if (which == Typical) {
    payload = synthPayload(SynthVariant::Typical);
    timelineFrames = synthShape(SynthVariant::Typical).frameCount;
  } else {
    timelineFrames = demoSaverRecord().frameCount;
    Scene built;
    buildDemoScene(built);
    PackageContents contents;
    contents.scene = &built;
    contents.saver = demoSaverRecord();
    payload = writePayload(contents);
  }
  MemoryStream stream(payload.data(), payload.size());
  loadScene(stream);
  buildDrawableNodes();
  setDefaultGlState();
  initialiseExtensions();
  for (auto& texture : scene.textures)
    if (texture) texture->bind();
  loaded = which;
}

double cpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The ticks both rows draw, over and over: a new scene time every frame, so
// the renderer's rows animate and deform each time, and the floor has
// prepared the same frames.
std::vector<uint32_t> frameTicks() {
  std::vector<uint32_t> ticks;
  uint32_t frames = std::max<uint32_t>(timelineFrames, 2);
  for (uint32_t k = 0; k < 32; ++k) ticks.push_back((frames / 3 + k) % frames);
  return ticks;
}

struct Totals {
  double cpu = 0, thread = 0, wall = 0;
  int64_t frames = 0;
};

std::map<std::pair<int, int>, double> floorCpuPerFrame;

void report(benchmark::State& state, const Totals& totals) {
  double frames = double(std::max<int64_t>(totals.frames, 1));
  state.counters["cpuMs"] = totals.cpu / frames * 1000;
  state.counters["threadMs"] = totals.thread / frames * 1000;
  state.counters["wallMs"] = totals.wall / frames * 1000;
  state.counters["cores"] = totals.cpu / std::max(totals.wall, 1e-9);
  state.counters["fps"] = frames / std::max(totals.wall, 1e-9);
  state.SetLabel(state.range(0) == Typical ? "typical" : "demo");
}

// The player draws each monitor's view into a window of its own and swaps
// the one before when it moves to the next, which hands llvmpipe the first
// view's work to rasterise on its own; without that, llvmpipe sometimes
// draws the second view of one scene for much less than the first.
void endView(int view, int views) {
  if (view + 1 < views) glFlush();
}

template <typename Draw>
Totals timeFrames(benchmark::State& state, Draw draw) {
  Totals totals;
  for (auto _ : state) {
    double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), thread = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    auto wall = std::chrono::steady_clock::now();
    draw();
    glFinish();
    totals.cpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    totals.thread += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread;
    totals.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    ++totals.frames;
  }
  return totals;
}

void Renderer(benchmark::State& state) {
  loadPackage(int(state.range(0)));
  int views = int(state.range(1));
  glViewport(0, 0, width, height);
  std::vector<uint32_t> ticks = frameTicks();
  size_t next = 0;
  Totals totals = timeFrames(state, [&] {
    uint32_t tick = ticks[next++ % ticks.size()];
    for (int view = 0; view < views; ++view) {
      drawFrame(tick);
      endView(view, views);
    }
  });
  report(state, totals);
  auto floor = floorCpuPerFrame.find({int(state.range(0)), views});
  if (floor != floorCpuPerFrame.end() && floor->second > 0)
    state.counters["xFloor"] = totals.cpu / double(std::max<int64_t>(totals.frames, 1)) / floor->second;
}

// ---------------------------------------------------------------- the floor
//
// The floor draws the picture the renderer draws (the same triangles from the
// same arrays, the same textures, every light, the material colours, the
// specular and reflection passes, blending and alpha test) the cheapest way
// GL 1.1 allows: every value read from the scene before the clock starts, the
// lights loaded once a frame while every item has the same ones, a state
// change only where the next draw needs another value, the opaque items
// nearest first, and their further passes gathered after all their base
// passes (additive passes over surfaces the depth test already settled, so
// the order does not change the picture). Blended and last items keep the
// renderer's order, each with its passes, since their order is the picture.
// A floor with less (one light, no further passes, no blending) measures a
// cheaper picture, not the renderer's overhead.

enum class FloorPass { Base, Specular, Reflection };

constexpr int colourFloats = 17;  // shininess, then specular, emission, diffuse and ambient

struct FloorItem {
  const Vertex* vertices;
  const uint16_t* indices;
  GLsizei count;
  Matrix world;
  std::array<Light*, 8> lights{};  // the node's, ordered by address: the sum does not depend on the slots
  uint32_t lightCount = 0;
  GLuint base = 0, reflection = 0;
  const float* textureKey = nullptr;  // the base map's matrix, null when there is none or it is identity
  bool translucent = false, specularPass = false;
  bool vertexColours = false, twoSided = false, mirrored = false, depthWrite = true, depthTest = true, lit = true;
  bool wireframe = false, flat = false;
  float baseColours[colourFloats];
  float specularColours[colourFloats];
};

struct FloorFrame {
  uint32_t tick = 0;
  float background[4], ambient[4];
  std::vector<FloorItem> opaque, inOrder;  // inOrder: the blended items, then the last ones
  std::vector<std::vector<Vertex>> deformed;  // skinned vertices as deformed at tick
};

GLuint glNameOf(const Material& material, int slot) {
  int32_t map = material.maps[slot];
  if (map < 0 || size_t(map) >= scene.textures.size() || !scene.textures[size_t(map)]) return 0;
  return scene.textures[size_t(map)]->glName;
}

const float* colourAt(Track<ColourKey>& track, uint32_t tick, const float* empty) {
  const ColourKey* key = track.find(tick);
  return key ? key->value : empty;
}

void fillColours(float out[colourFloats], float shininess, const float* specular, const float* emission,
                 const float* diffuse, const float* ambient) {
  out[0] = shininess;
  for (int c = 0; c < 4; ++c) {
    out[1 + c] = specular[c];
    out[5 + c] = emission[c];
    out[9 + c] = diffuse[c];
    out[13 + c] = ambient[c];
  }
}

FloorItem floorItem(const DrawItem& drawn, FloorFrame& frame) {
  static const float none[4] = {0, 0, 0, 0}, black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
  static const float glDiffuse[4] = {0.8f, 0.8f, 0.8f, 1}, glAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
  const uint32_t tick = frame.tick;
  Node& node = *drawn.node;
  Material& material = *drawn.material;
  const Mesh& mesh = *scene.models[size_t(node.model)]->meshes.find(tick)->mesh;
  const SubMesh& sub = mesh.subMeshes[drawn.subMeshIndex];
  FloorItem item{};
  item.vertices = sub.vertices.data();
  if (mesh.skinned) {
    frame.deformed.emplace_back(sub.deformedVertices.begin(), sub.deformedVertices.end());
    item.vertices = frame.deformed.back().data();
  }
  item.indices = sub.indices.data();
  item.count = GLsizei(sub.indices.size());
  item.world = node.worldMatrix;

  std::vector<Light*> lights;
  selectLights(node, tick, lights);
  item.lightCount = uint32_t(std::min<size_t>(8, lights.size()));
  std::copy_n(lights.begin(), item.lightCount, item.lights.begin());
  std::sort(item.lights.begin(), item.lights.begin() + item.lightCount);

  item.base = glNameOf(material, Material::baseMap);
  item.reflection = glNameOf(material, Material::reflectionMap);
  const ColourKey* specularKey = material.specular.find(tick);
  bool specularOn =
      specularKey && std::any_of(specularKey->value, specularKey->value + 4, [](float c) { return c != 0; });
  item.translucent = material.isBlended();
  item.specularPass = item.base && specularOn;
  if (const MatrixKey* key = material.mapMatrices[Material::baseMap].find(tick))
    if (!std::equal(key->matrix, key->matrix + 16, identityMatrix.m)) item.textureKey = key->matrix;

  item.vertexColours = node.vertexColours;
  item.twoSided = node.twoSided == 1 || material.twoSided;
  item.mirrored = determinant3(node.worldMatrix) < 0;
  item.depthWrite = node.depthWrite;
  item.depthTest = node.depthTest;
  item.lit = node.lit;
  item.wireframe = material.wireframe;
  item.flat = material.flat;

  const ScalarKey* shininess = material.shininess.find(tick);
  float shine = (shininess ? shininess->value : 0.0f) * 128.0f;
  const float* specular = colourAt(material.specular, tick, black);
  const float* emission = colourAt(material.emission, tick, black);
  if (item.base)
    fillColours(item.baseColours, shine, none, emission, white, white);
  else
    fillColours(item.baseColours, shine, specular, emission, colourAt(material.diffuse, tick, glDiffuse),
                colourAt(material.ambient, tick, glAmbient));
  fillColours(item.specularColours, shine, specular, none, none, none);
  return item;
}

// Everything the floor draws at tick, found by the renderer's own culling and
// sorting, so both draw the same items; the blended and last ones in the
// renderer's order, the opaque ones nearest first.
FloorFrame floorFrame(uint32_t tick) {
  static const float glAmbient[4] = {0.2f, 0.2f, 0.2f, 1}, black[4] = {0, 0, 0, 1};
  FloorFrame frame;
  frame.tick = tick;
  setSceneTime(tick);
  std::copy_n(colourAt(scene.background, tick, black), 4, frame.background);
  std::copy_n(colourAt(scene.ambient, tick, glAmbient), 4, frame.ambient);
  Camera& camera = *scene.cameras[scene.currentCamera];
  camera.apply(tick);
  const CameraKey* key = camera.keys.find(tick);
  Vector3 eye = key ? toVector(key->position) : Vector3{0, 0, 0};
  collectDrawItems();
  sortDrawList(drawLists.opaqueList, DrawListKind::Opaque, eye);
  sortDrawList(drawLists.blendedList, DrawListKind::Blended, eye);
  sortDrawList(drawLists.lastList, DrawListKind::Last, eye);
  // Nearest first over all materials: on a software rasteriser the fragments
  // a nearer surface hides early cost more than the state changes it adds.
  std::stable_sort(drawLists.opaqueList.begin(), drawLists.opaqueList.end(),
                   [](const DrawItem& a, const DrawItem& b) { return a.distanceBits < b.distanceBits; });
  for (const DrawItem& item : drawLists.opaqueList) frame.opaque.push_back(floorItem(item, frame));
  for (const auto* list : {&drawLists.blendedList, &drawLists.lastList})
    for (const DrawItem& item : *list) frame.inOrder.push_back(floorItem(item, frame));
  drawLists.opaqueList.clear();
  drawLists.blendedList.clear();
  drawLists.lastList.clear();
  return frame;
}

// The state the floor has set, so that it changes only what the next draw
// needs otherwise. Starts from the window's defaults.
struct FloorGl {
  std::map<GLenum, bool> caps{{GL_DEPTH_TEST, true}, {GL_CULL_FACE, true}, {GL_LIGHTING, true}};
  bool colourArray = false, twoSidedModel = false, depthMask = true, colourWhite = false;
  GLenum frontFace = GL_CCW, polygonMode = GL_FILL, shadeModel = GL_SMOOTH;
  GLenum blendSource = 0, blendDestination = 0;
  GLuint bound = 0;
  const float* textureKey = nullptr;
  float colours[colourFloats];
  bool coloursKnown = false;
  std::array<Light*, 8> lights{};
  uint32_t lightCount = 0;
  bool lightsKnown = false;

  void cap(GLenum name, bool on) {
    auto [it, fresh] = caps.try_emplace(name, false);
    if (!fresh && it->second == on) return;
    if (fresh && !on) return;  // off unless the floor turned it on
    on ? glEnable(name) : glDisable(name);
    it->second = on;
  }

  void setColours(const float* c) {
    if (coloursKnown && std::equal(c, c + colourFloats, colours)) return;
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, c[0]);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, c + 1);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, c + 5);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, c + 9);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, c + 13);
    std::copy_n(c, colourFloats, colours);
    coloursKnown = true;
  }

  void vertexColours(bool on) {
    if (on == colourArray) return;
    // Turning colour material on or off rewrites the material's colours.
    cap(GL_COLOR_MATERIAL, on);
    on ? glEnableClientState(GL_COLOR_ARRAY) : glDisableClientState(GL_COLOR_ARRAY);
    colourArray = on;
    coloursKnown = false;
    colourWhite = false;
  }

  void texture(GLuint name, const float* key) {
    cap(GL_TEXTURE_2D, name != 0);
    if (!name) return;
    if (name != bound) glBindTexture(GL_TEXTURE_2D, name);
    bound = name;
    if (key == textureKey) return;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    if (key) {
      glScalef(1, -1, 1);
      glMultMatrixf(key);
      glScalef(1, -1, 1);
    }
    glMatrixMode(GL_MODELVIEW);
    textureKey = key;
  }

  void blend(bool on, GLenum source = GL_ONE, GLenum destination = GL_ONE) {
    cap(GL_BLEND, on);
    if (!on || (source == blendSource && destination == blendDestination)) return;
    glBlendFunc(source, destination);
    blendSource = source, blendDestination = destination;
  }

  void loadLights(const FloorItem& item, uint32_t tick) {
    if (lightsKnown && item.lightCount == lightCount && item.lights == lights) return;
    for (uint32_t i = item.lightCount; i < lightCount; ++i) glDisable(GL_LIGHT0 + i);
    for (uint32_t i = 0; i < item.lightCount; ++i) {
      if (i >= lightCount) glEnable(GL_LIGHT0 + i);
      item.lights[i]->apply(i, tick);
    }
    lights = item.lights;
    lightCount = item.lightCount;
    lightsKnown = true;
  }

  void raster(const FloorItem& item) {
    cap(GL_CULL_FACE, !item.twoSided);
    if (item.twoSided != twoSidedModel) glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, item.twoSided);
    twoSidedModel = item.twoSided;
    GLenum face = item.mirrored ? GL_CW : GL_CCW;
    if (face != frontFace) glFrontFace(face);
    frontFace = face;
    if (item.depthWrite != depthMask) glDepthMask(item.depthWrite);
    depthMask = item.depthWrite;
    cap(GL_DEPTH_TEST, item.depthTest);
    GLenum mode = item.wireframe ? GL_LINE : GL_FILL;
    if (mode != polygonMode) glPolygonMode(GL_FRONT_AND_BACK, mode);
    polygonMode = mode;
    GLenum shade = item.flat ? GL_FLAT : GL_SMOOTH;
    if (shade != shadeModel) glShadeModel(shade);
    shadeModel = shade;
  }

  void draw(const FloorItem& item, FloorPass pass, uint32_t tick) {
    loadLights(item, tick);
    raster(item);
    switch (pass) {
      case FloorPass::Base:
        cap(GL_LIGHTING, item.lit);
        vertexColours(item.vertexColours);
        setColours(item.baseColours);
        texture(item.base, item.textureKey);
        blend(item.translucent, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        cap(GL_ALPHA_TEST, item.translucent);
        cap(GL_TEXTURE_GEN_S, false);
        cap(GL_TEXTURE_GEN_T, false);
        break;
      case FloorPass::Specular:
        cap(GL_LIGHTING, item.lit);
        vertexColours(false);
        setColours(item.specularColours);
        texture(0, nullptr);
        blend(true);
        cap(GL_ALPHA_TEST, false);
        break;
      case FloorPass::Reflection:
        cap(GL_LIGHTING, false);
        vertexColours(false);
        if (!colourWhite) glColor4f(1, 1, 1, 1);
        colourWhite = true;
        texture(item.reflection, nullptr);
        blend(true);
        cap(GL_ALPHA_TEST, false);
        cap(GL_TEXTURE_GEN_S, true);
        cap(GL_TEXTURE_GEN_T, true);
        break;
    }
    glPushMatrix();
    glMultMatrixf(item.world.m);
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), item.vertices[0].position);
    glNormalPointer(GL_FLOAT, sizeof(Vertex), item.vertices[0].normal);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), item.vertices[0].texCoord);
    if (colourArray) glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), item.vertices[0].colour);
    glDrawElements(GL_TRIANGLES, item.count, GL_UNSIGNED_SHORT, item.indices);
    glPopMatrix();
    if (colourArray) colourWhite = false;  // the current colour is undefined after an array draw
  }

  // Back to the window's defaults, for the renderer's rows.
  void reset() {
    FloorItem plain{};
    raster(plain);
    vertexColours(false);
    texture(0, nullptr);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    textureKey = nullptr;
    for (auto& [name, on] : caps) cap(name, name == GL_DEPTH_TEST || name == GL_CULL_FACE || name == GL_LIGHTING);
    for (uint32_t i = 0; i < lightCount; ++i) glDisable(GL_LIGHT0 + i);
    lightCount = 0;
    lightsKnown = false;
  }
};

struct FloorCounts {
  uint32_t draws = 0, triangles = 0;
};

FloorCounts drawFloorFrame(FloorGl& gl, FloorFrame& frame) {
  // The clear writes depth only where the mask lets it.
  if (!gl.depthMask) glDepthMask(GL_TRUE);
  gl.depthMask = true;
  glClearColor(frame.background[0], frame.background[1], frame.background[2], frame.background[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, frame.ambient);
  scene.cameras[scene.currentCamera]->apply(frame.tick);
  gl.lightsKnown = false;  // positions go through the new view
  FloorCounts counts;
  auto draw = [&](const FloorItem& item, FloorPass pass) {
    gl.draw(item, pass, frame.tick);
    ++counts.draws;
    counts.triangles += uint32_t(item.count / 3);
  };
  for (const FloorItem& item : frame.opaque) draw(item, FloorPass::Base);
  for (const FloorItem& item : frame.opaque)
    if (item.specularPass) draw(item, FloorPass::Specular);
  for (const FloorItem& item : frame.opaque)
    if (item.reflection) draw(item, FloorPass::Reflection);
  for (const FloorItem& item : frame.inOrder) {
    draw(item, FloorPass::Base);
    if (item.specularPass) draw(item, FloorPass::Specular);
    if (item.reflection) draw(item, FloorPass::Reflection);
  }
  return counts;
}

// The share of pixels (in percent) where the floor's picture at frame.tick
// differs from the renderer's by more than a rounding step in some channel.
double pictureOff(FloorGl& gl, FloorFrame& frame) {
  drawFloorFrame(gl, frame);
  std::vector<uint8_t> floorPixels = context().readPixels();
  gl.reset();
  disableMeshArrays();
  drawFrame(frame.tick);
  std::vector<uint8_t> rendererPixels = context().readPixels();
  size_t off = 0;
  for (size_t p = 0; p + 3 < floorPixels.size(); p += 4)
    for (size_t c = 0; c < 3; ++c)
      if (std::abs(int(floorPixels[p + c]) - int(rendererPixels[p + c])) > 2) {
        ++off;
        break;
      }
  return 100.0 * double(off) / double(floorPixels.size() / 4);
}

void Floor(benchmark::State& state) {
  loadPackage(int(state.range(0)));
  int views = int(state.range(1));
  glViewport(0, 0, width, height);
  std::vector<FloorFrame> frames;
  for (uint32_t tick : frameTicks()) frames.push_back(floorFrame(tick));
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  enableMeshArrays();
  FloorGl gl;
  size_t next = 0;
  FloorCounts counts;
  Totals totals = timeFrames(state, [&] {
    FloorFrame& frame = frames[next++ % frames.size()];
    for (int view = 0; view < views; ++view) {
      counts = drawFloorFrame(gl, frame);
      endView(view, views);
    }
  });
  // The next frame as the timed ones were drawn, against the renderer's.
  double off = pictureOff(gl, frames[next % frames.size()]);
  report(state, totals);
  state.counters["pictureOff"] = off;
  // Beyond a few edge pixels the floor would be drawing another picture,
  // and its time would be no floor for the renderer's.
  if (off > 0.1) state.SkipWithError("the floor's picture is not the renderer's");
  floorCpuPerFrame[{int(state.range(0)), views}] = totals.cpu / double(std::max<int64_t>(totals.frames, 1));
  state.counters["draws"] = counts.draws;
  state.counters["triangles"] = counts.triangles;
}

// The floor first, so the renderer's rows can give their ratio to it.
BENCHMARK(Floor)->ArgNames({"scene", "views"})->ArgsProduct({{Typical, Demo}, {1, 2}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(Renderer)->ArgNames({"scene", "views"})->ArgsProduct({{Typical, Demo}, {1, 2}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
