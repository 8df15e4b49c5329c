// Frame timers paced to the display: once per refresh of the monitor a
// window shows on, evenly spaced, and no faster than the swaps that wait for
// that monitor's vertical blank allow.
#include "platform/linux/surface.h"
#include "platform/system_clock.h"

#include <algorithm>

namespace {

// The refresh of the monitor the window's main SDL window is on; 0 when SDL
// does not know it. Several monitors' windows share one context and the
// frame waits for the primary's swap alone, so the primary's rate paces.
uint32_t refreshRate(const WindowEntry& window) {
  SDL_Window* sdl = window.surface ? window.surface->sdl : nullptr;
  int display = sdl ? SDL_GetWindowDisplayIndex(sdl) : -1;
  SDL_DisplayMode mode{};
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate > 0 ? uint32_t(mode.refresh_rate) : 0;
}

bool shownOnDisplay(const WindowEntry& window) {
  return window.surface && window.surface->gl && window.surface->kind != SurfaceKind::Offscreen && !headlessVideo();
}

}  // namespace

bool pacedTimer(const WindowEntry& window, const Timer& timer) {
  return shownOnDisplay(window) && uint64_t(timer.periodMs) * 1000 < window.pacing.periodUs;
}

bool pacedTimerDue(WindowEntry& window, bool remove) {
  uint64_t now = microsecondClock();
  // Nothing shows: no frames, and the loop only naps, waking for input.
  if (!frameDue(window.pacing, now) || displaysDark()) return false;
  if (remove) {
    // Read each frame: a display mode change or a move to another monitor
    // changes the rate.
    window.pacing.periodUs = refreshPeriodUs(refreshRate(window));
    frameStarted(window.pacing, now);
  }
  return true;
}

uint64_t untilPacedFrame(uint64_t limitUs) {
  uint64_t wait = limitUs;
  uint64_t now = microsecondClock();
  bool paced = false;
  for (WindowHandle handle : windowHandles()) {
    WindowEntry* window = findWindow(handle);
    if (!window || window->destroying) continue;
    for (const Timer& timer : window->timers)
      if (pacedTimer(*window, timer)) {
        paced = true;
        wait = std::min(wait, untilFrameDue(window->pacing, now));
      }
  }
  if (!paced || displaysDark()) return limitUs;
  // Never a spin: a frame that is due already waits for the loop's next look.
  return std::max<uint64_t>(std::min(wait, limitUs), std::min<uint64_t>(limitUs, 200));
}

void swapTimed(WindowEntry& window, uint64_t startUs, uint64_t endUs) {
  framePresented(window.pacing, startUs, endUs);
}

std::string framePacing(WindowHandle handle) {
  WindowEntry* window = findWindow(handle);
  if (!window) return "no window";
  bool paced = std::any_of(window->timers.begin(), window->timers.end(),
                           [&](const Timer& timer) { return pacedTimer(*window, timer); });
  if (!paced) return "the 10 ms timer";
  uint32_t rate = refreshRate(*window);
  std::string text = "once per refresh (" + (rate ? std::to_string(rate) + " Hz" : "60 Hz assumed") + ")";
  int interval = SDL_GL_GetSwapInterval();
  return text + ", swap interval " + std::to_string(interval);
}
