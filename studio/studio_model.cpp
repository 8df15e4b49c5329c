#include "studio/studio_model.h"

#include "modes/scene_mode.h"
#include "tools/demo_scene.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

namespace {

constexpr float pi = 3.14159265358979f;

// The shortest text that reads back as the same float, so that a command
// line made from the model parses to the very options it came from.
std::string number(float value) {
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string colour(const std::array<float, 3>& rgb) {
  return number(rgb[0]) + "," + number(rgb[1]) + "," + number(rgb[2]);
}

std::string quoted(const std::string& argument) {
  bool plain = !argument.empty() && argument.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789_-+=.,/:@%") == std::string::npos;
  if (plain) return argument;
  std::string out = "'";
  for (char c : argument) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

const char* shapeLabel(MonitorShape shape) {
  switch (shape) {
    case MonitorShape::Wide16x9: return "16:9";
    case MonitorShape::Wide16x10: return "16:10";
    case MonitorShape::Standard4x3: return "4:3";
    case MonitorShape::Ultra21x9: return "21:9";
  }
  return "16:9";
}

double shapeAspect(MonitorShape shape) {
  switch (shape) {
    case MonitorShape::Wide16x9: return 16.0 / 9.0;
    case MonitorShape::Wide16x10: return 16.0 / 10.0;
    case MonitorShape::Standard4x3: return 4.0 / 3.0;
    case MonitorShape::Ultra21x9: return 21.0 / 9.0;
  }
  return 16.0 / 9.0;
}

StudioModel modelForScene(const std::string& scenePath) {
  StudioModel model;
  model.options.scenePath = scenePath;
  std::filesystem::path path(scenePath);
  model.options.name = path.stem().string();
  if (model.options.name.empty()) model.options.name = "MyScreenSaver";
  model.options.outputPath = (path.parent_path() / model.options.name).string();
  return model;
}

StudioModel modelForDemo(const std::string& folder) {
  StudioModel model;
  model.options.demo = true;
  model.options.name = demoSaverRecord().saverName;
  model.options.outputPath = (std::filesystem::path(folder) / "tessaloom-demo").string();
  return model;
}

std::string sourceName(const PackOptions& options) { return options.demo ? "the demo" : options.scenePath; }

std::array<float, 3> backgroundOf(const PackOptions& options) {
  return options.background.value_or(options.demo ? demoBackground(0) : std::array<float, 3>{0, 0, 0});
}

std::array<float, 3> ambientOf(const PackOptions& options) {
  return options.ambient.value_or(options.demo ? demoAmbient : std::array<float, 3>{0.2f, 0.2f, 0.2f});
}

const char* packSubcommand(const PackOptions& options) { return options.demo ? "demo" : "pack"; }

std::string saverPathFor(const std::string& current, bool windows) {
  std::filesystem::path path(current);
  if (windows) path.replace_extension(".scr");
  else if (path.extension() == ".scr") path.replace_extension();
  return path.string();
}

std::vector<std::string> packArguments(const PackOptions& options) {
  const PackOptions defaults;
  std::vector<std::string> args = {"-o", options.outputPath};
  if (!options.demo) args.insert(args.begin(), options.scenePath);
  std::string defaultName = options.demo ? demoSaverRecord().saverName : std::filesystem::path(options.scenePath).stem().string();
  auto add = [&](const char* option, const std::string& value) {
    args.push_back(option);
    args.push_back(value);
  };
  if (!options.playerPath.empty()) add("--player", options.playerPath);
  if (options.windows) args.push_back("--windows");
  if (options.packageOnly) args.push_back("--package-only");
  if (options.mode != defaults.mode) add("--mode", options.mode == 0 ? "dynamics" : "logo");
  if (options.fps != defaults.fps) add("--fps", std::to_string(options.fps));
  if (options.frames != defaults.frames && !options.demo) add("--frames", std::to_string(options.frames));
  if (options.playback != defaults.playback) add("--playback", options.playback == 0 ? "pingpong" : "first");
  if (!options.animation.empty() && options.animation != "all" && !options.demo) add("--animation", options.animation);
  if (!options.name.empty() && options.name != defaultName) add("--name", options.name);
  if (options.log) args.push_back("--log");
  if (!options.camera.empty()) add("--camera", options.camera);
  if (options.background) add("--background", colour(*options.background));
  if (options.ambient) add("--ambient", colour(*options.ambient));
  if (options.still) args.push_back("--still");
  if (options.orbitStart) add("--orbit-start", number(*options.orbitStart));
  if (options.orbitHeight != defaults.orbitHeight) add("--orbit-height", number(options.orbitHeight));
  if (options.orbitDistance != defaults.orbitDistance) add("--orbit-distance", number(options.orbitDistance));
  if (!options.up.empty() && !options.demo) add("--up", options.up);
  if (options.mode == 0) {
    const DynamicsModeData& d = options.dynamics;
    if (d.objects != defaults.dynamics.objects) add("--objects", number(d.objects));
    if (d.speed != defaults.dynamics.speed) add("--speed", number(d.speed));
    if (d.size != defaults.dynamics.size) add("--size", number(d.size));
    if (d.type != defaults.dynamics.type) add("--type", d.type == 0 ? "bouncing" : "tumbling");
  } else if (options.mode == 2) {
    const LogoModeData& l = options.logo;
    if (l.rotation != defaults.logo.rotation) add("--rotation", number(l.rotation));
    if (l.speed != defaults.logo.speed) add("--speed", number(l.speed));
    if (l.size != defaults.logo.size) add("--size", number(l.size));
  }
  return args;
}

std::string packCommandLine(const PackOptions& options) {
  std::string line = std::string("tessaloom-pack ") + packSubcommand(options);
  for (const std::string& argument : packArguments(options)) line += " " + quoted(argument);
  return line;
}

std::string installCommandLine(const std::string& saverPath) {
  return "tessaloom-pack install " + quoted(saverPath);
}

void orbitBy(StudioModel& model, float startDegrees, float heightDegrees) {
  PackOptions& options = model.options;
  float start = options.orbitStart.value_or(model.imported.orbitStart) + startDegrees;
  options.orbitStart = std::remainder(start, 360.0f);
  options.orbitHeight = std::clamp(options.orbitHeight + heightDegrees, -89.0f, 89.0f);
  if (!options.camera.empty() || model.imported.cameras.size() > 1) options.camera = "auto";
  model.unsaved = true;
}

void zoomBy(StudioModel& model, float factor) {
  model.options.orbitDistance = std::clamp(model.options.orbitDistance * factor, 0.1f, 100.0f);
  model.unsaved = true;
}

void resetView(StudioModel& model) {
  const PackOptions defaults;
  model.options.orbitStart.reset();
  model.options.orbitHeight = defaults.orbitHeight;
  model.options.orbitDistance = defaults.orbitDistance;
  model.options.camera.clear();
  model.options.up.clear();
  model.unsaved = true;
}

std::string turnedUp(const std::string& up, UpTurn turn, float& viewFrom) {
  // The view's line of sight towards the viewer and its right-hand side, in
  // the world as the conversion stands it up (+y up, 0 degrees from +z).
  static const float towards[4][3] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
  static const float right[4][3] = {{1, 0, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 0, 1}};
  // Within a hundredth of a degree of halfway counts as halfway: the side
  // read back off a camera's direction is the packer's 45 as 44.99999 or
  // 45.00001, and two turns in a row must agree on it.
  int quarter = int(std::floor((std::remainder(viewFrom, 360.0f) + 45 - 0.01f) / 90)) & 3;
  bool tip = turn == UpTurn::Forward || turn == UpTurn::Back;
  const float* about = tip ? right[quarter] : towards[quarter];
  aiMatrix4x4 turning;
  aiMatrix4x4::Rotation(turn == UpTurn::Forward || turn == UpTurn::Left ? pi / 2 : -pi / 2,
                        aiVector3D(about[0], about[1], about[2]), turning);
  // What the turn brings to the top (the back for a tip forward, the
  // right-hand side for an anticlockwise roll), back through the conversion
  // (a rotation: its inverse is its transpose) to the source's axis there.
  aiMatrix4x4 untwist = turning;
  untwist.Transpose();
  aiMatrix4x4 back = upAxisConversion(up);
  back.Transpose();
  aiVector3D source = back * (untwist * aiVector3D(0, 1, 0));
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (std::fabs(source[a]) > std::fabs(source[axis])) axis = a;
  std::string turned = std::string(source[axis] < 0 ? "-" : "") + "xyz"[axis];
  // The packer stands the scene on that axis its own way, which may differ
  // from the turn by quarter turns about the vertical: the view goes round
  // by as much, and sees the rest of the scene as the turn left it.
  aiMatrix4x4 twist = upAxisConversion(turned) * back * untwist;
  aiVector3D front = twist * aiVector3D(0, 0, 1);
  viewFrom = std::remainder(viewFrom + 90 * std::round(std::atan2(front.x, front.z) * 2 / pi), 360.0f);
  return turned;
}

void turnUp(StudioModel& model, UpTurn turn, uint32_t time) {
  PackOptions& options = model.options;
  std::vector<float>& sides = model.imported.viewFrom;
  float start = sides.empty() ? options.orbitStart.value_or(model.imported.orbitStart) : sides.front();
  float now = sides.empty() ? start : sides[std::min<size_t>(time, sides.size() - 1)];
  float turned = now;
  options.up = turnedUp(options.up.empty() ? model.imported.up : options.up, turn, turned);
  // The turn is seen from the automatic camera, whose whole orbit goes
  // round as far as the view did; a file camera turns with its scene. To a
  // thousandth of a degree, so that the line reads 45 for 44.99999.
  float round = turned - now;
  options.orbitStart = std::round(std::remainder(start + round, 360.0f) * 1000) / 1000;
  for (float& side : sides) side = std::remainder(side + round, 360.0f);
  if (!options.camera.empty() || model.imported.cameras.size() > 1) options.camera = "auto";
  model.unsaved = true;
}

uint32_t previewTime(const StudioModel& model, uint32_t elapsed) {
  return sceneTimeAt(elapsed, model.imported.fps, model.imported.frames, model.options.playback).value_or(0);
}

std::vector<uint8_t> importPreview(const PackOptions& options, Import& import) {
  PackOptions quiet = options;
  quiet.quiet = true;
  importScene(import, quiet);
  validateScene(import.scene);
  return packagePayload(quiet, import);
}

ImportedFacts factsOf(const Import& import, const PackOptions& options) {
  ImportedFacts facts;
  for (const auto& camera : import.scene.cameras) facts.cameras.push_back(camera->name);
  if (options.demo) facts.fileCameras = std::min<size_t>(demoCameras, facts.cameras.size());
  if (import.source) {
    facts.fileCameras = std::min<size_t>(import.source->mNumCameras, facts.cameras.size());
    for (unsigned a = 0; a < import.source->mNumAnimations; ++a)
      facts.animations.push_back(import.source->mAnimations[a]->mName.C_Str());
  }
  facts.frames = import.frames;
  facts.fps = import.fps;
  facts.warnings = import.warnings;
  facts.orbitStart = options.orbitStart.value_or(0);
  facts.up = import.up;
  if (import.defaultCamera < import.scene.cameras.size()) {
    const Camera& camera = *import.scene.cameras[import.defaultCamera];
    for (const CameraKey& key : camera.keys.keys) {
      // The logo mode's world stands on +z; the side is told as the scene
      // mode's world has it, where the up axis is turned.
      const float* d = key.direction;
      float dx = d[0], dz = options.mode == 2 ? -d[1] : d[2];
      facts.viewFrom.push_back(dx != 0 || dz != 0 ? std::atan2(-dx, -dz) * 180 / pi : 0);
    }
    // Where the automatic orbit starts, read off its first key: the packer
    // chose the side, and a drag turns on from there.
    bool automatic = camera.name == "Orbit" || camera.name == "Framing";
    if (!options.orbitStart && automatic && !camera.keys.keys.empty()) {
      const float* d = camera.keys.keys[0].direction;
      facts.orbitStart = std::atan2(-d[0], -d[2]) * 180 / pi;
    }
  }
  return facts;
}
