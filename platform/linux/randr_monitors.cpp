// X11 monitors as RandR has them now. SDL reads its list of displays when
// video starts and, when a monitor changes mode or turns (or moves with a
// neighbour's change), keeps the old bounds and says nothing. So the
// full-screen saver reads the monitors from RandR on a connection of its
// own, hears RandR's change notices there, and places its windows itself.
#include "platform/linux/surface.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>

namespace {

Display* display = nullptr;
bool unavailable = false;
int eventBase = 0;

bool onX11() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "x11") == 0;
}

Display* connection() {
  if (display || unavailable) return display;
  unavailable = true;
  if (!onX11()) return nullptr;
  Display* opened = XOpenDisplay(nullptr);
  int errorBase = 0, major = 0, minor = 0;
  if (!opened) return nullptr;
  if (!XRRQueryExtension(opened, &eventBase, &errorBase) || !XRRQueryVersion(opened, &major, &minor) ||
      (major == 1 && minor < 3)) {
    XCloseDisplay(opened);
    return nullptr;
  }
  XRRSelectInput(opened, DefaultRootWindow(opened),
                 RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  XFlush(opened);
  display = opened;
  unavailable = false;
  return display;
}

}  // namespace

bool randrMonitors(std::vector<Rect>* monitors) {
  Display* own = connection();
  if (!own) return false;
  Window root = DefaultRootWindow(own);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(own, root);
  if (!resources) return false;
  RROutput primary = XRRGetOutputPrimary(own, root);
  std::vector<Rect> found;
  // The primary first, as SDL lists it; mirrored outputs share one place.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < resources->noutput; ++i) {
      RROutput output = resources->outputs[i];
      if ((pass == 0) != (output == primary)) continue;
      XRROutputInfo* info = XRRGetOutputInfo(own, resources, output);
      if (info && info->connection != RR_Disconnected && info->crtc) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(own, resources, info->crtc)) {
          Rect bounds{crtc->x, crtc->y, crtc->x + int32_t(crtc->width), crtc->y + int32_t(crtc->height)};
          bool placed = std::any_of(found.begin(), found.end(), [&](const Rect& m) {
            return m.left == bounds.left && m.top == bounds.top;
          });
          if (crtc->mode && crtc->width > 0 && crtc->height > 0 && !placed) found.push_back(bounds);
          XRRFreeCrtcInfo(crtc);
        }
      }
      if (info) XRRFreeOutputInfo(info);
    }
  }
  XRRFreeScreenResources(resources);
  if (found.empty()) return false;
  *monitors = found;
  return true;
}

bool monitorsChangedOnX11() {
  if (!display) return false;
  bool changed = false;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == eventBase + RRScreenChangeNotify || event.type == eventBase + RRNotify) {
      XRRUpdateConfiguration(&event);
      changed = true;
    }
  }
  return changed;
}

void placeOnMonitor(SDL_Window* sdl, const Rect& bounds) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
  // A window manager refits a full-screen window to its monitor by itself;
  // without one nobody would, and the move does no harm with one.
  XMoveResizeWindow(info.info.x11.display, info.info.x11.window, bounds.left, bounds.top,
                    unsigned(std::max(bounds.right - bounds.left, 1)), unsigned(std::max(bounds.bottom - bounds.top, 1)));
  XFlush(info.info.x11.display);
}
