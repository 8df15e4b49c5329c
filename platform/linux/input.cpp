// SDL's input and window events, mapped to the messages the saver handles.
#include "platform/linux/surface.h"

#include <algorithm>
#include <vector>

namespace {

LParam position(int32_t x, int32_t y) { return MAKELPARAM(uint32_t(x), uint32_t(y)); }

// Windows whose focus loss waits for the end of the events at hand: the
// focus may only be moving between the monitors of one window.
std::vector<WindowHandle> focusLeaving;

bool coversSeveralMonitors(WindowHandle handle) {
  WindowEntry* window = findWindow(handle);
  return window && window->surface && !window->surface->others.empty();
}

// Mouse positions on another monitor count from the primary monitor's
// origin, as on one window over them all: the same spot on two monitors is
// two places.
WindowHandle pointerWindow(uint32_t sdlId, int32_t* x, int32_t* y) {
  int32_t dx = 0, dy = 0;
  WindowHandle window = windowForMonitorId(sdlId, &dx, &dy);
  *x += dx;
  *y += dy;
  return window;
}

void mapWindowEvent(const SDL_WindowEvent& event) {
  WindowHandle window = windowForSdlId(event.windowID);
  if (!window) return;
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (coversSeveralMonitors(window)) {
        if (std::find(focusLeaving.begin(), focusLeaving.end(), window) == focusLeaving.end())
          focusLeaving.push_back(window);
        break;
      }
      PostMessage(window, WM_ACTIVATEAPP, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      PostMessage(window, WM_ACTIVATEAPP, 1, 0);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      PostMessage(window, WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if (WindowEntry* entry = findWindow(window)) {
        // The window's size is its primary surface's; a monitor beside it
        // keeps its own size, read when its view is drawn.
        SDL_Window* sdl = SDL_GetWindowFromID(event.windowID);
        if (!entry->surface) break;
        refitScale(*entry->surface, sdl);
        if (entry->surface->sdl != sdl) break;
        // In drawing pixels, which a scaled Wayland output has more of.
        int width = event.data1, height = event.data2;
        if (entry->surface->kind == SurfaceKind::FullScreen && !headlessVideo()) drawableSize(sdl, &width, &height);
        if (entry->width == width && entry->height == height) break;
        resizeSurface(*entry, width, height);
        SendMessage(window, WM_SIZE, 0, position(width, height));
      }
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      InvalidateRect(window, nullptr, false);
      break;
    default:
      break;
  }
}

uint32_t buttonMessage(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return WM_LBUTTONDOWN;
    case SDL_BUTTON_RIGHT:
      return WM_RBUTTONDOWN;
    case SDL_BUTTON_MIDDLE:
      return WM_MBUTTONDOWN;
    default:
      // X1, X2 and any further button: side buttons, as Windows has them.
      return WM_XBUTTONDOWN;
  }
}

// The keys Windows sends as system keys (its menu's keys): Alt and F10
// alone, and any key with Alt held.
uint32_t keyMessage(const SDL_Keysym& key) {
  bool alt = key.sym == SDLK_LALT || key.sym == SDLK_RALT || (key.mod & KMOD_ALT);
  return alt || key.sym == SDLK_F10 ? WM_SYSKEYDOWN : WM_KEYDOWN;
}

// SDL counts the wheel in notches (positive away from the user and to the
// right); Windows in 120ths of one.
WParam wheelDistance(int32_t notches) { return WParam(MAKELPARAM(0, uint32_t(notches * 120))); }

}  // namespace

void gatherSdlEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        if (waylandConnectionBroken()) endForLostDisplay();
        requestCloseFromOutside();
        break;
      case SDL_WINDOWEVENT:
        mapWindowEvent(event.window);
        break;
      case SDL_KEYDOWN:
        if (WindowHandle window = windowForSdlId(event.key.windowID))
          PostMessage(window, keyMessage(event.key.keysym), WParam(uint32_t(event.key.keysym.sym)), 1);
        break;
      case SDL_MOUSEBUTTONDOWN: {
        int32_t x = event.button.x, y = event.button.y;
        if (WindowHandle window = pointerWindow(event.button.windowID, &x, &y)) {
          uint32_t message = buttonMessage(event.button.button);
          WParam side = message == WM_XBUTTONDOWN ? WParam(MAKELPARAM(0, event.button.button - SDL_BUTTON_X1 + 1u)) : 0;
          PostMessage(window, message, side, position(x, y));
        }
        break;
      }
      case SDL_MOUSEWHEEL:
        if (WindowHandle window = windowForSdlId(event.wheel.windowID)) {
          if (event.wheel.y != 0) PostMessage(window, WM_MOUSEWHEEL, wheelDistance(event.wheel.y), 0);
          if (event.wheel.x != 0) PostMessage(window, WM_MOUSEHWHEEL, wheelDistance(event.wheel.x), 0);
        }
        break;
      case SDL_MOUSEMOTION: {
        int32_t x = event.motion.x, y = event.motion.y;
        if (WindowHandle window = pointerWindow(event.motion.windowID, &x, &y))
          PostMessage(window, WM_MOUSEMOVE, 0, position(x, y));
        break;
      }
      case SDL_DISPLAYEVENT:
        if (event.display.event == SDL_DISPLAYEVENT_CONNECTED || event.display.event == SDL_DISPLAYEVENT_DISCONNECTED)
          refitMonitors();
        break;
      default:
        break;
    }
  }
  // Focus that went to another monitor of the same window stays with it.
  SDL_Window* focus = SDL_GetKeyboardFocus();
  for (WindowHandle window : focusLeaving)
    if (!surfaceOfWindow(window, focus)) PostMessage(window, WM_ACTIVATEAPP, 0, 0);
  focusLeaving.clear();
}
