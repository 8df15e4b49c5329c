// The studio's model: its choices become a pack command line that parses
// back to the same choices and packs the same bytes, a drag and a scroll
// land in the orbit options, and the shown line survives a shell.
#include "studio/studio_model.h"
#include "tests/support/box_mesh.h"
#include "tools/demo_scene.h"
#include "tests/support/files.h"
#include "tests/support/gltf_scene.h"
#include "tests/support/process_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

// Two boxes, a file camera and two animations that move different nodes.
fs::path writeScene(const fs::path& folder, const std::string& name) {
  GltfWriter scene;
  int still = scene.node({{"mesh", scene.mesh(boxTriangles(1, 1, 1))}});
  int moving = scene.node({{"mesh", scene.mesh(boxTriangles(0.5f, 0.5f, 0.5f, 3))}});
  scene.doc["cameras"] = {{{"type", "perspective"}, {"perspective", {{"yfov", 0.8}, {"znear", 0.1}}}}};
  scene.node({{"camera", 0}, {"translation", {1, 1, 12}}});
  scene.animation("lift", {{moving, "translation", {0, 1, 2}, {3, 0, 0, 3, 1, 0, 3, 0, 0}}});
  scene.animation("slide", {{still, "translation", {0, 2}, {0, 0, 0, 0, 0, 1}}});
  return scene.write(folder, name);
}

std::vector<uint8_t> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every choice the studio maps, compared one by one so that a failure names it.
void expectSameChoices(const PackOptions& a, const PackOptions& b) {
  EXPECT_EQ(a.demo, b.demo);
  EXPECT_EQ(a.scenePath, b.scenePath);
  EXPECT_EQ(a.outputPath, b.outputPath);
  EXPECT_EQ(a.playerPath, b.playerPath);
  EXPECT_EQ(a.windows, b.windows);
  EXPECT_EQ(a.packageOnly, b.packageOnly);
  EXPECT_EQ(a.mode, b.mode);
  EXPECT_EQ(a.fps, b.fps);
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(a.playback, b.playback);
  EXPECT_EQ(a.animation, b.animation);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.log, b.log);
  EXPECT_EQ(a.camera, b.camera);
  EXPECT_EQ(a.background, b.background);
  EXPECT_EQ(a.ambient, b.ambient);
  EXPECT_EQ(a.still, b.still);
  EXPECT_EQ(a.orbitStart, b.orbitStart);
  EXPECT_EQ(a.orbitHeight, b.orbitHeight);
  EXPECT_EQ(a.orbitDistance, b.orbitDistance);
  EXPECT_EQ(a.up, b.up);
  if (a.mode == 0) {
    EXPECT_EQ(a.dynamics.objects, b.dynamics.objects);
    EXPECT_EQ(a.dynamics.speed, b.dynamics.speed);
    EXPECT_EQ(a.dynamics.size, b.dynamics.size);
    EXPECT_EQ(a.dynamics.type, b.dynamics.type);
  }
  if (a.mode == 2) {
    EXPECT_EQ(a.logo.rotation, b.logo.rotation);
    EXPECT_EQ(a.logo.speed, b.logo.speed);
    EXPECT_EQ(a.logo.size, b.logo.size);
  }
}

// The model's options packed as they stand, not through the line, and the
// line run by the tool's subcommand into a file of its own: the same bytes.
void expectTheLineWritesTheSameBytes(const PackOptions& options, const fs::path& folder) {
  Import direct;
  packScene(options, direct);
  std::vector<std::string> args = packArguments(options);
  std::string fromLine = (folder / "from-line.pkg").string();
  *(std::find(args.begin(), args.end(), "-o") + 1) = fromLine;
  args.push_back("--quiet");
  ASSERT_EQ(options.demo ? demoCommand(args) : packCommand(args), 0);
  std::vector<uint8_t> fromModel = bytesOf(options.outputPath);
  ASSERT_FALSE(fromModel.empty());
  EXPECT_TRUE(fromModel == bytesOf(fromLine)) << packCommandLine(options);
}

TEST(StudioModel, ChoicesMakeACommandLineThatPacksTheSameBytes) {
  fs::path folder = freshFolder("studio-model");
  fs::path scene = writeScene(folder, "two boxes");
  struct Case {
    const char* name;
    std::function<void(StudioModel&)> choose;
  };
  const Case cases[] = {
      {"the packer's defaults", [](StudioModel&) {}},
      {"a drag, a scroll and a turned up axis",
       [](StudioModel& m) {
         orbitBy(m, 47.3f, -42.1f);
         zoomBy(m, 1.0f / 1.1f);
         zoomBy(m, 1.0f / 1.1f);
         m.options.up = "z";
       }},
      {"colours, timing and a still camera",
       [](StudioModel& m) {
         m.options.background = {0.1f, 0.2f, 0.3f};
         m.options.ambient = {0.7f, 0.65f, 1};
         m.options.fps = 24;
         m.options.frames = 90;
         m.options.playback = 0;
         m.options.still = true;
         m.options.camera = "auto";
       }},
      {"the file's camera by number, one animation by name, logging",
       [](StudioModel& m) {
         m.options.camera = "0";
         m.options.animation = "slide";
         m.options.log = true;
       }},
      {"the logo mode under a name that needs quoting",
       [](StudioModel& m) {
         m.options.mode = 2;
         m.options.logo = {0.25f, 0.8f, 0.3f};
         m.options.name = "Bob's \"logo\" $HOME";
       }},
      {"the dynamics mode, sequence",
       [](StudioModel& m) {
         m.options.mode = 0;
         m.options.dynamics = {0.9f, 0.5f, 0.3f, 0};
         m.options.animation = "sequence";
         m.options.playback = 2;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StudioModel model = modelForScene(scene.string());
    model.options.packageOnly = true;
    model.options.quiet = true;
    model.options.outputPath = (folder / "from-model.pkg").string();
    c.choose(model);
    std::vector<std::string> args = packArguments(model.options);

    PackOptions parsed = parsePackOptions(args);
    expectSameChoices(model.options, parsed);

    expectTheLineWritesTheSameBytes(model.options, folder);
  }
}

TEST(StudioModel, DemoChoicesMakeADemoCommandLineThatWritesTheSameBytes) {
  fs::path folder = freshFolder("studio-demo");
  struct Case {
    const char* name;
    std::function<void(StudioModel&)> choose;
  };
  const Case cases[] = {
      {"the demo's defaults", [](StudioModel&) {}},
      {"a drag and a scroll: the automatic camera",
       [](StudioModel& m) {
         orbitBy(m, -63.5f, 12.25f);
         zoomBy(m, 1.1f);
       }},
      {"one of the demo's cameras by name, colours, timing, logging",
       [](StudioModel& m) {
         m.options.camera = "Tentacle";
         m.options.background = {0.3f, 0.1f, 0.05f};
         m.options.ambient = {0.5f, 0.5f, 0.6f};
         m.options.fps = 24;
         m.options.playback = 0;
         m.options.log = true;
         m.options.name = "Bob's demo";
       }},
      {"the logo mode", [](StudioModel& m) {
         m.options.mode = 2;
         m.options.logo = {0.7f, 0.2f, 0.9f};
       }},
      {"the dynamics mode, still", [](StudioModel& m) {
         m.options.mode = 0;
         m.options.dynamics = {0.2f, 0.9f, 0.4f, 0};
         m.options.still = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StudioModel model = modelForDemo(folder.string());
    EXPECT_EQ(model.options.outputPath, (folder / "tessaloom-demo").string());
    model.options.packageOnly = true;
    model.options.quiet = true;
    model.options.outputPath = (folder / "from-model.pkg").string();
    // What the window knows after showing the demo: a drag turns on from its view.
    Import shown;
    importPreview(model.options, shown);
    model.imported = factsOf(shown, model.options);
    EXPECT_EQ(model.imported.fileCameras, 3u);
    c.choose(model);
    std::vector<std::string> args = packArguments(model.options);
    ASSERT_EQ(args[0], "-o");  // no scene file
    EXPECT_EQ(packCommandLine(model.options).rfind("tessaloom-pack demo -o ", 0), 0u);
    expectSameChoices(model.options, parseDemoOptions(args));
    expectTheLineWritesTheSameBytes(model.options, folder);
  }
  // Choices a scene file takes and the demo does not never reach its line,
  // which would then fail: the demo is built upright, in one loop.
  StudioModel model = modelForDemo(folder.string());
  std::vector<std::string> plain = packArguments(model.options);
  model.options.up = "z";
  model.options.animation = "0";
  model.options.frames = 90;
  EXPECT_EQ(packArguments(model.options), plain);
}

TEST(StudioModel, AnImportTellsTheChoosersAndWhereTheOrbitStarts) {
  fs::path scene = writeScene(freshFolder("studio-facts"), "boxes");
  PackOptions options = modelForScene(scene.string()).options;
  options.camera = "auto";
  Import chosen;
  ASSERT_FALSE(importPreview(options, chosen).empty());
  ImportedFacts facts = factsOf(chosen, options);
  EXPECT_EQ(facts.fileCameras, 1u);
  ASSERT_EQ(facts.cameras.size(), 2u);  // the file's, then the automatic one
  EXPECT_EQ(facts.animations, (std::vector<std::string>{"lift", "slide"}));
  // The start read back, given as --orbit-start, is the packer's own choice:
  // a drag turns on from where the view stood.
  options.orbitStart = facts.orbitStart;
  Import given;
  importPreview(options, given);
  EXPECT_EQ(facts.up, "y");
  // Each key's side, the first where the orbit starts.
  std::vector<float> sides = factsOf(given, options).viewFrom;
  ASSERT_EQ(sides.size(), size_t(facts.frames));
  EXPECT_NEAR(std::remainder(sides[0] - facts.orbitStart, 360.0f), 0, 0.01);
  const CameraKey& a = chosen.scene.cameras.back()->keys.keys[0];
  const CameraKey& b = given.scene.cameras.back()->keys.keys[0];
  for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(a.position[axis], b.position[axis], 1e-3) << axis;
}

// What a user copies out of the window must reach pack as the same words.
TEST(StudioModel, TheShownCommandLineSurvivesAShell) {
  StudioModel model = modelForScene("/tmp/it's a \"scene\" $(x) `y`.gltf");
  model.options.name = "a\\b; c";
  model.options.background = {0.5f, 0.25f, 1};
  std::vector<std::string> args = packArguments(model.options);
  std::string line = packCommandLine(model.options);
  ASSERT_EQ(line.rfind("tessaloom-pack pack ", 0), 0u);
  std::string script = "for a in \"$@\"; do printf \"%s\\n\" \"$a\"; done";
  std::string command = "sh -c '" + script + "' sh " + line.substr(20);
  std::string out = commandOutput(command);
  std::string expected;
  for (const std::string& a : args) expected += a + "\n";
  EXPECT_EQ(out, expected) << line;
}

TEST(StudioModel, DragAndScrollStayWithinWhatPackTakes) {
  StudioModel model = modelForScene("scene.glb");
  model.imported.orbitStart = 170;
  model.imported.cameras = {"Orbit"};
  orbitBy(model, 20, 100);
  EXPECT_FLOAT_EQ(*model.options.orbitStart, -170);  // about the vertical, wrapped
  EXPECT_EQ(model.options.orbitHeight, 89);
  EXPECT_TRUE(model.options.camera.empty());  // the only camera is the automatic one
  for (int i = 0; i < 100; ++i) zoomBy(model, 0.5f);
  EXPECT_FLOAT_EQ(model.options.orbitDistance, 0.1f);
  EXPECT_NO_THROW(parsePackOptions(packArguments(model.options)));
  model.imported.cameras = {"Camera", "Orbit"};
  orbitBy(model, 1, 0);
  EXPECT_EQ(model.options.camera, "auto");  // a drag leaves the file's camera
  resetView(model);
  EXPECT_EQ(packArguments(model.options), (std::vector<std::string>{"scene.glb", "-o", "scene"}));
  EXPECT_TRUE(model.unsaved);
}

// The turns as the viewer sees them: a tip forward brings the scene's back
// to the top, a tip back its front, an anticlockwise roll (left) its
// right-hand side, a clockwise one its left-hand side.
TEST(StudioModel, UpTurnsAsTheViewShowsThem) {
  struct Case {
    const char* up;
    float viewFrom;
    const char* forward;
    const char* back;
    const char* left;
    const char* right;
  };
  const Case cases[] = {
      {"y", 0, "-z", "z", "x", "-x"},  // seen from +z, +x to the right
      {"y", 90, "-x", "x", "-z", "z"},  // seen from +x, -z to the right
      {"y", 180, "z", "-z", "-x", "x"},
      {"y", -90, "x", "-x", "z", "-z"},
      {"y", 44, "-z", "z", "x", "-x"},  // the nearest quarter
      {"y", 316, "-z", "z", "x", "-x"},
      {"y", 44.99999f, "-z", "z", "x", "-x"},  // halfway, as the packer's views read back: the lower
      {"y", 45.00001f, "-z", "z", "x", "-x"},
      {"y", 45.02f, "-x", "x", "-z", "z"},
      {"z", 0, "y", "-y", "x", "-x"},  // z up: the file's +y faces away
      {"-x", 0, "-z", "z", "y", "-y"},  // -x up: the file's +y lies to the right
      {"-y", 0, "z", "-z", "x", "-x"},  // upside down: the file's +z faces away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.up) + " from " + std::to_string(c.viewFrom));
    auto turned = [&](UpTurn turn) {
      float viewFrom = c.viewFrom;
      return turnedUp(c.up, turn, viewFrom);
    };
    EXPECT_EQ(turned(UpTurn::Forward), c.forward);
    EXPECT_EQ(turned(UpTurn::Back), c.back);
    EXPECT_EQ(turned(UpTurn::Left), c.left);
    EXPECT_EQ(turned(UpTurn::Right), c.right);
  }
  // The packer stands a scene on -z with its +y towards +z: the scene tipped
  // forward from -x up keeps its +y to the right of a view from -90.
  float viewFrom = 10;
  EXPECT_EQ(turnedUp("-x", UpTurn::Forward, viewFrom), "-z");
  EXPECT_FLOAT_EQ(viewFrom, -80);  // the view's own offset from the quarter stays

  // From every axis and side: each turn is undone by its opposite, view and
  // all, the four reach the four axes across, and the opposite axis is two
  // turns the same way.
  const std::string axes[] = {"x", "y", "z", "-x", "-y", "-z"};
  auto opposite = [](const std::string& axis) { return axis[0] == '-' ? axis.substr(1) : "-" + axis; };
  const std::pair<UpTurn, UpTurn> undone[] = {{UpTurn::Forward, UpTurn::Back}, {UpTurn::Back, UpTurn::Forward},
                                              {UpTurn::Left, UpTurn::Right}, {UpTurn::Right, UpTurn::Left}};
  for (const std::string& up : axes)
    for (float from : {0.0f, 90.0f, 180.0f, -90.0f}) {
      SCOPED_TRACE(up + " from " + std::to_string(from));
      std::set<std::string> reached;
      for (auto [turn, undo] : undone) {
        float view = from;
        std::string next = turnedUp(up, turn, view);
        EXPECT_NE(next.back(), up.back()) << "a turn keeps the axis";
        reached.insert(next);
        EXPECT_EQ(turnedUp(next, undo, view), up);
        EXPECT_NEAR(std::remainder(view - from, 360.0f), 0, 1e-3);
        view = from;
        EXPECT_EQ(turnedUp(turnedUp(up, turn, view), turn, view), opposite(up));
      }
      EXPECT_EQ(reached.size(), 4u);
    }

  // The model turns from the axis the import decided until one is chosen,
  // as the view stands at the time shown (the orbit has gone on from its
  // start); the turn lands in --up, and the automatic camera's whole orbit
  // goes round with the view.
  StudioModel model = modelForScene("scene.glb");
  model.imported.up = "-x";
  model.imported.viewFrom = {-80, 10, 100};  // the orbit's sides at ticks 0, 1, 2
  model.imported.cameras = {"Camera", "Orbit"};
  turnUp(model, UpTurn::Forward, 1);
  EXPECT_EQ(model.options.up, "-z");
  EXPECT_FLOAT_EQ(*model.options.orbitStart, -170);
  EXPECT_EQ(model.imported.viewFrom, (std::vector<float>{-170, -80, 10}));
  EXPECT_EQ(model.options.camera, "auto");
  EXPECT_TRUE(model.unsaved);
  turnUp(model, UpTurn::Back, 1);
  EXPECT_EQ(model.options.up, "-x");
  EXPECT_FLOAT_EQ(*model.options.orbitStart, -80);
  PackOptions parsed = parsePackOptions(packArguments(model.options));
  EXPECT_EQ(parsed.up, "-x");
  EXPECT_EQ(parsed.orbitStart, -80);
  turnUp(model, UpTurn::Left, 99);  // past the last key: the last
  EXPECT_EQ(model.options.up, "-z");  // seen from 100, about +x: the file's -z lies to the right
}

TEST(StudioModel, SaverPathsForEachSystem) {
  EXPECT_EQ(saverPathFor("/a/boxes", true), "/a/boxes.scr");
  EXPECT_EQ(saverPathFor("/a/boxes.scr", false), "/a/boxes");
  EXPECT_EQ(saverPathFor("/a/my.saver", false), "/a/my.saver");
}

}  // namespace
