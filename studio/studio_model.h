// What the studio holds, as plain data with no toolkit in it: the choices
// that become a `tessaloom-pack pack` command line, and the preview's state.
// A front end on any toolkit shows and changes these records; packing goes
// through the packer's own code with the options the model holds.
#pragma once

#include "tools/pack/importer.h"

#include <cstdint>
#include <string>
#include <vector>

// The monitor shapes the preview is drawn at.
enum class MonitorShape { Wide16x9, Wide16x10, Standard4x3, Ultra21x9 };
inline constexpr MonitorShape monitorShapes[] = {MonitorShape::Wide16x9, MonitorShape::Wide16x10,
                                                 MonitorShape::Standard4x3, MonitorShape::Ultra21x9};
const char* shapeLabel(MonitorShape shape);  // "16:9"
double shapeAspect(MonitorShape shape);  // width / height

struct Preview {
  uint32_t time = 0;  // the scene time shown, in ticks
  bool playing = true;
  MonitorShape shape = MonitorShape::Wide16x9;
  bool smoothEdges = true;  // a player setting, not a package's: the preview alone
};

// What the last import taught the studio about the scene.
struct ImportedFacts {
  std::vector<std::string> cameras;  // the package's cameras by name, the automatic one last if added
  size_t fileCameras = 0;  // how many of them the file holds
  std::vector<std::string> animations;  // the file's animations by name, in --animation's numbering
  uint32_t frames = 1;  // the timeline's length in ticks
  uint32_t fps = 30;
  float orbitStart = 0;  // where the automatic camera's orbit starts, as chosen or asked for
  // The side the view looks from at each tick of its camera (one for a
  // camera that stands still), in degrees about the vertical as --orbit-start.
  std::vector<float> viewFrom;
  std::string up = "y";  // the source's axis that stands up, as decided or asked for (--up)
  std::vector<std::string> warnings;
};

struct StudioModel {
  PackOptions options;  // scenePath, outputPath and every choice
  Preview preview;
  ImportedFacts imported;
  std::string error;  // the last import's or save's failure; empty when it went well
  bool unsaved = false;  // choices made since the last save
};

// The model for a scene just opened: the packer's defaults, the saver named
// after the scene and written beside it, with a .scr name for Windows.
StudioModel modelForScene(const std::string& scenePath);
// The model for the built-in demo: `tessaloom-pack demo`'s defaults, the
// saver written into folder as tessaloom-demo.
StudioModel modelForDemo(const std::string& folder);
// What the model shows, in words: the scene's path, or "the demo"; empty
// before anything is opened.
std::string sourceName(const PackOptions& options);

// The colours the saver is given without --background and --ambient, as
// the colour pickers show them: pack's defaults, or the demo's own (its
// background as its loop starts).
std::array<float, 3> backgroundOf(const PackOptions& options);
std::array<float, 3> ambientOf(const PackOptions& options);

// The tool's subcommand that makes the model's saver: "pack", or "demo"
// for the built-in demo.
const char* packSubcommand(const PackOptions& options);
// The arguments after `tessaloom-pack pack` (or demo) that make the model's
// saver: the scene, -o, and each choice that differs from the subcommand's
// default. Only the packed mode's settings are given (--speed and --size are
// shared); the demo is given none of the options it does not take.
std::vector<std::string> packArguments(const PackOptions& options);
// The whole command as a user would type it into a POSIX shell.
std::string packCommandLine(const PackOptions& options);
// `tessaloom-pack install SAVER`, likewise.
std::string installCommandLine(const std::string& saverPath);

// The output path for a saver of the given kind: NAME.scr for Windows,
// NAME without an extension for Linux, in the folder of current.
std::string saverPathFor(const std::string& current, bool windows);

// A drag on the view turns the automatic camera's orbit: degrees about the
// vertical and above the horizon, starting from where it starts now. The
// camera chosen becomes the automatic one.
void orbitBy(StudioModel& model, float startDegrees, float heightDegrees);
// A scroll step brings the camera nearer (factor < 1) or further away.
void zoomBy(StudioModel& model, float factor);
// The view back to what the packer chooses by itself.
void resetView(StudioModel& model);

// A quarter turn of the scene as the view shows it: about the view's
// horizontal axis, its top towards the viewer (forward) or away (back), or
// about the line of sight, anticlockwise (left) or clockwise (right). Four
// of the six axes are one turn away, the opposite one two.
enum class UpTurn { Forward, Back, Left, Right };
// The axis that stands up after the turn, as --up takes it, from up standing
// now and a view from viewFrom degrees about the vertical (as --orbit-start;
// taken to the nearest quarter, since the turn is one about a world axis,
// and to the lower of two from halfway, where the packer's three-quarter
// views stand). viewFrom becomes the side from which the scene, as pack
// stands it on the new axis, shows the way the turn left it.
std::string turnedUp(const std::string& up, UpTurn turn, float& viewFrom);
// The turn applied to the model's up axis (as the file says, until chosen),
// as the view shows the scene at time, and seen from the automatic camera:
// its orbit goes round as far as the view did (a file camera would turn
// with the scene).
void turnUp(StudioModel& model, UpTurn turn, uint32_t time);

// The scene time the saver shows after elapsed milliseconds of play, by
// the player's own clock rule for the package's timeline and playback style.
uint32_t previewTime(const StudioModel& model, uint32_t elapsed);

// The import a preview shows: the scene imported as pack imports it with the
// model's options, validated, and its inflated payload (packagePayload).
// Fills import.warnings; throws ImportError or std::runtime_error as pack
// would. Safe on a worker thread: it touches no GL and no shared scene.
std::vector<uint8_t> importPreview(const PackOptions& options, Import& import);
// What the controls need from an import just made.
ImportedFacts factsOf(const Import& import, const PackOptions& options);

