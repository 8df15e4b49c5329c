// The processor time of a frame at the size people have, 1920 x 1080, on
// the headless context (llvmpipe here, whose threads draw: the time is the
// whole process's), for the demo and the typical synthetic package, against
// a floor drawn in the same run: the same items' own vertex arrays and
// textures, sorted by texture, one light, no material passes, no state
// beyond what GL 1.1 needs to show them. Counters per frame: cpuMs (all
// threads), wallMs, cores (cpuMs / wallMs) and fps (frames a second the
// machine can draw, not paced). views:2 draws each frame twice, as a
// full-screen window over two such monitors does; xFloor on the renderer's
// rows is its processor time over the floor's of the same scene and views.
#include "platform/headless_gl.h"
#include "render/animation.h"
#include "render/extensions.h"
#include "render/frame.h"
#include "render/mesh_draw.h"
#include "scene/scene.h"
#include "scene/texture.h"
#include "tools/demo_scene.h"
#include "tools/synth.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>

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

double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The ticks frames are drawn at: inside the timeline, a new one each frame.
uint32_t tickAfter(uint32_t tick, uint32_t frames) { return tick + 1 < frames ? tick + 1 : frames / 3; }

struct Totals {
  double cpu = 0, wall = 0;
  int64_t frames = 0;
};

std::map<std::pair<int, int>, double> floorCpuPerFrame;

void report(benchmark::State& state, const Totals& totals) {
  double frames = double(std::max<int64_t>(totals.frames, 1));
  state.counters["cpuMs"] = totals.cpu / frames * 1000;
  state.counters["wallMs"] = totals.wall / frames * 1000;
  state.counters["cores"] = totals.cpu / std::max(totals.wall, 1e-9);
  state.counters["fps"] = frames / std::max(totals.wall, 1e-9);
  state.SetLabel(state.range(0) == Typical ? "typical" : "demo");
}

template <typename Draw>
Totals timeFrames(benchmark::State& state, Draw draw) {
  Totals totals;
  for (auto _ : state) {
    double cpu = processSeconds();
    auto wall = std::chrono::steady_clock::now();
    draw();
    glFinish();
    totals.cpu += processSeconds() - cpu;
    totals.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    ++totals.frames;
  }
  return totals;
}

void Renderer(benchmark::State& state) {
  loadPackage(int(state.range(0)));
  int views = int(state.range(1));
  glViewport(0, 0, width, height);
  uint32_t frames = std::max<uint32_t>(timelineFrames, 2);
  uint32_t tick = frames / 3;
  Totals totals = timeFrames(state, [&] {
    tick = tickAfter(tick, frames);
    for (int view = 0; view < views; ++view) drawFrame(tick);
  });
  report(state, totals);
  auto floor = floorCpuPerFrame.find({int(state.range(0)), views});
  if (floor != floorCpuPerFrame.end() && floor->second > 0)
    state.counters["xFloor"] = totals.cpu / double(std::max<int64_t>(totals.frames, 1)) / floor->second;
}

// What the floor draws: each item's arrays with its node's world matrix and
// its material's first map, in texture order.
struct FloorItem {
  const SubMesh* sub;
  const Matrix* world;
  GLuint texture;
};

std::vector<FloorItem> floorItems(uint32_t tick) {
  setSceneTime(tick);
  scene.cameras[scene.currentCamera]->apply(tick);
  collectDrawItems();
  std::vector<FloorItem> items;
  for (auto* list : {&drawLists.opaqueList, &drawLists.blendedList, &drawLists.lastList}) {
    for (const DrawItem& item : *list) {
      const Mesh& mesh = *scene.models[item.node->model]->meshes.find(tick)->mesh;
      int32_t map = item.material->maps[0];
      GLuint texture = map >= 0 && size_t(map) < scene.textures.size() && scene.textures[size_t(map)]
                           ? scene.textures[size_t(map)]->glName
                           : 0;
      items.push_back(FloorItem{&mesh.subMeshes[item.subMeshIndex], &item.node->worldMatrix, texture});
    }
    list->clear();
  }
  std::stable_sort(items.begin(), items.end(), [](const FloorItem& a, const FloorItem& b) { return a.texture < b.texture; });
  return items;
}

void Floor(benchmark::State& state) {
  loadPackage(int(state.range(0)));
  int views = int(state.range(1));
  glViewport(0, 0, width, height);
  uint32_t frames = std::max<uint32_t>(timelineFrames, 2);
  uint32_t tick = frames / 3;
  std::vector<FloorItem> items = floorItems(tick);
  Camera& camera = *scene.cameras[scene.currentCamera];
  const float white[4] = {1, 1, 1, 1}, position[4] = {0, 1, 1, 0};
  enableMeshArrays();
  Totals totals = timeFrames(state, [&] {
    for (int view = 0; view < views; ++view) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      camera.apply(tick);
      glEnable(GL_LIGHTING);
      glEnable(GL_LIGHT0);
      glLightfv(GL_LIGHT0, GL_POSITION, position);
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
      GLuint bound = 0;
      glDisable(GL_TEXTURE_2D);
      for (const FloorItem& item : items) {
        if (item.texture != bound) {
          if (bound == 0) glEnable(GL_TEXTURE_2D);
          if (item.texture == 0) glDisable(GL_TEXTURE_2D);
          else glBindTexture(GL_TEXTURE_2D, item.texture);
          bound = item.texture;
        }
        const auto& vertices = item.sub->deformedVertices.empty() ? item.sub->vertices : item.sub->deformedVertices;
        if (vertices.empty() || item.sub->indices.empty()) continue;
        glPushMatrix();
        glMultMatrixf(item.world->m);
        glVertexPointer(3, GL_FLOAT, sizeof(Vertex), vertices[0].position);
        glNormalPointer(GL_FLOAT, sizeof(Vertex), vertices[0].normal);
        glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), vertices[0].texCoord);
        glDrawElements(GL_TRIANGLES, GLsizei(item.sub->indices.size()), GL_UNSIGNED_SHORT, item.sub->indices.data());
        glPopMatrix();
      }
      glDisable(GL_TEXTURE_2D);
      glDisable(GL_LIGHT0);
    }
  });
  disableMeshArrays();
  report(state, totals);
  floorCpuPerFrame[{int(state.range(0)), views}] = totals.cpu / double(std::max<int64_t>(totals.frames, 1));
  state.counters["items"] = double(items.size());
}

// The floor first, so the renderer's rows can give their ratio to it.
BENCHMARK(Floor)->ArgNames({"scene", "views"})->ArgsProduct({{Typical, Demo}, {1, 2}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(Renderer)->ArgNames({"scene", "views"})->ArgsProduct({{Typical, Demo}, {1, 2}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
