// The surfaces behind our windows (SDL windows, foreign X11 windows taken
// over through SDL, hidden windows with a framebuffer object), their OpenGL
// contexts, buffer swaps and the cursor.
#include "platform/linux/surface.h"
#include "platform/sample_buffer.h"
#include "platform/system_clock.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool started = false;
bool startFailed = false;
int cursorCount = 0;
// The depth and samples the last context was made with: later windows start
// there, so a display without 32-bit depth or samples is not asked again.
// The first starts without samples: on a software renderer they go unused,
// and its window is then the only one made.
int preferredDepth = 24;
int preferredSamples = 0;

FramebufferCalls fb;

std::string sdlError(const std::string& what) { return what + ": " + SDL_GetError(); }

}  // namespace

void setContextAttributes(int depth, int samples) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
  // Version 1.1 with no profile: SDL then creates the context for the
  // window's own visual, which is what a foreign window needs, and Mesa
  // gives its newest compatibility context.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
}

namespace {

// Runs `work` with the surface's context current, then puts back whatever
// was current before.
template <typename Work>
void withContext(Surface& surface, Work work) {
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
  SDL_GL_MakeCurrent(surface.sdl, surface.gl);
  work();
  if (previousContext != surface.gl) SDL_GL_MakeCurrent(previousWindow, previousContext);
}

void storeFramebuffer(Surface& surface, int32_t width, int32_t height) {
  fb.bindRenderbuffer(GL_RENDERBUFFER, surface.colour);
  fb.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, std::max(width, 1), std::max(height, 1));
  fb.bindRenderbuffer(GL_RENDERBUFFER, surface.depth);
  fb.renderbufferStorage(GL_RENDERBUFFER, surface.depthFormat, std::max(width, 1), std::max(height, 1));
  fb.bindRenderbuffer(GL_RENDERBUFFER, 0);
}

void deleteFramebuffer(Surface& surface) {
  if (!surface.framebuffer) return;
  fb.bindFramebuffer(GL_FRAMEBUFFER, 0);
  fb.deleteFramebuffers(1, &surface.framebuffer);
  fb.deleteRenderbuffers(1, &surface.colour);
  fb.deleteRenderbuffers(1, &surface.depth);
  surface.framebuffer = surface.colour = surface.depth = 0;
}

// With the surface's context current: an RGBA8 colour and depth framebuffer
// object of the window's size, left bound, so the saver's drawing lands in
// it without knowing. Returns the depth bits, 0 on failure.
int createFramebuffer(Surface& surface, int32_t width, int32_t height, uint32_t wantedDepth) {
  if (!loadFramebufferCalls(fb)) {
    setLastError("the OpenGL driver offers no framebuffer objects");
    return 0;
  }
  fb.genFramebuffers(1, &surface.framebuffer);
  fb.genRenderbuffers(1, &surface.colour);
  fb.genRenderbuffers(1, &surface.depth);
  fb.bindFramebuffer(GL_FRAMEBUFFER, surface.framebuffer);
  struct Choice {
    GLenum format;
    int bits;
  };
  for (Choice choice : {Choice{GL_DEPTH_COMPONENT24, 24}, Choice{GL_DEPTH_COMPONENT16, 16}}) {
    if (uint32_t(choice.bits) > wantedDepth && choice.bits != 16) continue;
    surface.depthFormat = choice.format;
    storeFramebuffer(surface, width, height);
    fb.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, surface.colour);
    fb.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, surface.depth);
    if (fb.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return choice.bits;
  }
  deleteFramebuffer(surface);
  setLastError("no complete framebuffer object could be made");
  return 0;
}

void freeSurface(Surface* surface) {
  if (!surface) return;
  if (surface->gl) {
    if (surface->framebuffer || surface->smoothing.framebuffer) withContext(*surface, [&] {
        deleteSampleBuffer(surface->smoothing);
        deleteFramebuffer(*surface);
      });
    if (SDL_GL_GetCurrentContext() == surface->gl) SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(surface->gl);
  }
  freeMonitorSurfaces(*surface);
  if (surface->sdl) destroySdlWindow(surface->sdl);  // leaves a foreign X11 window alone
  if (surface->kind == SurfaceKind::Foreign) unwatchForeignWindow(surface->xid);
  delete surface;
}

SDL_Window* createSdlWindow(const WindowEntry& window, uint32_t flags, int depth, int samples) {
  setContextAttributes(depth, samples);
  int x = window.x, y = window.y;
  // A full-screen window goes to the display it starts on: the primary.
  if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) {
    std::vector<Rect> monitors = currentMonitors();
    x = monitors.empty() ? 0 : monitors[0].left;
    y = monitors.empty() ? 0 : monitors[0].top;
  }
  SDL_Window* sdl = SDL_CreateWindow("Tessaloom", x, y, std::max(window.width, 1), std::max(window.height, 1), flags);
  if (sdl && (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP &&
      !(flags & SDL_WINDOW_ALLOW_HIGHDPI)) {
    std::vector<Rect> monitors = currentMonitors();
    if (!monitors.empty()) fitToOutput(sdl, monitors[0]);
  }
  return sdl;
}

// Our window is about to take its monitor into another mode. Only SDL's X11
// driver changes a mode that outlives the process.
void guardMonitorOf(SDL_Window* sdl) {
  SDL_Rect bounds;
  int display = SDL_GetWindowDisplayIndex(sdl);
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0 && display >= 0 &&
      SDL_GetDisplayBounds(display, &bounds) == 0)
    guardDisplayChange(bounds.x, bounds.y, bounds.w, bounds.h);
}

bool createOwnWindow(WindowEntry& window, Surface& surface) {
  struct Format {
    int depth, samples;
  };
  for (Format format :
       {Format{preferredDepth, preferredSamples}, Format{preferredDepth, 0}, Format{16, 0}, Format{0, 0}}) {
    surface.sdl = createSdlWindow(window, surface.sdlFlags, format.depth, format.samples);
    if (surface.sdl) {
      surface.createdDepth = format.depth;
      surface.createdSamples = format.samples;
      return true;
    }
  }
  setLastError(sdlError("cannot create a window"));
  return false;
}

bool drawOnX11();

bool createForeignSurface(WindowEntry& window, Surface& surface) {
  if (!drawOnX11()) return false;
  if (headlessVideo()) {
    setLastError("window " + std::to_string(window.parent) + " cannot be used: there is no X11 display");
    return false;
  }
  int32_t width = 0, height = 0;
  if (!foreignWindowExists(window.parent, &width, &height)) return false;
  setContextAttributes(preferredDepth);
  SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
  surface.kind = SurfaceKind::Foreign;
  surface.xid = window.parent;
  surface.sdl = SDL_CreateWindowFrom(reinterpret_cast<void*>(uintptr_t(window.parent)));
  if (!surface.sdl) {
    setLastError(sdlError("cannot draw into window " + std::to_string(window.parent)));
    return false;
  }
  watchForeignWindow(surface.xid);
  window.width = width;
  window.height = height;
  return true;
}

}  // namespace

bool adoptPreparedSurface(WindowEntry& window);

// ---------------------------------------------------------------------------

bool startVideo() {
  if (started) return true;
  if (startFailed) return false;
  // On a Wayland session the saver covers the outputs itself rather than
  // through the X11 compatibility server, which shows it on one output at
  // most. A window given to draw into is an X11 window, and an explicit
  // choice of driver is the user's.
  if (std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER") && GetDesktopWindow() == DESKTOP_WINDOW)
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland,x11");
  // Before SDL opens its X connection: SDL's own error handler passes errors
  // on to the handler it found, which must not be Xlib's (that one exits).
  installXErrorHandler();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGTERM and SIGINT are ours
  // A saver must not keep the display from blanking or powering down.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    startFailed = true;
    setLastError(sdlError("cannot start video"));
    return false;
  }
  started = true;
  // Should SDL have set a handler of its own for a broken connection, ours
  // is the one that must run.
  installXConnectionLossHandler();
  // SDL unloads the OpenGL library whenever its last OpenGL window goes,
  // and a window replaced for another depth, or a preview restarted by the
  // dialog, would load the whole driver again. One reference held for the
  // process keeps it loaded.
  SDL_GL_LoadLibrary(nullptr);
  applyCursor();
  return true;
}

bool videoStarted() { return started; }

namespace {

// A foreign window is an X11 window: video that started natively on Wayland
// starts again on X11, as long as nothing of ours was made with it yet.
bool drawOnX11() {
  const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
  if (!driver || std::strcmp(driver, "wayland") != 0) return true;
  for (WindowHandle handle : windowHandles())
    if (WindowEntry* other = findWindow(handle); other && other->surface) {
      setLastError("an X11 window cannot be drawn into beside Wayland windows");
      return false;
    }
  dropPreparedWindow();
  SDL_GL_UnloadLibrary();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  started = false;
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  return startVideo();
}

}  // namespace

bool headlessVideo() {
  const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

bool createSurface(WindowEntry& window) {
  if (!startVideo()) return false;
  if (adoptPreparedSurface(window)) return true;
  auto* surface = new Surface;
  window.surface = std::unique_ptr<Surface, void (*)(Surface*)>(surface, freeSurface);
  bool made = false;
  WindowEntry* parent = findWindow(window.parent);
  // A pop-up owned by one of our windows (the dialog's full-screen preview)
  // covers the display as any pop-up does.
  bool ownedPopUp = parent && !(window.style & WS_CHILD);
  if (parent && !ownedPopUp) {
    if (!parent->sink) {
      setLastError("window " + std::to_string(window.parent) + " takes no child windows");
    } else {
      surface->kind = SurfaceKind::Offscreen;
      surface->sdlFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
      made = createOwnWindow(window, *surface);
    }
  } else if (!parent && isOurHandle(window.parent)) {
    setLastError("window " + std::to_string(window.parent) + " does not exist");
  } else if (!ownedPopUp && window.parent != 0 && window.parent != DESKTOP_WINDOW) {
    made = createForeignSurface(window, *surface);
  } else if (window.style & WS_CHILD) {
    surface->kind = SurfaceKind::Placed;
    surface->sdlFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
    made = createOwnWindow(window, *surface);
  } else {
    surface->kind = SurfaceKind::FullScreen;
    surface->layout = monitorLayout();
    DevMode mode = currentDisplayMode();
    window.width = int32_t(mode.width);
    window.height = int32_t(mode.height);
    surface->sdlFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALLOW_HIGHDPI;
    if (window.exStyle & WS_EX_TOPMOST) surface->sdlFlags |= SDL_WINDOW_ALWAYS_ON_TOP;
    // Headless drivers have no real display to fill: the window simply takes
    // the configured size.
    SDL_DisplayMode sdlMode{};
    if (!headlessVideo())
      surface->sdlFlags |= displayModeInForce(nullptr, &sdlMode) ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    // Full pixels on a scaled Wayland output: SDL's high-DPI mode where its
    // guess is right (and in an exclusive mode, which has a viewport of its
    // own), our own fitting elsewhere. X11 has no such scaling.
    std::vector<Rect> monitors = currentMonitors();
    if ((surface->sdlFlags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP && !monitors.empty() &&
        fittedHere(monitors[0]))
      surface->sdlFlags &= ~uint32_t(SDL_WINDOW_ALLOW_HIGHDPI);
    made = createOwnWindow(window, *surface);
    if (made && (surface->sdlFlags & SDL_WINDOW_FULLSCREEN) == SDL_WINDOW_FULLSCREEN)
      SDL_SetWindowDisplayMode(surface->sdl, &sdlMode);
    // Exclusive full screen (desktop full screen carries the same bit)
    // changes the monitor's mode when the window shows.
    if (made && (surface->sdlFlags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN)
      guardMonitorOf(surface->sdl);
  }
  if (!made) window.surface.reset();
  return made;
}

void showSurface(WindowEntry& window) {
  Surface& surface = *window.surface;
  if (surface.sdl && (surface.kind == SurfaceKind::FullScreen || surface.kind == SurfaceKind::Placed)) {
    for (MonitorSurface& other : surface.others) SDL_ShowWindow(other.sdl);
    SDL_ShowWindow(surface.sdl);
    // The primary last, so it takes the keyboard.
    for (MonitorSurface& other : surface.others) SDL_RaiseWindow(other.sdl);
    SDL_RaiseWindow(surface.sdl);
    if (surface.kind == SurfaceKind::FullScreen) showBlack(surface);
  }
}

void resizeSurface(WindowEntry& window, int32_t width, int32_t height) {
  window.width = width;
  window.height = height;
  if (!window.surface || !window.surface->gl) return;
  Surface& surface = *window.surface;
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
  // Binding the context afresh makes the driver look at the drawable's new
  // size now rather than after the next swap, so the first frame after a
  // resize already fills the window.
  SDL_GL_MakeCurrent(nullptr, nullptr);
  SDL_GL_MakeCurrent(surface.sdl, surface.gl);
  if (surface.framebuffer) storeFramebuffer(surface, width, height);
  resizeSampleBuffer(surface.smoothing, width, height);
  if (previousContext != surface.gl) SDL_GL_MakeCurrent(previousWindow, previousContext);
}

WindowHandle windowForSdlId(uint32_t sdlId) {
  for (WindowHandle handle : windowHandles()) {
    WindowEntry* window = findWindow(handle);
    if (window && window->surface && window->surface->sdl && SDL_GetWindowID(window->surface->sdl) == sdlId)
      return handle;
  }
  return windowForMonitorId(sdlId, nullptr, nullptr);
}

unsigned long foreignWindowOf(const WindowEntry& window) {
  return window.surface && window.surface->kind == SurfaceKind::Foreign ? window.surface->xid : 0;
}

void foreignWindowGone(WindowEntry& window) {
  if (window.surface) window.surface->foreignGone = true;
}

void refreshFullScreenWindows() {
  SDL_DisplayMode sdlMode{};
  DevMode mode{};
  bool changed = displayModeInForce(&mode, &sdlMode);
  if (!changed) mode = currentDisplayMode();
  for (WindowHandle handle : windowHandles()) {
    WindowEntry* window = findWindow(handle);
    if (!window || !window->surface || window->surface->kind != SurfaceKind::FullScreen) continue;
    SDL_Window* sdl = window->surface->sdl;
    if (headlessVideo()) {
      SDL_SetWindowSize(sdl, int(mode.width), int(mode.height));
      resizeSurface(*window, int32_t(mode.width), int32_t(mode.height));
      SendMessage(handle, WM_SIZE, 0, MAKELPARAM(mode.width, mode.height));
      continue;
    }
    // SDL reports the new size as a window event, which becomes WM_SIZE.
    if (changed) {
      guardMonitorOf(sdl);
      SDL_SetWindowDisplayMode(sdl, &sdlMode);
      SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN);
    } else {
      SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
  }
}

// ---------------------------------------------------------------------------
// OpenGL

namespace {

// The visual of our own windows carries the samples, as it carries the depth:
// each format tried means a new (still hidden) window. Samples are tried at
// every depth first and dropped only when no depth offers them.
bool createOwnContext(WindowEntry* window, uint32_t wantedDepth, uint32_t wantedSamples) {
  Surface& surface = *window->surface;
  std::vector<int> depths{int(wantedDepth)};
  for (int depth : {32, 24, 16})
    if (uint32_t(depth) < wantedDepth) depths.push_back(depth);
  std::vector<int> sampleCounts{int(wantedSamples)};
  if (wantedSamples > 0) sampleCounts.push_back(0);
  for (int samples : sampleCounts) {
    for (int depth : depths) {
      if (surface.createdDepth != depth || surface.createdSamples != samples) {
        bool shown = surface.sdl && (SDL_GetWindowFlags(surface.sdl) & SDL_WINDOW_SHOWN);
        if (surface.sdl) destroySdlWindow(surface.sdl);
        surface.sdl = createSdlWindow(*window, surface.sdlFlags, depth, samples);
        surface.createdDepth = surface.sdl ? depth : -1;
        surface.createdSamples = samples;
        if (!surface.sdl) continue;
        if (shown) showSurface(*window);
      }
      surface.gl = SDL_GL_CreateContext(surface.sdl);
      if (surface.gl) {
        surface.glDepth = uint32_t(depth);
        return true;
      }
    }
  }
  setLastError(sdlError("cannot create an OpenGL context with 16 or more depth bits"));
  return false;
}

bool currentRendererIsSoftware() {
  return softwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}

bool createContext(WindowEntry* window, uint32_t* depthBits, uint32_t* samples, bool onlyOnHardware) {
  Surface& surface = *window->surface;
  uint32_t wanted = depthBits ? *depthBits : 24;
  uint32_t wantedSamples = samples ? *samples : 0;
  auto report = [&] {
    if (depthBits) *depthBits = surface.glDepth;
    if (samples) *samples = surface.glSamples;
  };
  if (surface.gl && surface.samplesSkipped && wantedSamples > 0 && !onlyOnHardware) {
    // Made ahead of time without samples on a software renderer, and now
    // they are asked for outright: a window of ours is made again with
    // them; a framebuffer object gets them in the same context.
    SDL_GL_MakeCurrent(surface.sdl, surface.gl);
    surface.samplesSkipped = false;
    if (surface.kind == SurfaceKind::Foreign || surface.kind == SurfaceKind::Offscreen) {
      if (createSampleBuffer(surface.smoothing, window->width, window->height, wantedSamples)) {
        surface.glDepth = surface.smoothing.depthBits;
        surface.glSamples = surface.smoothing.samples;
      }
    } else {
      freeMonitorSurfaces(surface);
      SDL_GL_MakeCurrent(nullptr, nullptr);
      SDL_GL_DeleteContext(surface.gl);
      surface.gl = nullptr;
    }
  }
  if (surface.gl) {
    // Made ahead of time by prepareWindow, or asked for twice.
    report();
    return SDL_GL_MakeCurrent(surface.sdl, surface.gl) == 0;
  }

  if (surface.kind == SurfaceKind::Foreign || surface.kind == SurfaceKind::Offscreen) {
    // A foreign window's visual is fixed; an offscreen child never shows its
    // own buffers. Both take a framebuffer object where they lack depth.
    setContextAttributes(int(wanted));
    surface.gl = SDL_GL_CreateContext(surface.sdl);
    if (!surface.gl) {
      setLastError(sdlError("cannot create an OpenGL context"));
      return false;
    }
    SDL_GL_MakeCurrent(surface.sdl, surface.gl);
    GLint bits = 0, visualSamples = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    glGetIntegerv(GL_SAMPLES, &visualSamples);
    int obtained = bits;
    if (surface.kind == SurfaceKind::Offscreen || bits == 0) {
      obtained = createFramebuffer(surface, window->width, window->height, wanted);
      visualSamples = 0;  // drawing no longer meets the visual
    }
    if (obtained == 0) {
      SDL_GL_MakeCurrent(nullptr, nullptr);
      SDL_GL_DeleteContext(surface.gl);
      surface.gl = nullptr;
      return false;
    }
    surface.glDepth = uint32_t(obtained);
    surface.glSamples = uint32_t(visualSamples);
    if (wantedSamples > 0 && visualSamples == 0 && onlyOnHardware && currentRendererIsSoftware()) {
      surface.samplesSkipped = true;
    } else if (wantedSamples > 0 && visualSamples == 0 &&
        createSampleBuffer(surface.smoothing, window->width, window->height, wantedSamples)) {
      surface.glDepth = surface.smoothing.depthBits;
      surface.glSamples = surface.smoothing.samples;
    }
  } else {
    // The renderer is known only once a context exists: where the samples
    // hang on it, a plain context comes first, and only a hardware renderer
    // has its window made again with them.
    bool probe = onlyOnHardware && wantedSamples > 0;
    if (!createOwnContext(window, wanted, probe ? 0 : wantedSamples)) return false;
    SDL_GL_MakeCurrent(surface.sdl, surface.gl);
    if (probe && currentRendererIsSoftware()) {
      surface.samplesSkipped = true;
    } else if (probe) {
      SDL_GL_MakeCurrent(nullptr, nullptr);
      SDL_GL_DeleteContext(surface.gl);
      surface.gl = nullptr;
      if (!createOwnContext(window, wanted, wantedSamples)) return false;
      SDL_GL_MakeCurrent(surface.sdl, surface.gl);
    }
    int actual = 0;
    if (SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &actual) == 0 && actual > 0) surface.glDepth = uint32_t(actual);
    GLint given = 0;
    glGetIntegerv(GL_SAMPLES, &given);
    surface.glSamples = uint32_t(given);
    preferredDepth = surface.createdDepth;
    preferredSamples = surface.createdSamples;
  }
  SDL_GL_SetSwapInterval(surface.kind == SurfaceKind::Offscreen ? 0 : 1);
  if (surface.kind == SurfaceKind::FullScreen && !headlessVideo()) {
    // The drawable, not the window: they differ on a scaled output.
    int width = 0, height = 0;
    drawableSize(surface.sdl, &width, &height);
    if (width > 0 && height > 0) {
      window->width = width;
      window->height = height;
    }
    coverOtherMonitors(surface);
  }
  report();
  return true;
}

}  // namespace

bool CreateGlContext(WindowHandle handle, uint32_t* depthBits, uint32_t* samples, bool onlyOnHardware) {
  WindowEntry* window = findWindow(handle);
  if (!window || !window->surface) {
    setLastError("window " + std::to_string(handle) + " has no surface to draw on");
    return false;
  }
  return createContext(window, depthBits, samples, onlyOnHardware);
}

// ---------------------------------------------------------------------------
// Surfaces made ahead of time

namespace {

// What prepareWindow made: a window entry outside the table, holding the
// surface and its context, with the arguments it was made for.
struct PreparedWindow {
  std::unique_ptr<WindowEntry> entry;
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool modeInForce = false;
};
PreparedWindow prepared;

}  // namespace

bool prepareWindow(uint32_t exStyle, uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                   WindowHandle parent, uint32_t depthBits, uint32_t samples, bool onlyOnHardware) {
  dropPreparedWindow();
  if (!startVideo()) return false;
  auto entry = newWindowEntry(exStyle, style, x, y, width, height, parent);
  if (!createSurface(*entry)) return false;
  if (!createContext(entry.get(), &depthBits, &samples, onlyOnHardware)) return false;
  prepared = PreparedWindow{std::move(entry), x, y, width, height, displayModeInForce(nullptr, nullptr)};
  return true;
}

void dropPreparedWindow() { prepared = PreparedWindow{}; }

bool adoptPreparedSurface(WindowEntry& window) {
  if (!prepared.entry) return false;
  WindowEntry& made = *prepared.entry;
  bool same = made.style == window.style && made.exStyle == window.exStyle && made.parent == window.parent &&
              prepared.x == window.x && prepared.y == window.y && prepared.width == window.width &&
              prepared.height == window.height && prepared.modeInForce == displayModeInForce(nullptr, nullptr);
  // A foreign window may have changed size since; its events went to no
  // window of ours.
  if (same && made.surface->kind == SurfaceKind::Foreign) {
    int32_t width = 0, height = 0;
    same = foreignWindowExists(made.parent, &width, &height) && width == made.width && height == made.height;
  }
  if (!same) {
    dropPreparedWindow();
    return false;
  }
  window.surface = std::move(made.surface);
  window.surface->layout = monitorLayout();
  window.width = made.width;
  window.height = made.height;
  dropPreparedWindow();
  return true;
}

bool MakeGlCurrent(WindowHandle handle) {
  if (handle == 0) return !started || SDL_GL_MakeCurrent(nullptr, nullptr) == 0;
  WindowEntry* window = findWindow(handle);
  if (!window || !window->surface || !window->surface->gl) return false;
  return SDL_GL_MakeCurrent(window->surface->sdl, window->surface->gl) == 0;
}

void DeleteGlContext(WindowHandle handle) {
  WindowEntry* window = findWindow(handle);
  if (!window || !window->surface || !window->surface->gl) return;
  Surface& surface = *window->surface;
  if (surface.framebuffer || surface.smoothing.framebuffer) {
    SDL_GL_MakeCurrent(surface.sdl, surface.gl);
    deleteSampleBuffer(surface.smoothing);
    deleteFramebuffer(surface);
  }
  SDL_GL_MakeCurrent(nullptr, nullptr);
  SDL_GL_DeleteContext(surface.gl);
  surface.gl = nullptr;
}

namespace {

void copyFramebufferToWindow(Surface& surface, int32_t width, int32_t height) {
  GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  fb.bindFramebuffer(GL_READ_FRAMEBUFFER, surface.framebuffer);
  fb.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  fb.blitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  fb.bindFramebuffer(GL_FRAMEBUFFER, surface.framebuffer);
  if (scissor) glEnable(GL_SCISSOR_TEST);
}

void handToSink(WindowEntry& window, Surface& surface) {
  WindowEntry* parent = findWindow(window.parent);
  if (!parent || !parent->sink || window.width <= 0 || window.height <= 0) return;
  size_t row = size_t(window.width) * 4;
  surface.rows.resize(row * size_t(window.height));
  surface.frame.resize(surface.rows.size());
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, window.width, window.height, GL_BGRA, GL_UNSIGNED_BYTE, surface.rows.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  // OpenGL's rows run bottom up; the sink's top row first.
  for (int32_t y = 0; y < window.height; ++y)
    std::memcpy(surface.frame.data() + size_t(y) * row, surface.rows.data() + size_t(window.height - 1 - y) * row, row);
  parent->sink(parent->sinkUser, OffscreenFrame{window.handle, window.width, window.height, surface.frame.data()});
}

void showFrame(WindowEntry* window, Surface& surface) {
  // The samples first go into the plain framebuffer object, or straight into
  // the window where there is none.
  if (surface.smoothing.framebuffer && !surface.foreignGone) resolveSampleBuffer(surface.smoothing, surface.framebuffer);
  switch (surface.kind) {
    case SurfaceKind::Offscreen:
      handToSink(*window, surface);
      break;
    case SurfaceKind::Foreign:
      if (surface.foreignGone) return;
      if (surface.framebuffer) copyFramebufferToWindow(surface, window->width, window->height);
      swapWindow(surface.sdl);
      break;
    default:
      if (!surface.others.empty()) {
        swapMonitors(surface);
        return;
      }
      swapWindow(surface.sdl);
      break;
  }
  drawIntoSampleBuffer(surface.smoothing);
}

}  // namespace

void SwapBuffers(WindowHandle handle) {
  WindowEntry* window = findWindow(handle);
  if (!window || !window->surface || !window->surface->gl) return;
  Surface& surface = *window->surface;
  uint64_t start = microsecondClock();
  showFrame(window, surface);
  swapTimed(*window, start, microsecondClock());
}

void* GetGlProcAddress(const char* name) { return started ? SDL_GL_GetProcAddress(name) : nullptr; }

// ---------------------------------------------------------------------------
// Cursor

int ShowCursor(bool show) {
  cursorCount += show ? 1 : -1;
  applyCursor();
  return cursorCount;
}

void applyCursor() {
  if (started) SDL_ShowCursor(cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

uint32_t sdlWindowId(WindowHandle handle) {
  WindowEntry* window = findWindow(handle);
  return window && window->surface && window->surface->sdl ? SDL_GetWindowID(window->surface->sdl) : 0;
}
