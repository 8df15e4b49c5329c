// Progress within pack's stages: silent for a short stage off a terminal,
// so logs and tests keep their lines; lines once a stage runs long; one
// line rewritten in place, then cleared, on a terminal. And an import's
// progress as a window's bar takes it: rising, through every stage, to 1.
#include "tools/pack/stage_progress.h"
#include "tests/support/box_mesh.h"
#include "tests/support/gltf_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string shown(StageProgress& progress, void (*steps)(StageProgress&)) {
  FILE* file = std::tmpfile();
  progress.out = file;
  steps(progress);
  std::string text(size_t(std::ftell(file)), '\0');
  std::rewind(file);
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

void halfThenAll(StageProgress& progress) {
  showProgress(progress, 50, 100, "faces");
  showProgress(progress, 100, 100, "faces");
  endStage(progress);
}

TEST(StageProgress, ShownOnlyWhenLongOrOnATerminal) {
  StageProgress brief = startStage("building geometry", false);
  brief.terminal = false;
  EXPECT_EQ(shown(brief, halfThenAll), "") << "a short stage adds no lines";

  StageProgress quiet = startStage("reading", true);
  quiet.terminal = true;
  quiet.terminalAfter = 0;
  EXPECT_EQ(shown(quiet, halfThenAll), "");

  StageProgress slow = startStage("building geometry", false);
  slow.terminal = false;
  slow.firstAfter = slow.every = 0;
  EXPECT_EQ(shown(slow, halfThenAll),
            "building geometry: 50% (50 of 100 faces)\nbuilding geometry: 100% (100 of 100 faces)\n");

  StageProgress terminal = startStage("compressing", false);
  terminal.terminal = true;
  terminal.terminalAfter = 0;
  terminal.terminalEvery = 1e9;
  EXPECT_EQ(shown(terminal, halfThenAll), "\rcompressing: 50% (50 of 100 faces)\033[K\r\033[K")
      << "rewritten no more often than asked, cleared at the end";
}

// Many nodes, so that the geometry stage has many small steps, and one
// that moves, so that the animation is baked.
TEST(ImportProgress, RisesThroughEveryStageToOneWithoutFloodingTheBar) {
  GltfWriter scene;
  int mesh = scene.mesh(boxTriangles(0.2f, 0.2f, 0.2f));
  for (int n = 0; n < 400; ++n) scene.node({{"mesh", mesh}, {"translation", {n % 20, n / 20, 0}}});
  scene.animation("lift", {{0, "translation", {0, 1}, {0, 0, 0, 0, 1, 0}}});
  std::filesystem::path path = scene.write(folderFor("progress"), "many");

  struct Step {
    std::string stage;
    float done;
  };
  std::vector<Step> steps;
  Import import;
  import.onProgress = [&](const char* stage, float done) { steps.push_back({stage, done}); };
  PackOptions options;
  options.scenePath = path.string();
  options.quiet = true;
  importScene(import, options);

  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().stage, "reading");
  EXPECT_EQ(steps.back().done, 1.0f);
  std::vector<std::string> stages;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].stage + " at step " + std::to_string(i));
    EXPECT_GE(steps[i].done, 0);
    EXPECT_LE(steps[i].done, 1);
    if (i > 0) {
      EXPECT_GE(steps[i].done, steps[i - 1].done) << "the bar went back";
    }
    if (i + 1 < steps.size()) {
      EXPECT_LT(steps[i].done, 1) << "1 before the end";
    }
    if (stages.empty() || stages.back() != steps[i].stage) stages.push_back(steps[i].stage);
  }
  std::vector<std::string> inOrder;
  for (ImportStage stage : {ImportStage::Reading, ImportStage::Baking, ImportStage::Materials, ImportStage::Geometry,
                            ImportStage::CamerasLights})
    inOrder.push_back(stageName(stage));
  EXPECT_EQ(stages, inOrder) << "each stage once, in the order they run";
  // A hundredth at least per step, besides each stage's start and the end.
  EXPECT_LE(steps.size(), 100 + inOrder.size() + 1) << "400 nodes, one step each";
  EXPECT_GT(steps.size(), 10u) << "the stages tell their steps";
}

}  // namespace
