// The monitors a full-screen window covers: one SDL window per monitor, all
// drawing with the window's one OpenGL context, so textures, display lists
// and state are made once whatever the number of monitors. The views the
// saver draws, the swaps of the other monitors, and monitors that come and
// go while it runs.
#include "platform/linux/surface.h"
#include "platform/views.h"

#include <algorithm>
#include <cstring>

namespace {

// The layout last asked for. The drawing code below goes by each surface's own `layout`, not by
// this.
uint32_t chosenLayout = LAYOUT_EACH_MONITOR;

// Only the top left corner counts: a monitor that changes resolution in place stays the same
// monitor, and mirrored ones of different sizes are one.
bool samePlace(const Rect& a, const Rect& b) { return a.left == b.left && a.top == b.top; }

Rect displayBounds(int index) {
  SDL_Rect r{};
  // The empty rectangle makes currentMonitors skip a display that cannot be read.
  if (SDL_GetDisplayBounds(index, &r) != 0) return Rect{};
  return Rect{r.x, r.y, r.x + r.w, r.y + r.h};
}

bool hasMonitors(const Surface& surface) { return surface.kind == SurfaceKind::FullScreen && !headlessVideo(); }

SDL_Window* createMonitorWindow(const Surface& surface, const Rect& bounds) {
  setContextAttributes(surface.createdDepth, surface.createdSamples);
  uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP |
                   (surface.sdlFlags & SDL_WINDOW_ALWAYS_ON_TOP);
  bool fitted = fittedHere(bounds);
  if (!fitted) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  SDL_Window* sdl = SDL_CreateWindow("Tessaloom", bounds.left, bounds.top, std::max<int>(bounds.right - bounds.left, 1),
                                     std::max<int>(bounds.bottom - bounds.top, 1), flags);
  if (sdl && fitted) fitToOutput(sdl, bounds);
  return sdl;
}

// Adds a window on the monitor at `bounds`, drawing with the surface's
// context; false (nothing added) when the context cannot draw into it.
bool addMonitor(Surface& surface, const Rect& bounds) {
  SDL_Window* sdl = createMonitorWindow(surface, bounds);
  if (!sdl) return false;
  if (SDL_GL_MakeCurrent(sdl, surface.gl) != 0) {
    destroySdlWindow(sdl);
    return false;
  }
  // Only the primary's swap waits for the display: one wait per frame, not
  // one per monitor.
  SDL_GL_SetSwapInterval(0);
  surface.others.push_back(MonitorSurface{sdl, bounds});
  return true;
}

// The window showing view `index`, and the view, for a surface with
// monitors; null past the end.
SDL_Window* viewOn(const WindowEntry& window, uint32_t index, View* view) {
  const Surface& surface = *window.surface;
  if (surface.layout == LAYOUT_PRIMARY_ONLY || surface.others.empty()) {
    if (index != 0) return nullptr;
    *view = View{0, 0, window.width, window.height};
    return surface.sdl;
  }
  if (index > surface.others.size()) return nullptr;
  SDL_Window* sdl = index == 0 ? surface.sdl : surface.others[index - 1].sdl;
  int width = window.width, height = window.height;
  if (index != 0) drawableSize(sdl, &width, &height);
  if (surface.layout != LAYOUT_SPAN) {
    *view = View{0, 0, width, height};
    return sdl;
  }
  std::vector<MonitorPlace> places;
  places.push_back(MonitorPlace{surface.bounds, 1});
  for (const MonitorSurface& other : surface.others) places.push_back(MonitorPlace{other.bounds, 1});
  MonitorPlace& here = places[index];
  int32_t desktopWidth = here.bounds.right - here.bounds.left;
  here.scale = desktopWidth > 0 ? std::max(1, (width + desktopWidth / 2) / desktopWidth) : 1;
  *view = spanView(here, virtualScreen(places.data(), places.size()));
  return sdl;
}

// Black, whatever the frame left in the clear colour and scissor.
void clearToBlack() {
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  if (scissor) glEnable(GL_SCISSOR_TEST);
}

}  // namespace

void setMonitorLayout(uint32_t layout) { chosenLayout = knownLayout(layout); }

uint32_t monitorLayout() { return chosenLayout; }

std::vector<Rect> currentMonitors() {
  std::vector<Rect> monitors;
  if (randrMonitors(&monitors)) return monitors;
  int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    Rect bounds = displayBounds(i);
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) continue;
    // Mirrored monitors share a place: one window covers them all.
    if (std::none_of(monitors.begin(), monitors.end(), [&](const Rect& m) { return samePlace(m, bounds); }))
      monitors.push_back(bounds);
  }
  return monitors;
}

void coverOtherMonitors(Surface& surface) {
  // Does nothing once other monitors are covered, so a repeated call adds no second set of
  // windows.
  if (!hasMonitors(surface) || !surface.others.empty()) return;
  std::vector<Rect> monitors = currentMonitors();
  if (monitors.empty()) return;
  surface.bounds = monitors[0];
  // A monitor whose window fails is left uncovered and the rest are still tried.
  for (size_t i = 1; i < monitors.size(); ++i) addMonitor(surface, monitors[i]);
  SDL_GL_MakeCurrent(surface.sdl, surface.gl);
}

void showBlack(Surface& surface) {
  // A Wayland window maps with its first frame, which sets its place and
  // scale: it waits for the scene's.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!hasMonitors(surface) || !surface.gl || !driver || std::strcmp(driver, "x11") != 0) return;
  for (MonitorSurface& other : surface.others) {
    SDL_GL_MakeCurrent(other.sdl, surface.gl);
    clearToBlack();
    swapWindow(other.sdl);
  }
  SDL_GL_MakeCurrent(surface.sdl, surface.gl);
  clearToBlack();
  swapWindow(surface.sdl);
  surface.unshown = nullptr;
}

void gatherMonitorChanges() {
  if (monitorsChangedOnX11()) refitMonitors();
}

void freeMonitorSurfaces(Surface& surface) {
  for (MonitorSurface& other : surface.others) destroySdlWindow(other.sdl);
  surface.others.clear();
  surface.unshown = nullptr;
}

void swapMonitors(Surface& surface) {
  SDL_Window* drawn = surface.unshown ? surface.unshown : surface.sdl;
  SDL_GL_MakeCurrent(drawn, surface.gl);
  swapWindow(drawn);
  surface.unshown = nullptr;
  if (surface.layout != LAYOUT_PRIMARY_ONLY) {
    SDL_GL_MakeCurrent(surface.sdl, surface.gl);
    return;
  }
  for (MonitorSurface& other : surface.others) {
    SDL_GL_MakeCurrent(other.sdl, surface.gl);
    clearToBlack();
    swapWindow(other.sdl);
  }
  SDL_GL_MakeCurrent(surface.sdl, surface.gl);
}

// The offset leads from that monitor's origin to the primary's: with the primary at 0 and the
// other at 1920, dx is 1920 and x = 100 becomes 2020. It is negative for a monitor to the left.
// When nothing is found, dx and dy are left untouched.
WindowHandle windowForMonitorId(uint32_t sdlId, int32_t* dx, int32_t* dy) {
  for (WindowHandle handle : windowHandles()) {
    WindowEntry* window = findWindow(handle);
    if (!window || !window->surface) continue;
    const Surface& surface = *window->surface;
    int32_t x = 0, y = 0;
    bool found = surface.sdl && SDL_GetWindowID(surface.sdl) == sdlId;
    for (const MonitorSurface& other : surface.others) {
      if (found || SDL_GetWindowID(other.sdl) != sdlId) continue;
      found = true;
      x = other.bounds.left - surface.bounds.left;
      y = other.bounds.top - surface.bounds.top;
    }
    if (!found) continue;
    if (dx) *dx = x;
    if (dy) *dy = y;
    return handle;
  }
  return 0;
}

void refitScale(Surface& surface, SDL_Window* sdl) {
  if (!sdl || surface.kind != SurfaceKind::FullScreen || (SDL_GetWindowFlags(sdl) & SDL_WINDOW_ALLOW_HIGHDPI)) return;
  if (sdl == surface.sdl && surface.bounds.right > surface.bounds.left) fitToOutput(sdl, surface.bounds);
  for (MonitorSurface& other : surface.others)
    if (other.sdl == sdl) fitToOutput(sdl, other.bounds);
}

// A null `sdl`, as when no window of ours has the keyboard focus, belongs to no window.
bool surfaceOfWindow(WindowHandle handle, SDL_Window* sdl) {
  WindowEntry* window = findWindow(handle);
  if (!sdl || !window || !window->surface) return false;
  const Surface& surface = *window->surface;
  return surface.sdl == sdl || std::any_of(surface.others.begin(), surface.others.end(),
                                           [&](const MonitorSurface& other) { return other.sdl == sdl; });
}

void refitMonitors() {
  std::vector<Rect> monitors = currentMonitors();
  for (WindowHandle handle : windowHandles()) {
    WindowEntry* window = findWindow(handle);
    if (!window || !window->surface || !window->surface->gl || !hasMonitors(*window->surface)) continue;
    Surface& surface = *window->surface;
    if (monitors.empty()) {
      // Nothing left to cover: the saver ends as it does when closed.
      PostMessage(handle, WM_CLOSE, 0, 0);
      continue;
    }
    auto present = [&](const Rect& bounds) {
      return std::any_of(monitors.begin(), monitors.end(), [&](const Rect& m) { return samePlace(m, bounds); });
    };
    surface.unshown = nullptr;
    std::erase_if(surface.others, [&](const MonitorSurface& other) {
      if (present(other.bounds)) return false;
      destroySdlWindow(other.sdl);
      return true;
    });
    bool resized = false;
    if (!present(surface.bounds)) {
      // The primary's monitor is gone: another covered monitor takes its
      // place, or a new window on what is now the first.
      SDL_Window* gone = surface.sdl;
      if (!surface.others.empty()) {
        surface.sdl = surface.others.front().sdl;
        surface.bounds = surface.others.front().bounds;
        surface.others.erase(surface.others.begin());
      } else {
        surface.sdl = createMonitorWindow(surface, monitors[0]);
        surface.bounds = monitors[0];
        if (surface.sdl) {
          SDL_ShowWindow(surface.sdl);
          placeOnMonitor(surface.sdl, surface.bounds);
        }
      }
      destroySdlWindow(gone);
      if (!surface.sdl) {
        PostMessage(handle, WM_CLOSE, 0, 0);
        continue;
      }
      SDL_GL_MakeCurrent(surface.sdl, surface.gl);
      SDL_GL_SetSwapInterval(1);
      resized = true;
    }
    for (const Rect& bounds : monitors) {
      bool covered = samePlace(bounds, surface.bounds) ||
                     std::any_of(surface.others.begin(), surface.others.end(),
                                 [&](const MonitorSurface& other) { return samePlace(other.bounds, bounds); });
      if (!covered && addMonitor(surface, bounds)) {
        SDL_ShowWindow(surface.others.back().sdl);
        placeOnMonitor(surface.others.back().sdl, bounds);
      }
    }
    // A monitor still where it was may have another size now (a new mode,
    // turned): its window follows, and the window's own resize reaches
    // the saver as any resize does.
    auto follow = [&](SDL_Window* sdl, Rect& bounds) {
      for (const Rect& now : monitors)
        if (samePlace(now, bounds) && (now.right != bounds.right || now.bottom != bounds.bottom)) {
          bounds = now;
          placeOnMonitor(sdl, now);
        }
    };
    follow(surface.sdl, surface.bounds);
    for (MonitorSurface& other : surface.others) follow(other.sdl, other.bounds);
    SDL_GL_MakeCurrent(surface.sdl, surface.gl);
    if (resized) {
      int width = 0, height = 0;
      drawableSize(surface.sdl, &width, &height);
      resizeSurface(*window, width, height);
      SendMessage(handle, WM_SIZE, 0, MAKELPARAM(uint32_t(width), uint32_t(height)));
    }
    InvalidateRect(handle, nullptr, false);
  }
}

// Agrees with viewOn: every index below this count has a view. 0 means there is no context to draw
// with.
uint32_t viewCount(WindowHandle handle) {
  WindowEntry* window = findWindow(handle);
  if (!window || !window->surface || !window->surface->gl) return 0;
  const Surface& surface = *window->surface;
  if (surface.layout == LAYOUT_PRIMARY_ONLY) return 1;
  return 1 + uint32_t(surface.others.size());
}

View beginView(WindowHandle handle, uint32_t index) {
  WindowEntry* window = findWindow(handle);
  if (!window || !window->surface || !window->surface->gl) return View{};
  Surface& surface = *window->surface;
  View view;
  SDL_Window* sdl = viewOn(*window, index, &view);
  if (!sdl) return View{};
  if (surface.unshown && surface.unshown != sdl) {
    SDL_GL_MakeCurrent(surface.unshown, surface.gl);
    swapWindow(surface.unshown);
  }
  if (!surface.others.empty()) surface.unshown = sdl;
  SDL_GL_MakeCurrent(sdl, surface.gl);
  int width = window->width, height = window->height;
  if (sdl != surface.sdl) drawableSize(sdl, &width, &height);
  applyView(view, width, height);
  return view;
}
