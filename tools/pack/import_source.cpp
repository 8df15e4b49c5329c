// Reading the source scene with Assimp, and the run of import stages.
#include "platform/console.h"
#include "tools/demo_scene.h"
#include "tools/pack/importer.h"
#include "tools/pack/stage_progress.h"

#include <assimp/ProgressHandler.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

void Import::warn(const std::string& message) {
  warnings.push_back(message);
  std::fprintf(stderr, "warning: %s: %s\n", path.c_str(), message.c_str());
}

void Import::hint(const std::string& message) {
  hints.push_back(message);
  if (!quiet) std::fprintf(stderr, "hint: %s: %s\n", path.c_str(), message.c_str());
}

void Import::progress(const std::string& message) const {
  if (!quiet) std::fprintf(stderr, "%s\n", message.c_str());
}

void Import::detail(const std::string& message) const {
  if (verbose) progress(message);
}

Matrix toRowMatrix(const aiMatrix4x4& m) {
  // Assimp keeps the translation in the fourth column; the package keeps it
  // in the fourth row, so the row-vector matrix is the transpose.
  return {{m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2, m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4}};
}

static SourceFormat formatOf(const std::string& path) {
  std::string extension = textOf(pathOf(path).extension());
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (extension == ".gltf" || extension == ".glb") return SourceFormat::Gltf;
  if (extension == ".dae" || extension == ".zae") return SourceFormat::Collada;
  if (extension == ".fbx") return SourceFormat::Fbx;
  if (extension == ".3ds") return SourceFormat::ThreeDs;
  if (extension == ".ase" || extension == ".ask") return SourceFormat::Ase;
  if (extension == ".lws" || extension == ".mot") return SourceFormat::LightWaveScene;
  if (extension == ".blend") return SourceFormat::Blender;
  if (extension == ".off") return SourceFormat::Off;
  if (extension == ".b3d") return SourceFormat::B3d;
  if (extension == ".md2" || extension == ".md3" || extension == ".mdc" || extension == ".mdl") return SourceFormat::QuakeModel;
  return SourceFormat::Other;
}

namespace {

// The share of a typical import's time each stage takes, in ImportStage's
// order: reading and Assimp's post-processing most of it.
struct StageShare {
  const char* name;
  float share;
};
constexpr StageShare stageShares[] = {{"reading", 0.45f},
                                      {"baking animation", 0.1f},
                                      {"converting materials", 0.2f},
                                      {"building geometry", 0.2f},
                                      {"placing cameras and lights", 0.05f}};

void tellProgress(Import& import, ImportStage stage, double share) {
  if (!import.onProgress) return;
  const size_t index = size_t(stage), last = std::size(stageShares) - 1;
  float before = 0;
  for (size_t s = 0; s < index; ++s) before += stageShares[s].share;
  float done = index == last && share >= 1 ? 1.0f
                                           : before + stageShares[index].share * float(std::clamp(share, 0.0, 1.0));
  done = std::min(std::max(done, import.progressTold), 1.0f);
  // A stage's first step and the end are always told; else a hundredth at
  // least, so that a window is not flooded by a stage of many small steps.
  bool newStage = int(index) != import.stageTold, finished = done >= 1 && import.progressTold < 1;
  if (!newStage && !finished && done < import.progressTold + 0.01f) return;
  import.stageTold = int(index);
  import.progressTold = done;
  import.onProgress(stageShares[index].name, done);
}

// Assimp's own account of its reading and post-processing, which is most of
// the time a big scene takes.
struct ReadProgress : Assimp::ProgressHandler {
  explicit ReadProgress(Import& import) : progress(startStage(import, ImportStage::Reading)) {}
  bool Update(float share) override {
    if (share >= 0) showProgress(progress, uint64_t(std::min(share, 1.0f) * 100), 100);
    return true;
  }
  StageProgress progress;
};

}  // namespace

const char* stageName(ImportStage stage) { return stageShares[size_t(stage)].name; }

StageProgress startStage(Import& import, ImportStage stage) {
  StageProgress progress = startStage(stageName(stage), import.quiet);
  progress.observe = [&import, stage](double share) { tellProgress(import, stage, share); };
  tellProgress(import, stage, 0);
  return progress;
}

void openSource(Import& import, const std::string& path, bool quiet) {
  import.path = path;
  import.quiet = quiet;
  import.directory = textOf(pathOf(path).parent_path());
  import.format = formatOf(path);

  std::error_code error;
  if (!std::filesystem::is_regular_file(pathOf(path), error))
    throw ImportError(path + ": no such file");
  openSceneFiles(import.files, path);
  import.importer.SetIOHandler(new SceneIOSystem(import));  // the importer owns it

  import.progress("reading " + path);
  auto* reading = new ReadProgress(import);
  import.importer.SetProgressHandler(reading);  // the importer owns it
  // Points and lines are kept apart from triangles (SortByPType) so the
  // geometry stage can report and skip them; the player draws triangles only.
  // Collapsed triangles are not Assimp's to drop: its test for them also
  // drops every triangle under a fixed area, which is a whole small model,
  // and it does not say how many went. The geometry stage drops only those
  // without three distinct corners, and counts them.
  // Identical vertices are joined after the read by joinIdenticalVertices,
  // where Assimp's step would come last anyway, in a fraction of its memory.
  unsigned flags = aiProcess_Triangulate | aiProcess_GenSmoothNormals | aiProcess_SortByPType | aiProcess_ValidateDataStructure | aiProcess_GenUVCoords |
                   aiProcess_TransformUVCoords | aiProcess_FindInvalidData;
  if (import.format == SourceFormat::B3d) {
    // The B3D reader's keys past the duration would fail the validation, so
    // that step waits until they are mended.
    import.source = import.importer.ReadFile(path, 0);
    if (import.source) {
      extendDurationsToLastKey(const_cast<aiScene*>(import.source));
      import.source = import.importer.ApplyPostProcessing(flags);
    }
  } else {
    import.source = import.importer.ReadFile(path, flags);
  }
  endStage(reading->progress);
  if (!import.source)
    throw ImportError(path + ": cannot be read: " + import.importer.GetErrorString());
  if ((import.source->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !import.source->mRootNode)
    throw ImportError(path + ": holds no geometry to draw (Assimp reads it as an incomplete scene)");
  // The importer owns the scene and hands it out read-only; mending it in
  // place spares the stages a second copy of every mesh.
  joinIdenticalVertices(const_cast<aiScene*>(import.source));
  rebuildInvertedNormals(import, const_cast<aiScene*>(import.source));
  warnUnreadAnimation(import);
  checkSceneReferences(import);
}

aiMatrix4x4 upAxisConversion(const std::string& axis) {
  aiMatrix4x4 up;
  const float quarter = float(M_PI / 2);
  if (axis == "z") aiMatrix4x4::RotationX(-quarter, up);
  else if (axis == "-z") aiMatrix4x4::RotationX(quarter, up);
  else if (axis == "x") aiMatrix4x4::RotationZ(quarter, up);
  else if (axis == "-x") aiMatrix4x4::RotationZ(-quarter, up);
  else if (axis == "-y") aiMatrix4x4::RotationX(2 * quarter, up);
  return up;
}

aiMatrix4x4 axisConversion(const std::string& axis, const PackOptions& options) {
  aiMatrix4x4 up = upAxisConversion(axis);
  if (options.mode != 2) return up;
  aiMatrix4x4 standOnZ;
  aiMatrix4x4::RotationX(float(M_PI / 2), standOnZ);
  return standOnZ * up;
}

void importScene(Import& import, const PackOptions& options) {
  if (options.demo) return importDemo(import, options);
  import.verbose = options.verbose;
  import.files.allowOutside = options.allowOutside;
  openSource(import, options.scenePath, options.quiet);
  UpDecision up = decideUpAxis(import, options);
  import.up = up.axis;
  import.axisConversion = axisConversion(up.axis, options);
  import.progress(std::string("up: ") + upAxisName(up.axis) + " (" + up.reason + ")" +
                  (up.uncertain ? "; --up sets another" : ""));
  importNodes(import, options);
  importMaterials(import);
  importGeometry(import);
  StageProgress lights = startStage(import, ImportStage::CamerasLights);
  importCamerasLights(import, options);
  endStage(lights);
}
