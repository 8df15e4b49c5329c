// The display modes offered to the user, and the temporary change to the
// chosen one while the full-screen saver runs.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <vector>

struct DisplayMode {
  std::string text;  // the label shown to the user
  uint32_t refreshRate = 0;  // Hz; 0 when the system reports none
  uint32_t bitDepth = 0;
  uint32_t height = 0;
  uint32_t width = 0;
};

// "1024x768 32 Bit Colour 75hz"; the frequency is left out when it is 0.
std::string displayModeLabel(uint32_t width, uint32_t height, uint32_t bitDepth, uint32_t refreshRate);
DisplayMode makeDisplayMode(const DevMode& mode);

// The modes of 16, 24 or 32 bits per pixel among systemModes, in their
// order, duplicates kept.
std::vector<DisplayMode> displayModeList(const std::vector<DevMode>& systemModes);
// The same over the primary display's modes as the system lists them.
std::vector<DisplayMode> enumerateDisplayModes();

// Tries the mode and puts it in force only when the test passes; a refused
// mode leaves the display as it is. Logs the request.
void changeDisplayMode(uint32_t width, uint32_t height, uint32_t bitDepth, uint32_t refreshRate);

// Back to the desktop's own mode, whether or not a change was made.
void restoreDisplayMode();
