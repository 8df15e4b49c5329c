// Packing a real scene of about 100k triangles against a floor measured in
// the same run: Assimp reading the same file with the same post-processing,
// which no packer built on it can skip. Reports the pack time, its ratio to
// the floor, and the sizes of the package and of the saver it makes.
//
// The scene is head.stl of Debian's occt-misc (117,694 triangles; install
// it with `apt-get install occt-misc`), or PACK_BENCH_SCENE.
#include "tools/pack/importer.h"

#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string scenePath() {
  const char* chosen = std::getenv("PACK_BENCH_SCENE");
  return chosen ? chosen : "/usr/share/opencascade/data/stl/head.stl";
}

double floorSeconds = 0;

// The floor: the file read and post-processed the way openSource does it.
void assimpRead(benchmark::State& state) {
  std::string path = scenePath();
  if (!std::filesystem::exists(path)) {
    state.SkipWithError((path + " is missing (apt-get install occt-misc)").c_str());
    return;
  }
  double total = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    // Joining identical vertices is the packer's own work, not Assimp's.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(
        path, aiProcess_Triangulate | aiProcess_GenSmoothNormals | aiProcess_SortByPType |
                  aiProcess_ValidateDataStructure | aiProcess_GenUVCoords | aiProcess_TransformUVCoords |
                  aiProcess_FindInvalidData);
    benchmark::DoNotOptimize(scene);
    total += std::chrono::duration<double>(Clock::now() - start).count();
  }
  floorSeconds = total / state.iterations();
}

void packSaver(benchmark::State& state) {
  std::string path = scenePath();
  if (!std::filesystem::exists(path)) {
    state.SkipWithError((path + " is missing (apt-get install occt-misc)").c_str());
    return;
  }
  std::string player = std::string(TESSALOOM_BINARY_DIR) + "/shell/tessaloom";
  PackOptions options;
  options.scenePath = path;
  options.outputPath = "/tmp/tessaloom-pack-bench-" + std::to_string(getpid());
  options.quiet = true;
  options.packageOnly = !std::filesystem::exists(player);
  options.playerPath = player;
  double total = 0;
  size_t triangles = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    Import import;
    packScene(options, import);
    total += std::chrono::duration<double>(Clock::now() - start).count();
    triangles = 0;
    for (const auto& model : import.scene.models)
      for (const SubMesh& sub : model->meshes.keys[0].mesh->subMeshes) triangles += sub.indices.size() / 3;
  }
  double seconds = total / state.iterations();
  uintmax_t saver = std::filesystem::file_size(options.outputPath);
  uintmax_t playerBytes = options.packageOnly ? 0 : std::filesystem::file_size(player);
  state.counters["triangles"] = double(triangles);
  state.counters["package_MB"] = double(saver - playerBytes) / 1e6;
  state.counters["saver_MB"] = options.packageOnly ? 0 : double(saver) / 1e6;
  state.counters["source_MB"] = double(std::filesystem::file_size(path)) / 1e6;
  if (floorSeconds > 0) state.counters["ratio_to_assimp_read"] = seconds / floorSeconds;
  std::filesystem::remove(options.outputPath);
}

BENCHMARK(assimpRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(packSaver)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
