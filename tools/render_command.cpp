// render draws chosen scene times of a package headless, with the player's
// own frame renderer, and writes them as one PNG: a single frame, or a
// contact sheet of several frames in reading order with each frame's time
// printed in its top-left corner.
#include "platform/headless_gl.h"
#include "platform/platform.h"
#include "render/extensions.h"
#include "render/frame.h"
#include "scene/scene.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/inspect.h"
#include "tools/headless_frames.h"
#include "tools/pack/package_writer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const char renderUsage[] =
    "Usage: tessaloom-pack render FILE (--time T | --times A,B,C | --sheet N)\n"
    "                             [--size WxH] [--camera N] [--no-smooth-edges]\n"
    "                             -o OUT.png\n"
    "\n"
    "Draws scene times of a saver or bare package headless (no display needed)\n"
    "through the scene mode's camera (camera 0 for the dynamics and logo modes,\n"
    "which move their objects or camera themselves in the player), and writes\n"
    "them as one PNG.\n"
    "\n"
    "  --time T       one frame at scene time T (ticks)\n"
    "  --times A,B,C  a contact sheet of these times, in reading order\n"
    "  --sheet N      a contact sheet of N times spread over the timeline\n"
    "  --size WxH     the size of each frame (default 640x480)\n"
    "  --camera N     draw through camera N instead of the package's choice\n"
    "  --no-smooth-edges\n"
    "                 draw without multisampling, every pixel either inside or\n"
    "                 outside each triangle (for exact pixel comparisons)\n"
    "  -o, --output F the PNG file to write\n"
    "\n"
    "Sheets are laid out in rows, left to right, each frame with its time printed.\n";

// Both --times and --sheet are held to this count, at which the sheet becomes a grid of 16 by 16
// frames.
constexpr uint32_t maximumFrames = 256;
// At four bytes a pixel, a sheet of this size takes 1 GiB.
constexpr uint64_t maximumSheetPixels = 16384ull * 16384ull;

struct RenderOptions {
  std::string input, output;
  std::vector<uint32_t> times;
  // 0 doubles as "no --sheet given", which works because the parser accepts counts from 1 upwards.
  uint32_t sheet = 0;  // N of --sheet; the times follow from the timeline
  int width = 640, height = 480;
  // Camera 0 is a valid choice, so the number alone could not tell whether --camera was given.
  bool haveCamera = false;
  uint32_t camera = 0;
  bool smoothEdges = true;
};

std::vector<uint32_t> parseTimes(const std::string& text) {
  std::vector<uint32_t> times;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    // After the last comma, find returns npos and the count becomes huge; substr cuts it at the
    // end of the text. The loop stores a time before it can stop, so the list is not empty, and
    // the grid computation needs that.
    times.push_back(parseUnsigned(text.substr(start, comma - start), "a time"));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (times.size() > maximumFrames) throw UsageError("at most " + std::to_string(maximumFrames) + " times");
  return times;
}

// Occurrences of the time options are counted rather than flagged, so giving --time twice is
// refused just like mixing --time with --sheet. Checks for missing options wait until the whole
// line is read, because the order of options is free.
RenderOptions parseOptions(const Arguments& args) {
  RenderOptions options;
  int timeOptions = 0;
  for (OptionReader reader(args); reader.next();) {
    if (reader.is("--time")) {
      options.times = {parseUnsigned(reader.value(), "--time")};
      ++timeOptions;
    } else if (reader.is("--times")) {
      options.times = parseTimes(reader.value());
      ++timeOptions;
    } else if (reader.is("--sheet")) {
      options.sheet = parseUnsigned(reader.value(), "--sheet", 1, maximumFrames);
      ++timeOptions;
    } else if (reader.is("--size")) {
      parseSize(reader.value(), options.width, options.height);
    } else if (reader.is("--camera")) {
      options.camera = parseUnsigned(reader.value(), "--camera");
      options.haveCamera = true;
    } else if (reader.is("--no-smooth-edges")) {
      options.smoothEdges = false;
    } else if (reader.is("-o") || reader.is("--output")) {
      options.output = reader.value();
    } else if (!reader.isOption() && options.input.empty()) {
      options.input = reader.current();
    } else {
      reader.unknown();
    }
  }
  if (options.input.empty()) throw UsageError("no package given");
  if (timeOptions != 1) throw UsageError("give exactly one of --time, --times and --sheet");
  if (options.output.empty()) throw UsageError("no output file: give -o OUT.png");
  return options;
}

// N times from the first to the last frame of the timeline.
std::vector<uint32_t> spreadTimes(uint32_t count, uint32_t frameCount) {
  std::vector<uint32_t> times;
  uint32_t last = frameCount ? frameCount - 1 : 0;
  // The product is taken in 64 bits because last times i can exceed 32. With 101 frames and four
  // times, last is 100 and the results are 0, 33, 66 and 100. A single time is a special case,
  // since count - 1 would divide by zero. Asking for more times than there are frames repeats
  // some.
  for (uint32_t i = 0; i < count; ++i)
    times.push_back(count == 1 ? 0 : uint32_t(uint64_t(last) * i / (count - 1)));
  return times;
}

// ---------------------------------------------------------------- labels

// 3 x 5 glyphs, one row per 3 low bits, top row first.
const uint8_t digitGlyphs[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
const uint8_t letterT[5] = {2, 7, 2, 2, 3};

// The rectangle is clipped to the image on all four sides, so labels may reach past an edge
// without writing outside the buffer.
void fill(std::vector<uint8_t>& image, int imageWidth, int imageHeight, int x, int y, int w, int h, uint8_t value) {
  for (int row = std::max(0, y); row < std::min(imageHeight, y + h); ++row)
    for (int column = std::max(0, x); column < std::min(imageWidth, x + w); ++column) {
      uint8_t* pixel = &image[(size_t(row) * imageWidth + column) * 4];
      pixel[0] = pixel[1] = pixel[2] = value;
      pixel[3] = 255;
    }
}

// "t" and the time in white on a black box at (x, y).
void drawLabel(std::vector<uint8_t>& image, int imageWidth, int imageHeight, int x, int y, uint32_t time, int scale) {
  std::vector<const uint8_t*> glyphs = {letterT};
  for (char c : std::to_string(time)) glyphs.push_back(digitGlyphs[c - '0']);
  // A glyph is three columns wide and the fourth is the gap to the next one.
  int advance = 4 * scale;
  // The extra scale in the width is the left margin; the last glyph's own gap serves as the right
  // one. Seven rows are five of glyph and one of margin above and below. At scale 4 the time 325
  // has four glyphs, giving a box of 68 by 28 pixels.
  fill(image, imageWidth, imageHeight, x, y, int(glyphs.size()) * advance + scale, 7 * scale, 0);
  // Bit 4 of a row is its left column, so shifting 4 right by the column walks the bits from left
  // to right.
  for (size_t g = 0; g < glyphs.size(); ++g)
    for (int row = 0; row < 5; ++row)
      for (int column = 0; column < 3; ++column)
        if (glyphs[g][row] & (4 >> column))
          fill(image, imageWidth, imageHeight, x + scale + int(g) * advance + column * scale, y + scale + row * scale,
               scale, scale, 255);
}

}  // namespace

int renderCommand(const Arguments& args) {
  if (wantsHelp(args)) {
    std::fputs(renderUsage, stdout);
    return exitSuccess;
  }
  RenderOptions options = parseOptions(args);

  Presentation presentation;
  try {
    presentation = loadPackage(options.input);
  } catch (const PackageError& error) {
    // The file name is put in front unless the message already starts with it, so that the user
    // sees it once.
    std::string reason = error.what();
    if (reason.rfind(options.input, 0) == 0) throw;
    throw PackageError(options.input + ": " + reason);
  }
  std::vector<uint32_t> times =
      options.sheet ? spreadTimes(options.sheet, presentation.saver.frameCount) : options.times;

  uint32_t camera = packageCamera(presentation);
  if (options.haveCamera) camera = options.camera;
  // This is a warning and nothing more: camera goes on to drawSceneAt unchanged. A package without
  // cameras gets no message.
  if (camera >= scene.cameras.size() && !scene.cameras.empty())
    std::fprintf(stderr, "camera %u does not exist (the package has %zu): drawing through camera 0\n", camera,
                 scene.cameras.size());

  // Frames go in rows, as square a grid as the count allows.
  int columns = int(std::ceil(std::sqrt(double(times.size()))));
  // Rounding up keeps a partly filled last row: five times give three columns and (5 + 2) / 3 = 2
  // rows.
  int rows = int((times.size() + size_t(columns) - 1) / size_t(columns));
  int sheetWidth = columns * options.width, sheetHeight = rows * options.height;
  // The test comes before the buffer is allocated, and the product is formed in 64 bits because it
  // may not fit an int.
  if (uint64_t(sheetWidth) * uint64_t(sheetHeight) > maximumSheetPixels)
    throw UsageError("the sheet would be " + std::to_string(sheetWidth) + "x" + std::to_string(sheetHeight) +
                     " pixels: choose fewer times or a smaller --size");
  // Zeros leave the unused cells of the last row black once alpha is set to 255 below.
  std::vector<uint8_t> sheet(size_t(sheetWidth) * size_t(sheetHeight) * 4, 0);

  {
    HeadlessGl gl(options.width, options.height, options.smoothEdges ? smoothEdgeSamples : 0);
    if (options.smoothEdges && gl.smoothing.samples == 0)
      std::fprintf(stderr, "the OpenGL driver offers no multisampling: edges are drawn without smoothing\n");
    // Textures belong to this context: the scene goes while it is current,
    // whichever way the block is left.
    SceneRelease release;
    setDefaultGlState();
    initialiseExtensions();
    // Labels grow with the shorter side of a frame: 640x480 gives scale 4, and anything under 240
    // gives 1.
    int scale = std::max(1, std::min(options.width, options.height) / 120);
    for (size_t i = 0; i < times.size(); ++i) {
      if (times.size() > 1) std::fprintf(stderr, "drawing time %u (%zu of %zu)\n", times[i], i + 1, times.size());
      std::vector<uint8_t> frame = drawSceneAt(gl, times[i], camera);
      // In a three-column sheet of 640x480 frames, frame 4 falls in column 1 of row 1 and starts
      // at (640, 480).
      int x0 = int(i % size_t(columns)) * options.width, y0 = int(i / size_t(columns)) * options.height;
      size_t rowBytes = size_t(options.width) * 4;
      // Rows are copied one at a time because a sheet row is longer than a frame row when there
      // are several columns.
      for (int y = 0; y < options.height; ++y)
        std::copy_n(&frame[size_t(y) * rowBytes], rowBytes, &sheet[(size_t(y0 + y) * size_t(sheetWidth) + x0) * 4]);
      // The label has to follow the copy, which would otherwise overwrite it. A single frame stays
      // unlabelled.
      if (times.size() > 1) drawLabel(sheet, sheetWidth, sheetHeight, x0 + 2 * scale, y0 + 2 * scale, times[i], scale);
    }
  }

  // A frame's alpha is whatever blending left behind; a picture is opaque.
  for (size_t i = 3; i < sheet.size(); i += 4) sheet[i] = 255;
  writeFileAtomically(options.output, encodePng(uint32_t(sheetWidth), uint32_t(sheetHeight), PixelRgba, sheet.data()));
  std::printf("wrote %s: %zu frame%s of %dx%d, %dx%d pixels\n", options.output.c_str(), times.size(),
              times.size() == 1 ? "" : "s", options.width, options.height, sheetWidth, sheetHeight);
  return exitSuccess;
}
