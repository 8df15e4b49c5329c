// Windows of other processes (the preview parent, the window a screen-saver
// daemon names): checked and watched on an X11 connection of our own, so a
// bad id is a clean refusal and the window's resizes and end reach us.
#include "platform/linux/window_table.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

Display* display = nullptr;
bool displayFailed = false;
int lastXError = 0;
std::vector<unsigned long> watched;

// Swallows the error and remembers it: an X error must never end the saver
// (Xlib's default handler exits), and the checks below read the code.
int onXError(Display*, XErrorEvent* event) {
  lastXError = event->error_code;
  return 0;
}

Display* ownDisplay() {
  if (!display && !displayFailed) {
    display = XOpenDisplay(nullptr);
    displayFailed = display == nullptr;
  }
  return display;
}

WindowHandle ourWindowOver(unsigned long xid) {
  for (WindowHandle handle : windowHandles()) {
    WindowEntry* window = findWindow(handle);
    if (window && foreignWindowOf(*window) == xid) return handle;
  }
  return 0;
}

}  // namespace

void installXErrorHandler() {
  XSetErrorHandler(onXError);
  installXConnectionLossHandler();
}

bool foreignWindowExists(unsigned long xid, int32_t* width, int32_t* height) {
  Display* own = ownDisplay();
  if (!own) {
    setLastError("window " + std::to_string(xid) + " cannot be checked: no X11 display can be opened");
    return false;
  }
  lastXError = 0;
  XWindowAttributes attributes{};
  Status found = XGetWindowAttributes(own, ::Window(xid), &attributes);
  XSync(own, False);
  if (!found || lastXError != 0) {
    setLastError("window " + std::to_string(xid) + " does not exist");
    return false;
  }
  if (attributes.c_class != InputOutput) {
    setLastError("window " + std::to_string(xid) + " cannot be drawn into (an input-only window)");
    return false;
  }
  if (width) *width = attributes.width;
  if (height) *height = attributes.height;
  return true;
}

void watchForeignWindow(unsigned long xid) {
  Display* own = ownDisplay();
  if (!own) return;
  // Selecting on our own connection adds to whatever the owner and SDL
  // select: each client has its own event mask on a window.
  XSelectInput(own, ::Window(xid), StructureNotifyMask);
  XFlush(own);
  watched.push_back(xid);
}

void unwatchForeignWindow(unsigned long xid) {
  auto found = std::find(watched.begin(), watched.end(), xid);
  if (found == watched.end()) return;
  watched.erase(found);
  if (std::find(watched.begin(), watched.end(), xid) != watched.end()) return;
  lastXError = 0;
  XSelectInput(display, ::Window(xid), NoEventMask);  // a BadWindow for a gone window is swallowed
  XSync(display, False);
}

void gatherForeignEvents() {
  if (!display) return;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ConfigureNotify) {
      WindowHandle handle = ourWindowOver(event.xconfigure.window);
      WindowEntry* window = findWindow(handle);
      if (!window || (window->width == event.xconfigure.width && window->height == event.xconfigure.height)) continue;
      resizeSurface(*window, event.xconfigure.width, event.xconfigure.height);
      SendMessage(handle, WM_SIZE, 0, MAKELPARAM(uint32_t(event.xconfigure.width), uint32_t(event.xconfigure.height)));
    } else if (event.type == DestroyNotify) {
      WindowHandle handle = ourWindowOver(event.xdestroywindow.window);
      if (WindowEntry* window = findWindow(handle)) {
        // Nothing may be shown into the window any more; the saver closes in
        // its usual order.
        foreignWindowGone(*window);
        PostMessage(handle, WM_CLOSE, 0, 0);
      }
    }
  }
}

WindowHandle GetDesktopWindow() {
  // A screen-saver daemon names the window to draw in: hex "0x..." or decimal.
  // Blanks around the number are the daemon's formatting, not part of it.
  const char* named = std::getenv("XSCREENSAVER_WINDOW");
  if (!named) return DESKTOP_WINDOW;
  while (*named == ' ' || *named == '\t' || *named == '\n') ++named;
  if (!*named) return DESKTOP_WINDOW;
  bool hex = named[0] == '0' && (named[1] == 'x' || named[1] == 'X');
  const char* digits = hex ? named + 2 : named;
  if (!std::isxdigit(static_cast<unsigned char>(*digits))) return DESKTOP_WINDOW;
  char* end = nullptr;
  unsigned long long id = std::strtoull(digits, &end, hex ? 16 : 10);
  while (*end == ' ' || *end == '\t' || *end == '\n') ++end;
  // Only a whole number that can be an X11 id stands for a window.
  if (*end != 0 || id == 0 || id >= 0x20000000ull) return DESKTOP_WINDOW;
  return WindowHandle(id);
}
