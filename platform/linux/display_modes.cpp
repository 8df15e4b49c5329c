// The primary display's modes through SDL: enumeration, the current mode,
// and the temporary change that a full-screen window of ours carries.
#include "platform/linux/window_table.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// The mode that ChangeDisplaySettings put in force, with SDL's own record of
// it (what SDL_SetWindowDisplayMode needs).
std::optional<DevMode> inForce;
SDL_DisplayMode inForceSdl{};

uint32_t bitsPerPixel(uint32_t format) {
  // Storage size, the way display settings count it: 8-bit RGB held in
  // 32-bit words is a 32-bit mode even though SDL calls it 24 bits.
  return uint32_t(SDL_BYTESPERPIXEL(format)) * 8;
}

DevMode fromSdl(const SDL_DisplayMode& mode) {
  return DevMode{bitsPerPixel(mode.format), uint32_t(mode.w), uint32_t(mode.h), uint32_t(std::max(mode.refresh_rate, 0))};
}

// The size a display without a real mode stands for: TESSALOOM_SIZE=WxH, or
// 1280 x 720.
DevMode configuredMode() {
  DevMode mode{32, 1280, 720, 0};
  if (const char* size = std::getenv("TESSALOOM_SIZE")) {
    unsigned width = 0, height = 0;
    char end = 0;
    if (std::sscanf(size, "%ux%u%c", &width, &height, &end) == 2 && width > 0 && height > 0 && width <= 16384 &&
        height <= 16384) {
      mode.width = width;
      mode.height = height;
    }
  }
  return mode;
}

bool noRealModes() { return !startVideo() || headlessVideo(); }

bool findSdlMode(const DevMode& wanted, SDL_DisplayMode* found) {
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) != 0) break;
    DevMode candidate = fromSdl(mode);
    if (candidate.width == wanted.width && candidate.height == wanted.height &&
        candidate.bitsPerPixel == wanted.bitsPerPixel &&
        (wanted.refreshRate == 0 || candidate.refreshRate == wanted.refreshRate)) {
      *found = mode;
      return true;
    }
  }
  return false;
}

void announceDisplayChange() {
  DevMode mode = currentDisplayMode();
  for (WindowHandle window : topLevelWindows())
    SendMessage(window, WM_DISPLAYCHANGE, mode.bitsPerPixel, MAKELPARAM(mode.width, mode.height));
}

}  // namespace

bool displayModeInForce(DevMode* mode, void* sdlMode) {
  if (!inForce) return false;
  if (mode) *mode = *inForce;
  if (sdlMode) *static_cast<SDL_DisplayMode*>(sdlMode) = inForceSdl;
  return true;
}

bool EnumDisplaySettings(uint32_t index, DevMode* mode) {
  if (noRealModes()) {
    if (index != 0) return false;
    *mode = configuredMode();
    return true;
  }
  SDL_DisplayMode sdlMode;
  if (index > uint32_t(INT32_MAX) || SDL_GetDisplayMode(0, int(index), &sdlMode) != 0) return false;
  *mode = (sdlMode.w <= 0 || sdlMode.h <= 0) ? configuredMode() : fromSdl(sdlMode);
  return true;
}

DevMode currentDisplayMode() {
  if (inForce) return *inForce;
  if (noRealModes()) return configuredMode();
  SDL_DisplayMode sdlMode;
  if (SDL_GetDesktopDisplayMode(0, &sdlMode) != 0 || sdlMode.w <= 0 || sdlMode.h <= 0) return configuredMode();
  return fromSdl(sdlMode);
}

int32_t ChangeDisplaySettings(const DevMode* mode, uint32_t flags) {
  if (!mode) {
    if (!inForce) return DISP_CHANGE_SUCCESSFUL;
    inForce.reset();
    refreshFullScreenWindows();
    displayChangeUndone();
    announceDisplayChange();
    return DISP_CHANGE_SUCCESSFUL;
  }
  SDL_DisplayMode sdlMode{};
  if (noRealModes()) {
    DevMode only = configuredMode();
    if (mode->width != only.width || mode->height != only.height || mode->bitsPerPixel != only.bitsPerPixel)
      return DISP_CHANGE_BADMODE;
    sdlMode.w = int(only.width);
    sdlMode.h = int(only.height);
  } else if (!findSdlMode(*mode, &sdlMode)) {
    return DISP_CHANGE_BADMODE;
  }
  if (flags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
  inForce = *mode;
  if (mode->refreshRate == 0) inForce->refreshRate = uint32_t(std::max(sdlMode.refresh_rate, 0));
  inForceSdl = sdlMode;
  refreshFullScreenWindows();
  announceDisplayChange();
  return DISP_CHANGE_SUCCESSFUL;
}
