// Full-screen windows on scaled Wayland outputs. SDL's own high-DPI mode
// guesses a new window's scale as the largest of all outputs and follows the
// outputs the surface enters; on a desk with outputs at different scales a
// frame drawn at the guess, shown at the output's own scale, overhangs onto
// the next output, whose scale SDL then takes up: buffers that grow and
// shrink on every frame. Here the window is made at its output's logical
// size, and a viewport shows a buffer of exactly the output's pixels at that
// size. A surface with a viewport is as large as the viewport says whatever
// its buffer, so nothing can overhang, and fractional scales get their exact
// pixels too.
#include "platform/linux/surface.h"

#include <SDL_syswm.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include "viewporter-client.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

struct Scaled {
  wp_viewport* viewport = nullptr;
  wl_egl_window* eglWindow = nullptr;
  int width = 0, height = 0;  // the buffer, in pixels
};

std::map<SDL_Window*, Scaled> scaledWindows;
wl_display* boundDisplay = nullptr;
wp_viewporter* viewporter = nullptr;
wl_event_queue* queue = nullptr;

void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, wp_viewporter_interface.name) == 0)
    viewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

// The compositor's viewporter, bound once per connection on a queue of our
// own, so SDL's dispatching never sees our registry's events.
wp_viewporter* viewporterOn(wl_display* display) {
  if (display == boundDisplay) return viewporter;
  boundDisplay = display;
  viewporter = nullptr;
  queue = wl_display_create_queue(display);
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  wl_registry* registry = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  wl_registry_add_listener(registry, &registryListener, nullptr);
  wl_display_roundtrip_queue(display, queue);
  wl_registry_destroy(registry);
  return viewporter;
}

bool waylandParts(SDL_Window* sdl, wl_display** display, wl_surface** surface, wl_egl_window** eglWindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
  *display = info.info.wl.display;
  *surface = info.info.wl.surface;
  *eglWindow = info.info.wl.egl_window;
  return *display && *surface && *eglWindow;
}

// The pixels of the output at this logical place: SDL lists an output's own
// mode first, in pixels, and gives its bounds in logical units.
bool outputPixels(const Rect& bounds, int* width, int* height) {
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect logical{};
    SDL_DisplayMode native{};
    if (SDL_GetDisplayBounds(i, &logical) != 0 || logical.x != bounds.left || logical.y != bounds.top) continue;
    if (SDL_GetDisplayMode(i, 0, &native) != 0 || native.w <= 0 || native.h <= 0) return false;
    *width = native.w;
    *height = native.h;
    return true;
  }
  return false;
}

}  // namespace

bool fittedHere(const Rect& bounds) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "wayland") != 0) return false;
  // SDL starts every high-DPI window at the largest scale of all outputs:
  // right for an output at that scale, wrong for the others.
  double largest = 0, here = 0;
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect logical{};
    SDL_DisplayMode native{};
    if (SDL_GetDisplayBounds(i, &logical) != 0 || logical.w <= 0 || SDL_GetDisplayMode(i, 0, &native) != 0) continue;
    double scale = double(native.w) / logical.w;
    largest = std::max(largest, scale);
    if (logical.x == bounds.left && logical.y == bounds.top) here = scale;
  }
  return here > 0 && here < largest - 0.01;
}

void fitToOutput(SDL_Window* sdl, const Rect& bounds) {
  wl_display* display = nullptr;
  wl_surface* surface = nullptr;
  wl_egl_window* eglWindow = nullptr;
  int pixelWidth = 0, pixelHeight = 0;
  if (!sdl || !waylandParts(sdl, &display, &surface, &eglWindow) || !outputPixels(bounds, &pixelWidth, &pixelHeight))
    return;
  // The window's logical size is the compositor's to give (its full-screen
  // size); the buffer keeps the output's proportion of pixels to it.
  int width = 0, height = 0;
  SDL_GetWindowSize(sdl, &width, &height);
  int32_t outputWidth = bounds.right - bounds.left, outputHeight = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0 || outputWidth <= 0 || outputHeight <= 0) return;
  int bufferWidth = std::max(1, int(std::lround(double(width) * pixelWidth / outputWidth)));
  int bufferHeight = std::max(1, int(std::lround(double(height) * pixelHeight / outputHeight)));
  // An output at scale 1 needs nothing more: SDL's buffer has its pixels.
  if (bufferWidth == width && bufferHeight == height && !scaledWindows.count(sdl)) return;
  Scaled& scaled = scaledWindows[sdl];
  if (!scaled.viewport) {
    wp_viewporter* maker = viewporterOn(display);
    if (!maker) {
      scaledWindows.erase(sdl);
      return;
    }
    scaled.viewport = wp_viewporter_get_viewport(maker, surface);
  }
  wp_viewport_set_destination(scaled.viewport, width, height);
  wl_surface_set_buffer_scale(surface, 1);
  // SDL sizes the EGL window afresh whenever the compositor changes the
  // window's size; a buffer of the old size meanwhile still shows at the
  // viewport's size.
  wl_egl_window_resize(eglWindow, bufferWidth, bufferHeight, 0, 0);
  scaled.eglWindow = eglWindow;
  scaled.width = bufferWidth;
  scaled.height = bufferHeight;
}

void destroySdlWindow(SDL_Window* sdl) {
  if (auto found = scaledWindows.find(sdl); found != scaledWindows.end()) {
    wp_viewport_destroy(found->second.viewport);
    scaledWindows.erase(found);
  }
  forgetFrames(sdl);
  SDL_DestroyWindow(sdl);
}

void drawableSize(SDL_Window* sdl, int* width, int* height) {
  auto found = scaledWindows.find(sdl);
  if (found != scaledWindows.end()) {
    *width = found->second.width;
    *height = found->second.height;
    return;
  }
  SDL_GL_GetDrawableSize(sdl, width, height);
}
