// tessaloom-pack pack: a scene file that Assimp reads becomes a saver, the
// player with the scene's package appended.
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/headless_frames.h"
#include "tools/pack/importer.h"
#include "tools/pack/stage_progress.h"
#include "render/extensions.h"
#include "render/frame.h"
#include "tools/player_file.h"
#include "platform/console.h"
#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace {

// Turns a command line into a written screen saver: options are parsed and cross-checked, paths
// and player are tested, the scene is imported and validated, and the result is streamed to disk
// behind the player's bytes. An Import object carries the state through all of this: the importer
// fills it, the writer borrows its scene and pictures, and the probe reports its findings to it.
// The finished file is then loaded again and its first frame drawn, so the probe has to follow the
// write and precede the summary, which counts the warnings. Usage mistakes are thrown as
// UsageError, while unusable scene or output paths raise ImportError or std::runtime_error.
const char* const helpText =
    "Usage: tessaloom-pack pack SCENE -o SAVER [options]\n"
    "       tessaloom-pack pack --list SCENE\n"
    "\n"
    "Makes a screen saver from a scene file that Assimp reads (glTF 2.0 .gltf/.glb,\n"
    "FBX, Collada, OBJ, 3DS and more): the player with the scene appended.\n"
    "\n"
    "Options:\n"
    "  -o, --output SAVER     the saver to write (required)\n"
    "  --player PATH          the player to copy (default: tessaloom beside this tool)\n"
    "  --windows              a Windows saver (-o NAME.scr) from the Windows player,\n"
    "                         tessaloom.scr beside this tool or in build-windows/bin/\n"
    "  --package-only         write the bare package instead of a saver\n"
    "  --mode MODE            scene (default), dynamics or logo\n"
    "  --fps N                animation ticks per second (default 30)\n"
    "  --frames N             length of the timeline in ticks (default: the animations')\n"
    "  --animation WHICH      all (default): together or one after another as they suit;\n"
    "                         together, sequence, or one animation by its name or number\n"
    "  --list                 list the scene's animations with their numbers, and stop\n"
    "  --playback STYLE       loop (default), pingpong or first\n"
    "  --name NAME            the saver's name, which keys its settings (default: the\n"
    "                         scene file's name)\n"
    "  --log                  the saver writes ScreenSaver.log\n"
    "  --camera WHICH         scene mode: the camera the saver opens on: auto (the automatic\n"
    "                         orbit), a camera's name or number (default: the file's first,\n"
    "                         unless its view is poor, then the automatic one)\n"
    "  --background R,G,B     clear colour, each 0 to 1 (default 0,0,0)\n"
    "  --ambient R,G,B        ambient light (default 0.2,0.2,0.2; ambient lights of the\n"
    "                         scene are added)\n"
    "  --exposure F           draw the file's lights (or the default ones) F times as\n"
    "                         strong as given (default: chosen from the first view)\n"
    "  --xscreensaver DIR     also write DIR/<saver>.xml and DIR/screensavers/<saver>.desktop\n"
    "  --still                a scene without a camera is seen from one fixed place\n"
    "                         (default: the view orbits once per loop of the timeline)\n"
    "  --orbit-start DEGREES  where the automatic camera's orbit starts, about the vertical:\n"
    "                         0 looks from +z, 90 from +x (default: the side that shows\n"
    "                         the model best)\n"
    "  --orbit-height DEGREES its height above the horizon (default 30)\n"
    "  --orbit-distance F     its distance, times the one that frames the subject (default 1)\n"
    "  --up AXIS              the axis that points up in the scene: y, z, x, -y, -z or -x\n"
    "                         (default: what the file says, else a guess from its shape)\n"
    "  --allow-outside PATH   also read the files under PATH (a folder or a file) that\n"
    "                         the scene refers to; by default only files in the scene's\n"
    "                         own folder and below are read, so that a reference such\n"
    "                         as ../../.ssh/id_rsa cannot copy a private file into the\n"
    "                         saver (may be given more than once)\n"
    "  --quiet                no progress lines\n"
    "  --verbose              a line for every material and further details\n"
    "Dynamics mode, each 0 to 1 unless said:\n"
    "  --objects F (0.5)  --speed F (0.5)  --size F (0)  --type bouncing|tumbling (tumbling)\n"
    "Logo mode, each 0 to 1:\n"
    "  --rotation F (0.5)  --speed F (0.5)  --size F (0.5)\n"
    "\n"
    "With --animation all, animations that move different nodes (one per object, a\n"
    "camera's and a light's) play together over the longest one's length; clips that\n"
    "move the same nodes (a skeleton's walk and run) play one after another, each from\n"
    "its own start, blended at each change. --list says which rule applies.\n"
    "\n"
    "Warnings name what could not be converted; the rest is packed. A scene that cannot\n"
    "be read at all is an error (exit code 1).\n";

// Shared check for the options whose values run from 0 to 1, both ends included. The range is
// tested on the double, before it is narrowed to float: "0.5" gives 0.5, while "1.2" ends in a
// UsageError that quotes the text as typed.
float parseSetting(const std::string& text, const char* what) {
  double value = parseNumber(text, what);
  if (value < 0 || value > 1) throw UsageError(std::string(what) + " must be from 0 to 1, not '" + text + "'");
  return float(value);
}

// Cuts the text at its commas and leaves the number and range checks of each part to parseSetting.
// For "0.2,0.5,1" start takes the values 0, 4 and 8.
std::array<float, 3> parseColour(const std::string& text, const char* what) {
  std::array<float, 3> colour{};
  size_t start = 0;
  for (int c = 0; c < 3; ++c) {
    size_t comma = text.find(',', start);
    // The first two parts must be followed by a comma and the third must not, so one test refuses
    // both "0.2,0.5" (no comma at c = 1) and "0,0,0,1" (a comma at c = 2).
    if ((c < 2) != (comma != std::string::npos))
      throw UsageError(std::string(what) + " must be R,G,B, each 0 to 1, not '" + text + "'");
    // For the last part comma is npos, so the length is a huge number, which substr cuts down to
    // the rest of the text. The wrapped start computed after it is not used again, because the
    // loop ends there.
    colour[c] = parseSetting(text.substr(start, comma - start), what);
    start = comma + 1;
  }
  return colour;
}

// Returns the position of the text in names, so the order of that list is part of the result:
// callers either store the index or look it up in a table of their own. Reordering a list at a
// call changes what gets written into the package. The match is exact, including case.
uint32_t parseChoice(const std::string& text, const char* what, std::initializer_list<const char*> names) {
  uint32_t index = 0;
  std::string list;
  for (const char* name : names) {
    if (text == name) return index;
    // The list for the error message grows while the search runs, so it holds every name by the
    // time no match is left, as in "scene, dynamics, logo".
    list += (index ? ", " : "") + std::string(name);
    ++index;
  }
  throw UsageError(std::string(what) + " must be one of " + list + ", not '" + text + "'");
}

namespace fs = std::filesystem;

// Everything the command line names is checked before the import, which can
// take minutes on a large scene: a mistake should not cost that wait.
void checkPaths(const PackOptions& options) {
  // The overloads that take an error code report through it instead of throwing filesystem_error,
  // so a failed lookup ends in one of the messages worded here.
  std::error_code error;
  // A demo skips the tests on scenePath, but its output path is still checked below.
  if (!options.demo) {
    fs::file_status scene = fs::status(pathOf(options.scenePath), error);
    if (!fs::exists(scene)) throw ImportError(options.scenePath + ": no such file");
    if (fs::is_directory(scene))
      throw ImportError(options.scenePath + ": is a folder; give the scene file inside it");
    if (!fs::is_regular_file(scene)) throw ImportError(options.scenePath + ": not a regular file");
  }

  // An existing regular file passes, since the writer replaces it by a rename; what is refused is
  // a folder in its place or a parent folder that does not exist.
  fs::path output = pathOf(options.outputPath);
  if (fs::is_directory(output, error))
    throw std::runtime_error(options.outputPath + ": is a folder; give the file name of the saver to write");
  // A plain file name such as "castle" has an empty parent path, which would fail the folder test
  // although the current folder is meant.
  fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  if (!fs::is_directory(folder, error))
    throw std::runtime_error(options.outputPath + ": the folder " + textOf(folder) + " does not exist");
}

// Switches units at 1048576 bytes: 1572864 gives "1.5 MiB" and 1536 gives "1.5 KiB". Small sizes
// are shown as fractions of a KiB.
std::string sizeText(size_t bytes) {
  char text[32];
  if (bytes >= 1 << 20) std::snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
  else std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  return text;
}

// The saver's first frame, drawn headless from the written file as the
// player would draw it. A saver that shows nothing is the worst first
// impression a scene can make, and packing it silently would hide that.
constexpr int probeWidth = 160, probeHeight = 120;
// Of the 160 x 120 = 19200 probe pixels this is 192; a frame with that many or fewer differing
// from the background counts as showing nothing.
constexpr double probeCoverage = 0.01;

// The share of pixels that differ from the colour.
double coverage(const std::vector<uint8_t>& pixels, const float colour[3]) {
  // Pixels are four bytes each and the fourth is ignored. A channel has to be more than 3 levels
  // of 255 away, which leaves room for rounding in the drawing: a background of 0.5 becomes 128,
  // so 125 to 131 still count as background. One differing channel is enough.
  size_t covered = 0;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    bool differs = false;
    for (int c = 0; c < 3; ++c) differs = differs || std::abs(pixels[i + c] - std::lround(colour[c] * 255)) > 3;
    covered += differs;
  }
  // The guard keeps an empty frame from dividing by zero.
  return pixels.empty() ? 0 : double(covered) / double(pixels.size() / 4);
}

// The share of pixels within a few levels of the frame's middle colour: a
// frame that is nearly all one colour shows one surface, or one texel,
// filling the view.
double evenShare(const std::vector<uint8_t>& pixels) {
  // With at least one whole pixel each channel list has an element, which the median lookup below
  // and the final division both depend on.
  if (pixels.size() < 4) return 0;
  std::array<std::vector<uint8_t>, 3> channels;
  // The channels are copied out because nth_element reorders what it works on, and the count
  // further down needs the pixels as they were drawn.
  for (size_t i = 0; i + 3 < pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c) channels[c].push_back(pixels[i + c]);
  int middle[3];
  for (int c = 0; c < 3; ++c) {
    auto& v = channels[c];
    // Finds the median without sorting the whole list. The median is used rather than the mean
    // because a few very bright or dark pixels hardly move it. It is taken per channel, so the
    // three values together need not be the colour of an actual pixel.
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    middle[c] = v[v.size() / 2];
  }
  size_t even = 0;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4)
    even += std::abs(pixels[i] - middle[0]) <= 6 && std::abs(pixels[i + 1] - middle[1]) <= 6 &&
            std::abs(pixels[i + 2] - middle[2]) <= 6;
  return double(even) / double(pixels.size() / 4);
}

// Draws the finished file once, and a second time if almost nothing showed, then turns the
// measured shares into at most one warning. It reads options.outputPath, so it can run only after
// the saver is in place. Nothing found here stops the packing.
void probeFirstFrame(const PackOptions& options, Import& import) {
  // The dynamics mode throws copies of the models about in front of the
  // camera; a frame through the camera alone says nothing about it.
  if (options.mode == 0) return;
  // These live outside the try block because the warnings are worded after the GL context and the
  // loaded scene are gone.
  double shown = 0, silhouette = 0, uniform = 0;
  std::string cameraName;
  try {
    // Locals are destroyed in reverse order, so release goes before gl and its destructor still
    // runs while the context object exists. Keep this declaration first.
    HeadlessGl gl(probeWidth, probeHeight);
    SceneRelease release;
    Presentation presentation = loadPackage(options.outputPath);
    setDefaultGlState();
    initialiseExtensions();
    uint32_t camera = packageCamera(presentation);
    // The unqualified scene is the one the player code has loaded from the file, not import.scene.
    // A camera index outside its list leaves the name empty instead of reading past the end.
    if (camera < scene.cameras.size()) cameraName = scene.cameras[camera]->name;
    float background[4] = {0, 0, 0, 1};
    // The first key is taken because the frame is drawn at time 0; without keys the comparison is
    // made against opaque black.
    if (!scene.background.keys.empty()) std::copy_n(scene.background.keys[0].value, 4, background);
    std::vector<uint8_t> frame = drawSceneAt(gl, 0, camera);
    shown = coverage(frame, background);
    uniform = evenShare(frame);
    // The second drawing is needed only to explain a frame that looks empty, so an ordinary scene
    // pays for one.
    if (shown <= probeCoverage) {
      // Against the opposite background, surfaces drawn in the background's
      // colour (black on black) stand out: then the view is not at fault.
      float opposite[4] = {1 - background[0], 1 - background[1], 1 - background[2], 1};
      // Each key is overwritten, so the clear colour is the opposite one whichever key the drawing
      // reads: a background of 0.2 becomes 0.8. This changes the loaded copy, not the file on
      // disk.
      for (ColourKey& key : scene.background.keys) std::copy_n(opposite, 4, key.value);
      silhouette = coverage(drawSceneAt(gl, 0, camera), opposite);
    }
  } catch (const std::exception& error) {
    import.progress(std::string("no probe frame drawn: ") + error.what());
    // The saver has already been written, so a machine where no frame can be drawn gets a progress
    // line and the packing still succeeds.
    return;
  }
  import.detail("probe frame: " + std::to_string(int(shown * 100 + 0.5)) + "% covered");
  // Both shares are needed. An empty frame is also nearly all one colour, and a well filled view
  // of a varied scene also has high coverage; a single surface in front of the camera gives both
  // at once.
  if (shown > 0.95 && uniform > 0.9) {
    import.warn("the saver's first frame shows one surface close up: camera \"" + cameraName +
                "\" sees nothing but one evenly coloured surface filling the view" +
                (import.scene.cameras.size() > 1 ? " (--camera chooses another)" : ""));
    return;
  }
  // The complement of the test that led to the second drawing, so beyond this point silhouette has
  // been measured.
  if (shown > probeCoverage) return;
  const char* nothing = "the saver's first frame shows nothing: ";
  // The hint is left out for a scene with one camera or none, where there is nothing else to
  // choose.
  std::string otherCameras = import.scene.cameras.size() > 1 ? " (--camera N chooses another)" : "";
  // One decimal place, because the shares reported here are at most 0.01: 0.004 reads "0.4%",
  // where whole per cents would read 0.
  auto percent = [](double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", share * 100);
    return std::string(text);
  };
  // The causes are tried from the most certain to the least: no node refers to a model (a negative
  // index means none), then surfaces that appear once the background changes, then a few pixels
  // that did show, and last an empty view.
  if (std::none_of(import.scene.nodes.begin(), import.scene.nodes.end(), [](const auto& node) { return node->model >= 0; }))
    import.warn(std::string(nothing) + "the scene has no triangles to draw");
  else if (silhouette > probeCoverage)
    import.warn(std::string(nothing) + "its surfaces come out in the background's colour (black materials, or " +
                "lights that do not reach them; --background or --ambient can help)");
  else if (std::max(shown, silhouette) > 0)
    import.warn(std::string(nothing) + "the scene covers only " + percent(std::max(shown, silhouette)) +
                " of it, small or far away in the view of camera \"" + cameraName + "\"" + otherCameras);
  else
    import.warn(std::string(nothing) + "nothing lies in view of camera \"" + cameraName +
                "\", which may look away from the scene or see only the backs of one-sided faces" + otherCameras);
}

// The saver (or bare package) written as the package is compressed: the
// payload is never whole in memory, nor is the compressed package, which
// for a big scene would each be the size of its geometry again. zlib's
// default level packs scenes within a hundredth of a per cent of its best,
// three times as fast. Written to a file beside the output and renamed, so
// a failure leaves no half saver. Returns the package's size.
size_t writeSaverStreamed(const PackOptions& options, const std::vector<uint8_t>& player, const PackageContents& contents) {
  // The process id keeps two runs with the same output apart, and the temporary file shares the
  // output's folder so that the rename need not cross file systems.
  const std::string temporary = options.outputPath + ".partial-" + std::to_string(processId());
  FILE* file = openFile(temporary, "wb");
  if (!file) throw std::runtime_error(options.outputPath + ": cannot write: " + std::strerror(errno));
  // An empty player stands for a bare package and counts as written. Otherwise the player's bytes
  // must come first, as the package is appended to them.
  bool written = player.empty() || std::fwrite(player.data(), 1, player.size(), file) == player.size();
  uint64_t packageSize = 0;
  int error = 0;
  try {
    StageProgress progress = startStage("compressing", options.quiet);
    // The uncompressed size, used as the total for the progress display; done counts against it,
    // and both are shifted by 20 bits to show MiB.
    const uint64_t payloadSize = writtenSize(contents);
    packageSize = streamPackage(
        contents, Z_DEFAULT_COMPRESSION,
        [&](const uint8_t* data, size_t size) {
          // After the first failed write the later pieces are dropped, so error keeps the errno of
          // the failure itself and no data lands after a gap. The compression still runs to its
          // end.
          if (written && std::fwrite(data, 1, size, file) != size) written = false, error = errno;
        },
        [&](uint64_t done) { showProgress(progress, done >> 20, payloadSize >> 20, "MiB"); });
    endStage(progress);
  } catch (...) {
    // An exception during compression would otherwise leave the file open and the partial file on
    // disk. The file is closed before it is removed, because Windows does not normally delete an
    // open file.
    std::fclose(file);
    std::error_code ignored;
    std::filesystem::remove(pathOf(temporary), ignored);
    throw;
  }
  if (!written && !error) error = errno;
  // fclose stands first in the condition so that it runs even after a failed write. Its result
  // matters as well: buffered bytes are flushed here, and a full disk may show up only now.
  written = std::fclose(file) == 0 && written;
  // Done on the temporary file, so the saver appears under its final name already executable. A
  // bare package is data and is left as it is.
  if (written && !options.packageOnly) written = makeExecutable(temporary);
  // Windows' rename refuses an existing target; the filesystem library's
  // replaces it on both systems.
  std::error_code renamed;
  if (written) std::filesystem::rename(pathOf(temporary), pathOf(options.outputPath), renamed);
  if (!written || renamed) {
    // The reason is put together before the removal below, which could change errno. A failed
    // rename has its own error code; otherwise the errno kept from the writing is used, or the
    // current one if none was kept.
    std::string reason = renamed ? renamed.message() : std::strerror(error ? error : errno);
    std::error_code ignored;
    std::filesystem::remove(pathOf(temporary), ignored);
    throw std::runtime_error(options.outputPath + ": cannot write: " + reason);
  }
  // Counts the package alone, without the player's bytes before it.
  return size_t(packageSize);
}

}  // namespace

// Walks the arguments once and fills in the options, checking each value by itself; whether the
// options fit together is left to the callers. When an option is repeated the last value wins,
// except for --allow-outside, which collects them. The refused list lets another caller reuse this
// parser while forbidding some options with its own reasons.
PackOptions readPackOptions(const Arguments& args, const std::vector<RefusedOption>& refused) {
  PackOptions options;
  std::optional<float> speed, size;
  OptionReader reader(args);
  while (reader.next()) {
    // An entry with an option name refuses that option, and an entry without one refuses bare
    // arguments. This comes before any value is read, so the caller's reason is given rather than
    // a complaint about the value.
    for (const RefusedOption& r : refused)
      if (r.option ? reader.isOption() && reader.is(r.option) : !reader.isOption()) throw UsageError(r.reason);
    if (!reader.isOption()) {
      // One scene per run: a second bare argument is treated like an unknown one.
      if (!options.scenePath.empty()) reader.unknown();
      options.scenePath = reader.current();
    } else if (reader.is("-o") || reader.is("--output")) {
      options.outputPath = reader.value();
    } else if (reader.is("--player")) {
      options.playerPath = reader.value();
    } else if (reader.is("--package-only")) {
      options.packageOnly = true;
    } else if (reader.is("--windows")) {
      options.windows = true;
    } else if (reader.is("--mode")) {
      // The names are listed in the order of the help, with the default first, while the stored
      // numbers are 0 for dynamics, 1 for scene and 2 for logo. "scene" has index 0 and the table
      // turns it into 1.
      options.mode = std::array<uint32_t, 3>{1, 0, 2}[parseChoice(reader.value(), "--mode", {"scene", "dynamics", "logo"})];
    } else if (reader.is("--fps")) {
      options.fps = parseUnsigned(reader.value(), "--fps", 1, 1000);
    } else if (reader.is("--frames")) {
      options.frames = parseUnsigned(reader.value(), "--frames", 1, 108000);
    } else if (reader.is("--playback")) {
      // The table maps each index to itself, so pingpong is stored as 0, loop as 1 and first as 2.
      options.playback = std::array<uint32_t, 3>{0, 1, 2}[parseChoice(reader.value(), "--playback", {"pingpong", "loop", "first"})];
    } else if (reader.is("--name")) {
      options.name = reader.value();
      if (options.name.empty()) throw UsageError("--name must not be empty");
    } else if (reader.is("--animation")) {
      options.animation = reader.value();
      if (options.animation.empty()) throw UsageError("--animation must be all, together, sequence, a name or a number");
    } else if (reader.is("--list")) {
      options.list = true;
    } else if (reader.is("--log")) {
      options.log = true;
    } else if (reader.is("--camera")) {
      options.camera = reader.value();
      if (options.camera.empty()) throw UsageError("--camera must be auto, a camera's name or its number");
    } else if (reader.is("--objects")) {
      options.dynamics.objects = parseSetting(reader.value(), "--objects");
    } else if (reader.is("--speed")) {
      speed = parseSetting(reader.value(), "--speed");
    } else if (reader.is("--size")) {
      size = parseSetting(reader.value(), "--size");
    } else if (reader.is("--type")) {
      // The index is stored directly: bouncing is 0 and tumbling 1, so the order of the names must
      // stay.
      options.dynamics.type = parseChoice(reader.value(), "--type", {"bouncing", "tumbling"});
    } else if (reader.is("--rotation")) {
      options.logo.rotation = parseSetting(reader.value(), "--rotation");
    } else if (reader.is("--background")) {
      options.background = parseColour(reader.value(), "--background");
    } else if (reader.is("--ambient")) {
      options.ambient = parseColour(reader.value(), "--ambient");
    } else if (reader.is("--xscreensaver")) {
      options.xscreensaverDir = reader.value();
    } else if (reader.is("--allow-outside")) {
      options.allowOutside.push_back(reader.value());
      // Checked after the push because the value is already in the list; the exception abandons
      // the options, so the empty entry goes no further.
      if (options.allowOutside.back().empty()) throw UsageError("--allow-outside must name a folder or a file");
    } else if (reader.is("--quiet")) {
      options.quiet = true;
    } else if (reader.is("--verbose")) {
      options.verbose = true;
    } else if (reader.is("--still")) {
      options.still = true;
    } else if (reader.is("--exposure")) {
      std::string text = reader.value();
      double value = parseNumber(text, "--exposure");
      // Written as a negated comparison so that a NaN, for which value > 0 is false, is refused
      // too.
      if (!(value > 0) || value > 1e9) throw UsageError("--exposure must be a number above 0, not '" + text + "'");
      options.exposure = float(value);
    } else if (reader.is("--orbit-start")) {
      options.orbitStart = float(parseNumber(reader.value(), "--orbit-start"));
      // Any finite angle is accepted, since a start angle simply wraps round the circle: 450
      // degrees is the same side as 90.
      if (!std::isfinite(*options.orbitStart)) throw UsageError("--orbit-start must be a number of degrees");
    } else if (reader.is("--orbit-height")) {
      options.orbitHeight = float(parseNumber(reader.value(), "--orbit-height"));
      // Stopping a degree short of 90 keeps the view from pointing straight up or down, where the
      // vertical no longer tells which way the picture is turned. The negated form refuses NaN as
      // well.
      if (!(options.orbitHeight >= -89 && options.orbitHeight <= 89))
        throw UsageError("--orbit-height must be from -89 to 89 degrees");
    } else if (reader.is("--orbit-distance")) {
      options.orbitDistance = float(parseNumber(reader.value(), "--orbit-distance"));
      if (!(options.orbitDistance >= 0.1f && options.orbitDistance <= 100))
        throw UsageError("--orbit-distance must be from 0.1 to 100");
    } else if (reader.is("--up")) {
      static const char* const axes[] = {"y", "z", "x", "-y", "-z", "-x"};
      // The index found in the second list picks from the first, so both must keep the same order:
      // "-y" is number 3 in each.
      options.up = axes[parseChoice(reader.value(), "--up", {"y", "z", "x", "-y", "-z", "-x"})];
    } else {
      reader.unknown();
    }
  }
  // --speed and --size belong to whichever mode is packed.
  if (speed) options.dynamics.speed = options.logo.speed = *speed;
  // Kept optional until here because the modes have different default sizes, 0 for dynamics and
  // 0.5 for logo; without --size each keeps its own.
  if (size) options.dynamics.size = options.logo.size = *size;
  return options;
}

// Rejects combinations of output options and may set windows, so it has to run before anything
// reads that flag to choose a player. On Windows, --package-only alone leaves the flag as it was,
// and so is not caught by the exclusion test.
void checkOutputOptions(PackOptions& options) {
  // On Windows a saver is a Windows saver unless a bare package is asked for.
  if (windowsSystem() && !options.packageOnly) options.windows = true;
  if (options.windows && options.packageOnly) throw UsageError("--windows and --package-only exclude each other");
  if (options.windows && !options.xscreensaverDir.empty())
    throw UsageError("--xscreensaver installs a Linux saver; it cannot go with --windows");
}

// Adds to the plain parsing what the pack command itself requires: a scene, an output unless the
// animations are just listed, and a name that is not empty.
PackOptions parsePackOptions(const Arguments& args) {
  PackOptions options = readPackOptions(args);
  if (options.scenePath.empty()) throw UsageError("no scene file given");
  if (options.outputPath.empty() && !options.list) throw UsageError("no output given (-o SAVER)");
  checkOutputOptions(options);
  // The stem drops the folder and the last extension: "models/castle.gltf" gives "castle".
  if (options.name.empty()) options.name = textOf(pathOf(options.scenePath).stem());
  // The stem is empty when the path ends in a separator, as in "models/". The name keys the
  // saver's settings, so it must not stay empty.
  if (options.name.empty()) options.name = "MyScreenSaver";
  return options;
}

namespace {

// What pack writes for the import, but the pictures, which the caller lends
// or copies: the scene and the saver record.
PackageContents packageContents(const PackOptions& options, const Import& import) {
  // The scene is held by pointer, so import must outlive the returned contents and its scene must
  // stay where it is until the package is written.
  PackageContents contents;
  contents.scene = &import.scene;
  // Rate and length come from import rather than from the options, because the length may follow
  // from the animations when --frames is not given.
  contents.saver.framesPerSecond = import.fps;
  contents.saver.frameCount = import.frames;
  contents.saver.playbackStyle = options.playback;
  contents.saver.loggingEnabled = options.log;
  contents.saver.saverName = options.name;
  // Exactly one mode record is stored. In scene mode it carries the camera the importer settled
  // on, not the text of --camera.
  if (options.mode == 0) contents.mode = options.dynamics;
  else if (options.mode == 2) contents.mode = options.logo;
  else contents.mode = SceneModeData{import.defaultCamera};
  return contents;
}

}  // namespace

// Builds the payload in memory and returns it. The pictures are copied, since import is const here
// and stays complete for the caller; packScene lends them instead.
std::vector<uint8_t> packagePayload(const PackOptions& options, const Import& import) {
  PackageContents contents = packageContents(options, import);
  contents.pngs = import.pngs;
  return writePayload(contents);
}

// Runs the whole job in an order that matters: paths and player are tested before the long import,
// validation precedes writing, and the probe comes after the saver exists.
void packScene(const PackOptions& options, Import& import) {
  checkPaths(options);
  std::vector<uint8_t> player;
  // Read before the import so that a missing player is reported at once. With --package-only the
  // vector stays empty, which the writer takes to mean that no player goes in front.
  if (!options.packageOnly) player = readPlayer(findPlayer(options.playerPath, options.windows));

  importScene(import, options);
  Scene& scene = import.scene;
  validateScene(scene);

  import.progress("compressing " + std::to_string(scene.textures.size()) + " textures and " +
                  std::to_string(scene.models.size()) + " models");
  PackageContents contents = packageContents(options, import);
  // Until the pictures are moved back after the write, import.pngs must not be relied on.
  contents.pngs = std::move(import.pngs);  // lent, not copied: pictures can be most of a package
  size_t packageSize = writeSaverStreamed(options, player, contents);
  import.pngs = std::move(contents.pngs);
  player = {};
  // The output path may be relative to the folder this tool was started in, so it is made absolute
  // before it goes into files that are used from elsewhere.
  if (!options.xscreensaverDir.empty())
    writeXscreensaverFiles(options.xscreensaverDir, options.name, textOf(std::filesystem::absolute(pathOf(options.outputPath))));

  // Placed ahead of the summary so that import.warnings is counted after the probe has had its
  // say.
  probeFirstFrame(options, import);

  // Nodes with a negative model index, such as those that only group or place others, are in the
  // node count but not in this one.
  size_t drawn = 0;
  for (const auto& node : scene.nodes) drawn += node->model >= 0;
  import.progress("wrote " + options.outputPath + " (" + sizeText(packageSize) + " of package): " +
                  std::to_string(scene.nodes.size()) + " nodes (" + std::to_string(drawn) + " drawn), " +
                  std::to_string(scene.models.size()) + " models, " + std::to_string(scene.materials.size()) +
                  " materials, " + std::to_string(scene.textures.size()) + " textures" +
                  // A picture stored again costs its whole size; the user should
                  // know, and --verbose names each copy with what made it.
                  (import.pictureCopies ? " (" + std::to_string(import.pictureCopies) +
                                              " of them further copies of a picture; --verbose says why)"
                                        : "") +
                  ", " +
                  std::to_string(scene.cameras.size()) + " cameras, " + std::to_string(scene.lights.size()) +
                  " lights, " +
                  (import.lightTriangles ? std::to_string(import.lightTriangles) +
                                               " triangles added where point and spot lights fall on large faces, "
                                         : "") +
                  std::to_string(import.frames) + " frames at " + std::to_string(import.fps) +
                  " per second" + (import.warnings.empty() ? "" : ", " + std::to_string(import.warnings.size()) + " warnings"));
}

// Help is handled before the options are parsed, so it works on a command line that would
// otherwise be refused for lacking a scene or an output.
int packCommand(const Arguments& args) {
  if (wantsHelp(args)) {
    std::fputs(helpText, stdout);
    return exitSuccess;
  }
  PackOptions options = parsePackOptions(args);
  Import import;
  // Listing opens the source and stops: it needs no player, writes nothing and skips the checks in
  // packScene. The allowed outside paths are therefore handed over here, before the file is
  // opened.
  if (options.list) {
    import.files.allowOutside = options.allowOutside;
    openSource(import, options.scenePath, true);
    // The strings behind c_str() are temporaries that live until the end of this statement, so
    // they must be built inside the call. They go through %s, so a percent sign in an animation's
    // name is printed as it is.
    std::printf("%s: %u animations\n%s%s", options.scenePath.c_str(), import.source->mNumAnimations,
                describeAnimations(import.source).c_str(), describeTimelineRule(import.source).c_str());
    return exitSuccess;
  }
  packScene(options, import);
  return exitSuccess;
}
