// Display modes on Windows: the primary display's list, its current mode, and
// the temporary change for a full-screen run.
#include "platform/win32/monitors.h"

#include <cstddef>
#include <cstdlib>

namespace {

DevMode fromSystem(const DEVMODEA& mode) {
  DevMode ours;
  ours.bitsPerPixel = mode.dmBitsPerPel;
  ours.width = mode.dmPelsWidth;
  ours.height = mode.dmPelsHeight;
  // 0 and 1 both mean "the hardware's default rate": no rate to show.
  ours.refreshRate = mode.dmDisplayFrequency > 1 ? mode.dmDisplayFrequency : 0;
  return ours;
}

// A temporary mode of ours is on the primary display. The saver restores it
// as it closes; this catches the ways out that skip that (a window refused
// or destroyed from outside, an exception, a return from main).
bool changeInForce = false;

void restoreAtExit() { restoreChangedDisplayMode(); }

DEVMODEA emptyMode() {
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  return mode;
}

}  // namespace

bool EnumDisplaySettings(uint32_t index, DevMode* mode) {
  DEVMODEA system = emptyMode();
  if (!EnumDisplaySettingsA(nullptr, index, &system)) return false;
  *mode = fromSystem(system);
  return true;
}

DevMode currentDisplayMode() {
  DEVMODEA system = emptyMode();
  if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &system)) {
    // Without an answer the full-screen window still covers the screen.
    DevMode screen;
    screen.width = uint32_t(GetSystemMetrics(SM_CXSCREEN));
    screen.height = uint32_t(GetSystemMetrics(SM_CYSCREEN));
    screen.bitsPerPixel = 32;
    return screen;
  }
  return fromSystem(system);
}

void restoreChangedDisplayMode() {
  if (!changeInForce) return;
  changeInForce = false;
  ChangeDisplaySettingsA(nullptr, 0);
}

int32_t ChangeDisplaySettings(const DevMode* mode, uint32_t flags) {
  if (!mode) {
    changeInForce = false;
    return ChangeDisplaySettingsA(nullptr, flags);
  }
  // The structure without its two panning fields, as the mode change has
  // always been asked for.
  DEVMODEA system{};
  system.dmSize = offsetof(DEVMODEA, dmPanningWidth);
  system.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  system.dmBitsPerPel = mode->bitsPerPixel;
  system.dmPelsWidth = mode->width;
  system.dmPelsHeight = mode->height;
  system.dmDisplayFrequency = mode->refreshRate;
  // No device name: the primary display alone changes; the others keep
  // their modes and places.
  LONG result = ChangeDisplaySettingsA(&system, flags);
  if (result == DISP_CHANGE_SUCCESSFUL && (flags & CDS_FULLSCREEN)) {
    static bool registered = std::atexit(restoreAtExit) == 0;
    (void)registered;
    changeInForce = true;
  }
  return result;
}
