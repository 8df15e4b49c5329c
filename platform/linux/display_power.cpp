// Whether the X server shows nothing at all now: its monitors powered down
// by DPMS (standby, suspend or off), or its own screen saver blanking the
// screen. Frames drawn then are never seen, and only cost the processor and
// the battery. Asked on a connection of our own, at most four times a
// second, so that frames come back within a quarter of a second of the
// screens.
#include "platform/linux/window_table.h"
#include "platform/system_clock.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <cstring>

namespace {

constexpr uint64_t checkEveryUs = 250000;

struct PowerWatch {
  bool opened = false;
  Display* display = nullptr;
  bool dpms = false;
  bool saver = false;
  uint64_t checkedUs = 0;
  bool checked = false;
  bool dark = false;

  ~PowerWatch() {
    if (display) XCloseDisplay(display);
  }
};

PowerWatch watch;

Display* connection() {
  if (watch.opened) return watch.display;
  // Only where our windows are X11 windows: Wayland's outputs tell by their
  // frame callbacks instead.
  const char* driver = videoStarted() ? SDL_GetCurrentVideoDriver() : nullptr;
  if (!driver) return nullptr;
  watch.opened = true;
  if (std::strcmp(driver, "x11") != 0) return nullptr;
  watch.display = XOpenDisplay(nullptr);
  if (!watch.display) return nullptr;
  int event = 0, error = 0;
  watch.dpms = DPMSQueryExtension(watch.display, &event, &error) && DPMSCapable(watch.display);
  watch.saver = XScreenSaverQueryExtension(watch.display, &event, &error);
  return watch.display;
}

bool darkNow(Display* display) {
  CARD16 level = DPMSModeOn;
  BOOL enabled = False;
  if (watch.dpms && DPMSInfo(display, &level, &enabled) && enabled && level != DPMSModeOn) return true;
  XScreenSaverInfo info{};
  return watch.saver && XScreenSaverQueryInfo(display, DefaultRootWindow(display), &info) &&
         info.state == ScreenSaverOn;
}

}  // namespace

bool displaysDark() {
  uint64_t now = microsecondClock();
  if (watch.checked && now >= watch.checkedUs && now - watch.checkedUs < checkEveryUs) return watch.dark;
  watch.checked = true;
  watch.checkedUs = now;
  Display* display = connection();
  watch.dark = display && darkNow(display);
  return watch.dark;
}
