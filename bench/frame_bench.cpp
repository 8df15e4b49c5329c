// The cost of a frame of the typical synthetic package: the renderer's own
// CPU work at a new scene tick (node update, culling with skinning, sorting,
// lights and pass set-up, without the draw calls), and whole frames at
// 1280 x 720 on the headless context against floors that draw the same
// triangles in one batch with one state, or in one batch per pass count with
// the materials' own passes. Compare FullFrame with the floors of the same
// run, and FullFrame/smoothEdges:1 (4 samples per pixel, drawn into a
// multisampled framebuffer object and resolved each frame, as a window the
// saver did not make is) with FullFrame/smoothEdges:0.
//
// TESSALOOM_MALLOPT=1 raises glibc's mmap and trim thresholds before anything
// is allocated, which is what the player's start-up would do; run once with
// and once without to see what it buys.
#include "platform/headless_gl.h"
#include "platform/platform.h"
#include "platform/sample_buffer.h"
#include "render/animation.h"
#include "render/extensions.h"
#include "render/frame.h"
#include "render/mesh_draw.h"
#include "render/skinning.h"
#include "tools/synth.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int width = 1280, height = 720;
constexpr uint32_t firstTick = 400;  // well inside the timeline, every object moving

HeadlessGl& context() {
  static HeadlessGl gl(width, height);
  static bool ready = [] {
    setDefaultGlState();
    initialiseExtensions();
    // Loaded from its payload, as the player loads it, so that the heap is
    // laid out as the player's is.
    resetSceneClock();
    {
      std::vector<uint8_t> payload = synthPayload(SynthVariant::Typical);
      MemoryStream stream(payload.data(), payload.size());
      loadScene(stream);
    }
    buildDrawableNodes();
    return true;
  }();
  (void)ready;
  return gl;
}

// Page faults are what glibc's thresholds change, and unlike times they do
// not depend on what else the machine is doing.
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

uint32_t frameCount() { return synthShape(SynthVariant::Typical).frameCount; }

// Every tick a new one, as the saver sees them at 20 ticks a second and a
// display faster than that, wrapping inside the timeline.
uint32_t tickAfter(uint32_t tick) { return tick + 1 < frameCount() ? tick + 1 : firstTick; }

void FrameCpuWork(benchmark::State& state) {
  context();
  uint32_t tick = firstTick;
  std::vector<Light*> lights;
  size_t items = 0;
  for (auto _ : state) {
    tick = tickAfter(tick);
    setSceneTime(tick);
    Camera& camera = *scene.cameras[scene.currentCamera];
    camera.apply(tick);
    Vector3 eye = toVector(camera.keys.find(tick)->position);
    collectDrawItems();
    sortDrawList(drawLists.opaqueList, DrawListKind::Opaque, eye);
    sortDrawList(drawLists.blendedList, DrawListKind::Blended, eye);
    sortDrawList(drawLists.lastList, DrawListKind::Last, eye);
    // What drawing each item costs besides its triangles.
    items = 0;
    for (auto* list : {&drawLists.opaqueList, &drawLists.blendedList, &drawLists.lastList}) {
      for (const DrawItem& item : *list) {
        selectLights(*item.node, tick, lights);
        for (uint32_t i = 0; i < lights.size() && i < 8; ++i) lights[i]->apply(i, tick);
        beginDrawState(*item.node);
        uint32_t passes = item.material->passCount(tick);
        for (uint32_t p = 0; p < passes; ++p) {
          item.material->beginPass(p, tick, item.node->vertexColours);
          item.material->endPass();
        }
        endDrawState(*item.node);
      }
      items += list->size();
      list->clear();
    }
  }
  glFinish();
  state.counters["items"] = double(items);
}
BENCHMARK(FrameCpuWork)->Unit(benchmark::kMicrosecond);

void FullFrame(benchmark::State& state) {
  HeadlessGl& gl = context();
  glViewport(0, 0, gl.width, gl.height);
  SampleBuffer smoothing;
  if (state.range(0) && !createSampleBuffer(smoothing, gl.width, gl.height, smoothEdgeSamples)) {
    state.SkipWithError("the driver offers no multisampled framebuffer objects");
    return;
  }
  uint32_t tick = firstTick;
  long faults = minorFaults();
  for (auto _ : state) {
    tick = tickAfter(tick);
    drawFrame(tick);
    // What the swap does for a window drawn through samples.
    resolveSampleBuffer(smoothing, 0);
    drawIntoSampleBuffer(smoothing);
    glFinish();
  }
  state.counters["faults"] = benchmark::Counter(double(minorFaults() - faults), benchmark::Counter::kAvgIterations);
  state.counters["samples"] = double(smoothing.samples);
  deleteSampleBuffer(smoothing);
}
BENCHMARK(FullFrame)->ArgName("smoothEdges")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The triangles one frame draws, moved to world space once, in batches: by
// how many passes their material takes (samePasses), each batch drawn with
// the passes of its first material and the first item's lights; or all in
// one batch, one pass, one light, untextured (the bare floor).
struct Batch {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  Material* material = nullptr;
  Node* node = nullptr;
};

std::vector<Batch> worldBatches(bool byPasses) {
  setSceneTime(firstTick);
  scene.cameras[scene.currentCamera]->apply(firstTick);
  collectDrawItems();
  std::vector<Batch> batches(byPasses ? 4 : 1);
  for (auto* list : {&drawLists.opaqueList, &drawLists.blendedList, &drawLists.lastList}) {
    for (const DrawItem& item : *list) {
      Batch& batch = batches[byPasses ? std::min(3u, item.material->passCount(firstTick)) : 0];
      if (!batch.material) batch.material = item.material, batch.node = item.node;
      const Mesh& mesh = *scene.models[item.node->model]->meshes.find(firstTick)->mesh;
      const SubMesh& sub = mesh.subMeshes[item.subMeshIndex];
      const auto& source = mesh.skinned ? sub.deformedVertices : sub.vertices;
      uint32_t base = uint32_t(batch.vertices.size());
      for (const Vertex& v : source) {
        Vertex w = v;
        Vector3 p = transformPoint(toVector(v.position), item.node->worldMatrix);
        Vector3 n = transformNormal(toVector(v.normal), item.node->worldMatrix);
        w.position[0] = p.x, w.position[1] = p.y, w.position[2] = p.z;
        w.normal[0] = n.x, w.normal[1] = n.y, w.normal[2] = n.z;
        batch.vertices.push_back(w);
      }
      for (uint16_t i : sub.indices) batch.indices.push_back(base + i);
    }
    list->clear();
  }
  return batches;
}

void drawBatch(const Batch& batch) {
  glVertexPointer(3, GL_FLOAT, sizeof(Vertex), batch.vertices[0].position);
  glNormalPointer(GL_FLOAT, sizeof(Vertex), batch.vertices[0].normal);
  glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), batch.vertices[0].texCoord);
  glDrawElements(GL_TRIANGLES, GLsizei(batch.indices.size()), GL_UNSIGNED_INT, batch.indices.data());
}

void Floor(benchmark::State& state) {
  HeadlessGl& gl = context();
  glViewport(0, 0, gl.width, gl.height);
  bool samePasses = state.range(0);
  std::vector<Batch> batches = worldBatches(samePasses);
  Camera& camera = *scene.cameras[scene.currentCamera];
  const float white[4] = {1, 1, 1, 1}, position[4] = {140, 90, 160, 1};
  std::vector<Light*> lights;
  size_t triangles = 0;
  for (const Batch& batch : batches) triangles += batch.indices.size() / 3;
  enableMeshArrays();
  long faults = minorFaults();
  for (auto _ : state) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    camera.apply(firstTick);
    for (const Batch& batch : batches) {
      if (batch.indices.empty()) continue;
      if (!samePasses) {
        glEnable(GL_LIGHT0);
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        drawBatch(batch);
        glDisable(GL_LIGHT0);
        continue;
      }
      selectLights(*batch.node, firstTick, lights);
      uint32_t slots = uint32_t(std::min<size_t>(8, lights.size()));
      for (uint32_t i = 0; i < slots; ++i) glEnable(GL_LIGHT0 + i), lights[i]->apply(i, firstTick);
      uint32_t passes = batch.material->passCount(firstTick);
      for (uint32_t p = 0; p < passes; ++p) {
        batch.material->beginPass(p, firstTick, false);
        drawBatch(batch);
        batch.material->endPass();
      }
      for (uint32_t i = 0; i < slots; ++i) glDisable(GL_LIGHT0 + i);
    }
    glFinish();
  }
  disableMeshArrays();
  state.counters["triangles"] = double(triangles);
  state.counters["faults"] = benchmark::Counter(double(minorFaults() - faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(Floor)->ArgName("samePasses")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (const char* tune = std::getenv("TESSALOOM_MALLOPT"); tune && *tune == '1') {
    // Keep llvmpipe's large per-frame buffers in the heap instead of mapping
    // and unmapping them (and faulting their pages in) every frame.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
