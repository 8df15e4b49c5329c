// The display going away under the saver: the X server ended (a logout, a
// display-manager restart, the server killed), our X connection cut, or the
// Wayland compositor gone. Nothing can be drawn, shown or put back through a
// dead connection, and every call on one either ends the process (Xlib's
// default handler calls exit, whose destructors then free windows on the
// dead connection and spin there) or fails. So the process ends right where
// the loss is noticed: the shell's last words, a word to the guardian, and
// _exit, with no destructor run.
#include "platform/linux/surface.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

void (*lastWords)() = nullptr;

int onXConnectionLost(Display*) { endForLostDisplay(); }

}  // namespace

void onDisplayLost(void (*words)()) { lastWords = words; }

void endForLostDisplay() {
  // Whatever runs from here may meet the dead connection again (a log line
  // cannot, but a second loss noticed on the way out must not recurse).
  static bool ending = false;
  if (!ending) {
    ending = true;
    displayConnectionLost();
    if (lastWords) lastWords();
  }
  _exit(0);
}

void installXConnectionLossHandler() { XSetIOErrorHandler(onXConnectionLost); }

bool waylandConnectionBroken() {
  for (WindowHandle handle : windowHandles()) {
    WindowEntry* window = findWindow(handle);
    if (!window || !window->surface || !window->surface->sdl) continue;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window->surface->sdl, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
    return wl_display_get_error(info.info.wl.display) != 0;
  }
  return false;
}
