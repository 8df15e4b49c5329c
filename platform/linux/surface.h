// Inside the Linux backend: the surface behind one of our windows, shared by
// the SDL windows (sdl_window.cpp) and the monitors a full-screen window
// covers (monitors.cpp).
#pragma once

#include "platform/linux/window_table.h"
#include "platform/sample_buffer.h"

#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <SDL.h>

#include <vector>

enum class SurfaceKind {
  FullScreen,  // a pop-up over every monitor
  Placed,      // a child of the desktop at a given place
  Foreign,     // drawn straight into another process's X11 window
  Offscreen,   // a hidden window whose frames go to the parent's sink
};

// A monitor beside the primary one, covered by an SDL window of its own that
// draws with the surface's one context.
struct MonitorSurface {
  SDL_Window* sdl = nullptr;
  Rect bounds;  // the monitor's place on the desktop when the window was made
};

struct Surface {
  SurfaceKind kind = SurfaceKind::Placed;
  SDL_Window* sdl = nullptr;  // the primary monitor's for a full-screen surface
  SDL_GLContext gl = nullptr;
  uint32_t sdlFlags = 0;
  int createdDepth = -1;
  int createdSamples = 0;
  uint32_t glDepth = 0;  // the depth bits the context obtained
  uint32_t glSamples = 0;  // the samples its frames are drawn with
  bool samplesSkipped = false;  // made without the samples asked: a software renderer
  unsigned long xid = 0;
  bool foreignGone = false;
  GLuint framebuffer = 0;
  GLuint colour = 0;
  GLuint depth = 0;
  GLenum depthFormat = 0;
  std::vector<uint8_t> rows;
  std::vector<uint8_t> frame;
  SampleBuffer smoothing;  // where a window whose format is not ours draws smoothed
  // Full screen only: the layout it was made with, the primary monitor's
  // place and the other monitors.
  uint32_t layout = LAYOUT_EACH_MONITOR;
  Rect bounds;
  std::vector<MonitorSurface> others;
  // The window drawn into since the last swap. Mesa's software drivers keep
  // a window's back buffer only while the context stays on that window, so
  // a window is swapped before the context moves to the next.
  SDL_Window* unshown = nullptr;
};

// sdl_window.cpp
// The GL attributes every window of ours is made with, for this depth and
// number of samples (0: none).
void setContextAttributes(int depth, int samples = 0);

// monitors.cpp
// The layout setMonitorLayout chose last.
uint32_t monitorLayout();
// The monitors SDL reports now, primary first, one per place on the desktop.
std::vector<Rect> currentMonitors();
// With the surface's context made: an SDL window for every monitor but the
// primary, each drawing with that context.
void coverOtherMonitors(Surface& surface);
void freeMonitorSurfaces(Surface& surface);
// Shows the frame on every monitor's window; leaves the primary's current.
void swapMonitors(Surface& surface);
// Our window with a monitor window of this SDL id, and where that monitor
// lies from the primary's origin; 0 when none.
WindowHandle windowForMonitorId(uint32_t sdlId, int32_t* dx, int32_t* dy);
// Whether the SDL window with this id is one of the surfaces of `handle`.
bool surfaceOfWindow(WindowHandle handle, SDL_Window* sdl);
// wayland_scale.cpp
// Whether a full-screen window on the output at `bounds` (its logical
// place) is scaled here rather than by SDL's high-DPI mode: on Wayland, for
// an output below the largest scale, whose scale SDL would guess wrong.
bool fittedHere(const Rect& bounds);
// For a window made without SDL's high-DPI mode on such an output: shows
// a buffer of the output's full pixels at the window's logical size. Again
// whenever the compositor resizes the window.
void fitToOutput(SDL_Window* sdl, const Rect& bounds);
// SDL_DestroyWindow, after letting go of what fitToOutput and swapWindow
// made for it.
void destroySdlWindow(SDL_Window* sdl);
// The size the window's frames are drawn at, in pixels.
void drawableSize(SDL_Window* sdl, int* width, int* height);

// wayland_frames.cpp
// SDL_GL_SwapWindow; on Wayland it also asks to be told when the compositor
// next shows the window (framesStopped).
void swapWindow(SDL_Window* sdl);
// The window is going: nothing more is waited for on it.
void forgetFrames(SDL_Window* sdl);

// randr_monitors.cpp (X11)
// The monitors RandR shows now, primary first; false where there is no
// RandR (or no X11), and SDL's list serves.
bool randrMonitors(std::vector<Rect>* monitors);
// Whether RandR told of a change since the last call.
bool monitorsChangedOnX11();
// Moves and sizes the X11 window to the monitor at `bounds`.
void placeOnMonitor(SDL_Window* sdl, const Rect& bounds);

// monitors.cpp
// The window's buffer sized afresh after the compositor resized it.
void refitScale(Surface& surface, SDL_Window* sdl);
// On X11, the full-screen window's cover, black on every monitor, shown at
// once when the windows map: the scene's first frame may be a while coming.
void showBlack(Surface& surface);
// Monitors came or went: full-screen windows cover what is there now.
void refitMonitors();
