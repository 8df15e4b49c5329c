// Whether the Wayland compositor still shows our windows. A compositor sends
// a surface's frame callback when it next shows it; an output that is
// powered down, disabled or showing another workspace sends none. SDL's
// swap then waits for its own callback and gives up after a while (a second,
// or ten refreshes), and draws again: a frame every so often that nobody
// sees, and input unread while each swap waits. So each swap also asks for
// a callback of our own, on a queue of our own, and while every window has
// waited too long for its one, the paced frames stop; the callback that
// ends the wait, when the output shows the window again, starts them.
#include "platform/linux/surface.h"
#include "platform/system_clock.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Longer than a compositor takes to show a frame on a busy machine, and
// short enough that a hidden window draws a frame or two before it stops.
constexpr uint64_t stoppedAfterUs = 200000;

struct Watched {
  SDL_Window* sdl = nullptr;
  wl_callback* pending = nullptr;  // asked for, not yet sent
  uint64_t askedUs = 0;
};

struct FrameWatch {
  wl_display* display = nullptr;
  wl_event_queue* queue = nullptr;
  std::vector<Watched> windows;
};

FrameWatch watch;

void frameDone(void*, wl_callback* callback, uint32_t) {
  for (Watched& window : watch.windows)
    if (window.pending == callback) window.pending = nullptr;
  wl_callback_destroy(callback);
}

const wl_callback_listener frameListener = {frameDone};

bool waylandSurface(SDL_Window* sdl, wl_display** display, wl_surface** surface) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "wayland") != 0) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
  *display = info.info.wl.display;
  *surface = info.info.wl.surface;
  return *display && *surface;
}

void askForFrame(SDL_Window* sdl) {
  wl_display* display = nullptr;
  wl_surface* surface = nullptr;
  if (!waylandSurface(sdl, &display, &surface)) return;
  if (!watch.queue) {
    watch.display = display;
    watch.queue = wl_display_create_queue(display);
  }
  auto found = std::find_if(watch.windows.begin(), watch.windows.end(),
                            [&](const Watched& window) { return window.sdl == sdl; });
  if (found == watch.windows.end()) found = watch.windows.insert(watch.windows.end(), Watched{sdl});
  if (found->pending) return;
  // The request rides on the swap's commit.
  auto* wrapper = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), watch.queue);
  found->pending = wl_surface_frame(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  wl_callback_add_listener(found->pending, &frameListener, nullptr);
  found->askedUs = microsecondClock();
}

// Takes in what the compositor sent our queue, without waiting. SDL reads
// the same connection for its own queue; events either of us reads land in
// the queue they belong to.
void readFrames() {
  while (wl_display_prepare_read_queue(watch.display, watch.queue) != 0)
    if (wl_display_dispatch_queue_pending(watch.display, watch.queue) < 0) return;
  wl_display_flush(watch.display);
  pollfd ready{wl_display_get_fd(watch.display), POLLIN, 0};
  if (poll(&ready, 1, 0) > 0) {
    if (wl_display_read_events(watch.display) < 0) return;
  } else {
    wl_display_cancel_read(watch.display);
  }
  wl_display_dispatch_queue_pending(watch.display, watch.queue);
}

}  // namespace

void swapWindow(SDL_Window* sdl) {
  askForFrame(sdl);
  SDL_GL_SwapWindow(sdl);
}

void forgetFrames(SDL_Window* sdl) {
  for (Watched& window : watch.windows)
    if (window.sdl == sdl && window.pending) wl_callback_destroy(window.pending);
  std::erase_if(watch.windows, [&](const Watched& window) { return window.sdl == sdl; });
}

bool framesStopped() {
  if (!watch.queue || watch.windows.empty() || wl_display_get_error(watch.display) != 0) return false;
  readFrames();
  uint64_t now = microsecondClock();
  return std::all_of(watch.windows.begin(), watch.windows.end(), [&](const Watched& window) {
    return window.pending && now - window.askedUs > stoppedAfterUs;
  });
}
