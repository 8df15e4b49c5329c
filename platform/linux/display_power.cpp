// Whether the displays show nothing at all now. On X11: the monitors
// powered down by DPMS (standby, suspend or off), or the server's own screen
// saver blanking the screen. On Wayland: no output left (the compositor
// disabled every one; SDL goes on swapping into a surface nobody shows), or
// the compositor no longer showing our windows (wayland_frames.cpp). Frames
// drawn then are never seen, and only cost the processor and the battery.
// The displays are asked on a connection of our own, at most four times a
// second, so that frames come back within a quarter of a second of the
// screens; the compositor's frames are looked for every time, as they cost
// no round trip, and bring the frames back as soon as it shows a window.
#include "platform/linux/window_table.h"
#include "platform/system_clock.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t checkEveryUs = 250000;

// The compositor's wl_output globals, by name, on our own connection.
struct Outputs {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  std::vector<uint32_t> names;
};

void globalAdded(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, "wl_output") == 0) static_cast<Outputs*>(data)->names.push_back(name);
}

void globalRemoved(void* data, wl_registry*, uint32_t name) { std::erase(static_cast<Outputs*>(data)->names, name); }

const wl_registry_listener registryListener = {globalAdded, globalRemoved};

struct PowerWatch {
  bool opened = false;
  Display* display = nullptr;
  Outputs wayland;
  bool dpms = false;
  bool saver = false;
  uint64_t checkedUs = 0;
  bool checked = false;
  bool dark = false;
  // Never closed: the process's end does that, and a close in a static
  // destructor would talk to a server that may be gone by then.
};

PowerWatch watch;

void watchWaylandOutputs() {
  watch.wayland.display = wl_display_connect(nullptr);
  if (!watch.wayland.display) return;
  watch.wayland.registry = wl_display_get_registry(watch.wayland.display);
  wl_registry_add_listener(watch.wayland.registry, &registryListener, &watch.wayland);
  wl_display_roundtrip(watch.wayland.display);
}

// False when the compositor has no output now; true while it has, or when
// we cannot tell.
bool waylandOutputs() {
  if (!watch.wayland.display) return true;
  if (wl_display_roundtrip(watch.wayland.display) < 0) {
    // The compositor is gone: SDL's connection will say so.
    wl_display_disconnect(watch.wayland.display);
    watch.wayland = Outputs{};
    return true;
  }
  return !watch.wayland.names.empty();
}

Display* connection() {
  if (watch.opened) return watch.display;
  const char* driver = videoStarted() ? SDL_GetCurrentVideoDriver() : nullptr;
  if (!driver) return nullptr;
  watch.opened = true;
  if (std::strcmp(driver, "wayland") == 0) watchWaylandOutputs();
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
  if (watch.checked && now >= watch.checkedUs && now - watch.checkedUs < checkEveryUs)
    return watch.dark || framesStopped();
  watch.checked = true;
  watch.checkedUs = now;
  Display* display = connection();
  watch.dark = display ? darkNow(display) : !waylandOutputs();
  return watch.dark || framesStopped();
}
