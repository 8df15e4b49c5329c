#ifdef _WIN32
// MinGW's <GL/gl.h> reads <windows.h>, whose declarations clash with the
// contract's unless read the backend's way.
#include "platform/win32/windows_api.h"
#endif
#include "platform/views.h"

// On Windows, GL's header reads <windows.h> for these two alone, and that
// header's declarations clash with the contract's; the rest of the program
// defines them the same way.
#if defined(_WIN32) && !defined(APIENTRY)
#define APIENTRY __stdcall
#define WINGDIAPI __declspec(dllimport)
#endif
#include <GL/gl.h>

#include <algorithm>

Rect virtualScreen(const MonitorPlace* monitors, size_t count) {
  if (count == 0) return Rect{};
  Rect screen = monitors[0].bounds;
  for (size_t i = 1; i < count; ++i) {
    const Rect& b = monitors[i].bounds;
    screen.left = std::min(screen.left, b.left);
    screen.top = std::min(screen.top, b.top);
    screen.right = std::max(screen.right, b.right);
    screen.bottom = std::max(screen.bottom, b.bottom);
  }
  return screen;
}

View spanView(const MonitorPlace& monitor, const Rect& screen) {
  int32_t s = std::max(monitor.scale, 1);
  View view;
  view.x = (screen.left - monitor.bounds.left) * s;
  view.y = (monitor.bounds.bottom - screen.bottom) * s;
  view.width = (screen.right - screen.left) * s;
  view.height = (screen.bottom - screen.top) * s;
  return view;
}

uint32_t knownLayout(uint32_t layout) { return layout <= LAYOUT_PRIMARY_ONLY ? layout : LAYOUT_EACH_MONITOR; }

void applyView(const View& view, int32_t surfaceWidth, int32_t surfaceHeight) {
  glViewport(view.x, view.y, view.width, view.height);
  glScissor(view.x, view.y, view.width, view.height);
  bool inside = view.x >= 0 && view.y >= 0 && view.x + view.width <= surfaceWidth &&
                view.y + view.height <= surfaceHeight;
  bool whole = view.x == 0 && view.y == 0 && view.width == surfaceWidth && view.height == surfaceHeight;
  // A view that covers its surface, or reaches past it, is clipped by the
  // surface itself; the test would only cost a state change.
  if (inside && !whole)
    glEnable(GL_SCISSOR_TEST);
  else
    glDisable(GL_SCISSOR_TEST);
}
