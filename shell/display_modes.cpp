// Display modes: the list the dialog offers, the current mode that sizes the
// full-screen window, and the test-then-change that a chosen mode goes
// through.
#include "shell/display_modes.h"

#include "shell/log.h"
#include "shell/screensaver.h"

#include <cstdio>

std::string displayModeLabel(uint32_t width, uint32_t height, uint32_t bitDepth, uint32_t refreshRate) {
  char text[96];
  int length = std::snprintf(text, sizeof text, "%ux%u %u Bit Colour", width, height, bitDepth);
  if (refreshRate != 0) std::snprintf(text + length, sizeof text - length, " %uhz", refreshRate);
  return text;
}

DisplayMode makeDisplayMode(const DevMode& mode) {
  return DisplayMode{displayModeLabel(mode.width, mode.height, mode.bitsPerPixel, mode.refreshRate), mode.refreshRate,
                     mode.bitsPerPixel, mode.height, mode.width};
}

std::vector<DisplayMode> displayModeList(const std::vector<DevMode>& systemModes) {
  std::vector<DisplayMode> modes;
  for (const DevMode& mode : systemModes) {
    // Palette modes cannot show the scene's colours: they are never offered.
    if (mode.bitsPerPixel == 16 || mode.bitsPerPixel == 24 || mode.bitsPerPixel == 32)
      modes.push_back(makeDisplayMode(mode));
  }
  return modes;
}

std::vector<DisplayMode> enumerateDisplayModes() {
  std::vector<DevMode> systemModes;
  DevMode mode;
  for (uint32_t index = 0; EnumDisplaySettings(index, &mode); ++index) systemModes.push_back(mode);
  return displayModeList(systemModes);
}

DisplayMode ScreenSaver::currentDisplayMode() { return makeDisplayMode(::currentDisplayMode()); }

void changeDisplayMode(uint32_t width, uint32_t height, uint32_t bitDepth, uint32_t refreshRate) {
  Log::message("Changing display mode to %ux%ux%u at %uHz", width, height, bitDepth, refreshRate);
  DevMode mode{bitDepth, width, height, refreshRate};
  // The change is temporary (never written to the system's settings), and is
  // made only for a mode the display says it can show.
  if (ChangeDisplaySettings(&mode, CDS_TEST) == DISP_CHANGE_SUCCESSFUL) {
    ChangeDisplaySettings(&mode, CDS_FULLSCREEN);
    return;
  }
  // Settings written by hand (a depth of 0, a size the monitor lost) name
  // modes the display does not have: the line above must not stand alone.
  DevMode kept = ::currentDisplayMode();
  Log::message("The display offers no such mode: it stays at %ux%ux%u at %uHz", kept.width, kept.height,
               kept.bitsPerPixel, kept.refreshRate);
}

void restoreDisplayMode() { ChangeDisplaySettings(nullptr, 0); }
