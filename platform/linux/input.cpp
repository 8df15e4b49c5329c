// SDL's input and window events, mapped to the messages the saver handles.
#include "platform/linux/window_table.h"

#include <SDL.h>

namespace {

LParam position(int32_t x, int32_t y) { return MAKELPARAM(uint32_t(x), uint32_t(y)); }

void mapWindowEvent(const SDL_WindowEvent& event) {
  WindowHandle window = windowForSdlId(event.windowID);
  if (!window) return;
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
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
        if (entry->width == event.data1 && entry->height == event.data2) break;
        resizeSurface(*entry, event.data1, event.data2);
        SendMessage(window, WM_SIZE, 0, position(event.data1, event.data2));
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
      return WM_NULL;
  }
}

}  // namespace

void gatherSdlEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        requestCloseFromOutside();
        break;
      case SDL_WINDOWEVENT:
        mapWindowEvent(event.window);
        break;
      case SDL_KEYDOWN:
        if (WindowHandle window = windowForSdlId(event.key.windowID))
          PostMessage(window, WM_KEYDOWN, WParam(uint32_t(event.key.keysym.sym)), 1);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (WindowHandle window = windowForSdlId(event.button.windowID)) {
          uint32_t message = buttonMessage(event.button.button);
          if (message != WM_NULL) PostMessage(window, message, 0, position(event.button.x, event.button.y));
        }
        break;
      case SDL_MOUSEMOTION:
        if (WindowHandle window = windowForSdlId(event.motion.windowID))
          PostMessage(window, WM_MOUSEMOVE, 0, position(event.motion.x, event.motion.y));
        break;
      default:
        break;
    }
  }
}
