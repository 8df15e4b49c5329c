// Loading the typical package (and packages of 4 and 10 copies of its
// content) against a floor measured in the same run: a
// bare streaming inflate of the same stream into memory that is already
// mapped, plus libpng decoding of the same PNGs into mapped memory. Reports
// the load time, its ratio to the floor, throughput, the cost of a fresh page
// and the peak resident memory above the scene's own size.
#include "platform/platform.h"
#include "scene/scene.h"
#include "tools/synth.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct TypicalPackage {
  TypicalPackage() = default;
  TypicalPackage(const TypicalPackage&) = delete;
  ~TypicalPackage() {
    if (!path.empty()) std::remove(path.c_str());  // up to 64 MB each
  }
  std::string path;
  uint32_t compressedLength = 0;
  size_t payloadSize = 0;
  std::vector<std::vector<uint8_t>> pngs;
};

// The typical package, or `copies` copies of its content in one package.
const TypicalPackage& typicalPackage(uint32_t copies) {
  static std::map<uint32_t, TypicalPackage> made;
  auto found = made.find(copies);
  if (found != made.end()) return found->second;
  TypicalPackage& typical = made[copies];
  std::vector<uint8_t> payload = synthPayload(SynthVariant::Typical, 1, copies);
  typical.payloadSize = payload.size();
  std::vector<uint8_t> package = compressPackage(payload);
  payload = {};
  typical.compressedLength = uint32_t(package.size() - 4);
  typical.path = "/tmp/tessaloom-load-bench-" + std::to_string(getpid()) + "-" + std::to_string(copies) + ".pkg";
  FILE* file = fopen(typical.path.c_str(), "wb");
  fwrite(package.data(), 1, package.size(), file);
  fclose(file);
  // The writer stores each texture as encodePng of its pixels; every copy
  // holds the same ones.
  Scene synthetic = synthScene(SynthVariant::Typical);
  for (uint32_t copy = 0; copy < copies; ++copy)
    for (auto& texture : synthetic.textures)
      typical.pngs.push_back(
          encodePng(texture->width, texture->height, texture->pixelFormat, texture->pixels.data()));
  return typical;
}

// The player's heap, set up before anything is allocated, as start-up does.
[[maybe_unused]] const bool heapPrepared = (prepareHeap(), true);

// What a round freed goes back to the system, so every load meets fresh
// pages as the first load of a process does (on the huge-page heap, whole
// 2 MiB pages). TESSALOOM_BENCH_REUSE_MEMORY=1 keeps them, which shows what
// fresh pages cost.
void returnFreedMemory() {
  if (getenv("TESSALOOM_BENCH_REUSE_MEMORY")) return;
  malloc_trim(0);
}

size_t statusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t length = strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, length, field) == 0) return std::stoul(line.substr(length + 1));
  return 0;
}

void resetPeakResident() {
  FILE* file = fopen("/proc/self/clear_refs", "w");
  if (file) {
    fputs("5", file);
    fclose(file);
  }
}

template <class T>
size_t arrayBytes(const Array<T>& array) {
  return array.capacity() * sizeof(T);
}

template <class Key>
size_t trackBytes(const Track<Key>& track) {
  return arrayBytes(track.keys);
}

// What the loaded scene's arrays hold: the memory a load cannot avoid.
size_t sceneBytes() {
  size_t total = 0;
  for (auto& model : scene.models)
    for (auto& key : model->meshes.keys)
      for (auto& subMesh : key.mesh->subMeshes)
        total += arrayBytes(subMesh.reservedTriples) + arrayBytes(subMesh.skinWeights) +
                 arrayBytes(subMesh.vertices) + arrayBytes(subMesh.indices);
  for (auto& texture : scene.textures) total += arrayBytes(texture->pixels);
  for (auto& camera : scene.cameras) total += trackBytes(camera->keys);
  for (auto& material : scene.materials) {
    for (auto& track : material->mapMatrices) total += trackBytes(track);
    total += trackBytes(material->emission) + trackBytes(material->specular) + trackBytes(material->diffuse) +
             trackBytes(material->ambient) + trackBytes(material->shininess) + trackBytes(material->reservedScalar);
  }
  for (auto& light : scene.lights)
    total += trackBytes(light->quadraticAttenuation) + trackBytes(light->constantAttenuation) +
             trackBytes(light->linearAttenuation) + trackBytes(light->spotDirection) +
             trackBytes(light->spotExponent) + trackBytes(light->spotCutoff) + trackBytes(light->position) +
             trackBytes(light->specular) + trackBytes(light->diffuse);
  for (auto& node : scene.nodes)
    total += trackBytes(node->transform) + arrayBytes(node->children) + arrayBytes(node->materials) +
             arrayBytes(node->reservedList);
  return total;
}

// The floor's inflate: the same file, the same 16 KiB reads, one inflate
// call per buffer into a payload buffer that is already mapped.
double inflateFloor(const TypicalPackage& typical, std::vector<uint8_t>& target) {
  auto start = Clock::now();
  OpenedPackage opened = openPackage(typical.path);
  z_stream inflater{};
  inflateInit(&inflater);
  uint8_t input[0x4000];
  inflater.next_out = target.data();
  inflater.avail_out = uInt(target.size());
  int result = Z_OK;
  while (result == Z_OK) {
    inflater.avail_in = uInt(fread(input, 1, sizeof input, opened.file));
    inflater.next_in = input;
    if (inflater.avail_in == 0) break;
    result = inflate(&inflater, Z_SYNC_FLUSH);
  }
  inflateEnd(&inflater);
  fclose(opened.file);
  return secondsSince(start);
}

// The floor's PNG decoding: libpng through the same decoder, into images
// whose pixels are already mapped from the previous round.
double pngFloor(const TypicalPackage& typical, std::vector<Image>& images) {
  auto start = Clock::now();
  for (size_t i = 0; i < typical.pngs.size(); ++i) {
    MemoryStream stream(typical.pngs[i].data(), typical.pngs[i].size());
    images[i].decodePng(stream);
  }
  return secondsSince(start);
}

void BM_LoadTypicalPackage(benchmark::State& state) {
  const TypicalPackage& typical = typicalPackage(uint32_t(state.range(0)));
  std::vector<uint8_t> payload(typical.payloadSize + 64, 1);
  std::vector<Image> images(typical.pngs.size());
  pngFloor(typical, images);  // maps the images' pixels once

  double loadSeconds = 0, inflateSeconds = 0, pngSeconds = 0, peakOverScene = 0;
  size_t loadedBytes = 0;
  for (auto _ : state) {
    inflateSeconds += inflateFloor(typical, payload);
    pngSeconds += pngFloor(typical, images);

    returnFreedMemory();
    size_t residentBefore = statusKilobytes("VmRSS");
    resetPeakResident();
    auto start = Clock::now();
    OpenedPackage opened = openPackage(typical.path);
    {
      PackageFileStream stream(opened.file, opened.compressedLength);
      loadScene(stream);
      benchmark::DoNotOptimize(readValue<uint32_t>(stream));
    }
    fclose(opened.file);
    double seconds = secondsSince(start);
    loadSeconds += seconds;
    state.SetIterationTime(seconds);
    size_t peak = statusKilobytes("VmHWM");
    loadedBytes = sceneBytes();
    peakOverScene = std::max(peakOverScene, double(peak - residentBefore) * 1024 - double(loadedBytes));
    destroyScene();
  }
  double rounds = double(state.iterations());
  state.counters["load_ms"] = loadSeconds / rounds * 1e3;
  state.counters["floor_ms"] = (inflateSeconds + pngSeconds) / rounds * 1e3;
  state.counters["inflate_ms"] = inflateSeconds / rounds * 1e3;
  state.counters["png_ms"] = pngSeconds / rounds * 1e3;
  state.counters["ratio"] = loadSeconds / (inflateSeconds + pngSeconds);
  state.counters["MB_per_s"] = double(typical.payloadSize) * rounds / loadSeconds / 1e6;
  state.counters["ms_per_MB"] = loadSeconds / rounds * 1e3 / (double(typical.payloadSize) / 1e6);
  state.counters["scene_MiB"] = double(loadedBytes) / (1 << 20);
  size_t pngBytes = 0;
  for (auto& png : typical.pngs) pngBytes += png.size();
  state.counters["png_MiB"] = double(pngBytes) / (1 << 20);
  state.counters["peak_over_scene_MiB"] = peakOverScene / (1 << 20);
}
// 1, 4 and 10 copies of the typical content: load time per MB and the
// memory above the scene's own arrays should not grow with the size.
BENCHMARK(BM_LoadTypicalPackage)
    ->ArgName("copies")
    ->Arg(1)
    ->Arg(4)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The price of one fresh 4 KiB page: map, write one byte per page, unmap.
void BM_FreshPageFault(benchmark::State& state) {
  const size_t size = 32 << 20;
  double seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto* memory = static_cast<uint8_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    for (size_t at = 0; at < size; at += 4096) memory[at] = 1;
    double elapsed = secondsSince(start);
    munmap(memory, size);
    seconds += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.counters["us_per_page"] = seconds / double(state.iterations()) / double(size / 4096) * 1e6;
}
BENCHMARK(BM_FreshPageFault)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
