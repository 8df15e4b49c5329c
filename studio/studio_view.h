// The studio's view: the preview's package loaded into the process-wide
// scene and drawn by the player's own renderer into a headless context, the
// frame read back for whatever toolkit shows it. The scene mode is drawn at
// the time asked for; the logo and dynamics modes run the player's own mode
// objects on their own clock. No toolkit here.
#pragma once

#include "shell/screensaver.h"
#include "tools/headless_frames.h"

#include <cstdint>
#include <memory>
#include <vector>

struct StudioView {
  std::unique_ptr<HeadlessGl> gl;
  std::vector<uint8_t> payload;  // the inflated package shown
  Presentation presentation;
  std::unique_ptr<ScreenSaver> mode;  // the logo or dynamics mode running; null in the scene mode
  int width = 0, height = 0;
  bool smoothEdges = true;
};

// Shows payload in a fresh width x height context (multisampled with
// smoothEdges, as the player's setting does): the scene before it goes with
// its textures. Throws PackageError for a payload the player would refuse,
// and std::runtime_error when no context can be made; the view is then empty.
void showPayload(StudioView& view, std::vector<uint8_t> payload, int width, int height, bool smoothEdges);
// The same payload at another size or smoothing.
void reshapeView(StudioView& view, int width, int height, bool smoothEdges);
// The frame at the scene time through the package's camera (in the scene
// mode; the other modes show their next frame), RGBA rows top row first;
// empty when nothing is shown.
std::vector<uint8_t> drawView(StudioView& view, uint32_t time);
// The scene and the context released.
void closeView(StudioView& view);
