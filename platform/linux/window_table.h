// Inside the platform layer: the window table that the message queue, the
// SDL surfaces, the foreign X11 windows and the input mapping share. Not for
// use outside platform/.
#pragma once

#include "platform/frame_pacing.h"
#include "platform/platform.h"

#include <memory>
#include <string>
#include <vector>

struct Surface;  // sdl_window.cpp: the SDL window, GL context and framebuffer

struct Timer {
  uintptr_t id = 0;
  uint32_t periodMs = 0;
  uint32_t dueMs = 0;
};

struct WindowEntry {
  WindowHandle handle = 0;
  WindowProc proc = nullptr;
  uint32_t classStyle = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  WindowHandle parent = 0;
  void* userData = nullptr;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool invalid = true;
  bool destroying = false;
  std::vector<Timer> timers;
  FramePacing pacing;  // for its frame timer, where the display paces it
  OffscreenSink sink = nullptr;
  void* sinkUser = nullptr;
  std::unique_ptr<Surface, void (*)(Surface*)> surface{nullptr, nullptr};
};

// The window of ours with this handle, or null. The pointer stays valid only
// until the next call that may destroy windows (any SendMessage).
WindowEntry* findWindow(WindowHandle handle);
bool isOurHandle(WindowHandle handle);
// Handles of every live window, in creation order (a copy: safe to iterate
// while windows come and go).
std::vector<WindowHandle> windowHandles();
// Our windows whose parent is not one of ours.
std::vector<WindowHandle> topLevelWindows();

void setLastError(std::string reason);

// An entry for CreateWindowEx's arguments, not in the table (no handle yet).
std::unique_ptr<WindowEntry> newWindowEntry(uint32_t exStyle, uint32_t style, int32_t x, int32_t y, int32_t width,
                                            int32_t height, WindowHandle parent);

// sdl_window.cpp
bool startVideo();  // SDL video, once; false when no video driver starts
bool videoStarted();
bool headlessVideo();  // SDL's offscreen or dummy driver
// Creates the surface that the window's style and parent ask for, sets its
// width and height. False with lastError set.
bool createSurface(WindowEntry& window);
void showSurface(WindowEntry& window);
// The window's size changed from outside (a foreign parent was resized).
void resizeSurface(WindowEntry& window, int32_t width, int32_t height);
// Our window whose SDL window has this id, or 0.
WindowHandle windowForSdlId(uint32_t sdlId);
// The foreign X11 window under the surface, or 0.
unsigned long foreignWindowOf(const WindowEntry& window);
void foreignWindowGone(WindowEntry& window);
void applyCursor();
// Puts our full-screen windows into the display mode in force, or back to
// the desktop's when none is.
void refreshFullScreenWindows();

// display_modes.cpp
// The mode ChangeDisplaySettings put in force, with SDL's record of it
// (an SDL_DisplayMode) when sdlMode is not null; false when none is.
bool displayModeInForce(DevMode* mode, void* sdlMode);

// display_guardian.cpp
// Before one of our windows takes the monitor that SDL shows at (x, y,
// width, height) into another mode: records that monitor's RandR state and
// has a guardian process put it back should the player end without doing
// so. Nothing more while a change is already guarded.
void guardDisplayChange(int32_t x, int32_t y, int32_t width, int32_t height);
// The player has put the desktop's mode back itself: the guardian stands by.
void displayChangeUndone();

// display_guardian.cpp
// The display went away: the guardian has nothing to restore if the server
// went with it, and says nothing then.
void displayConnectionLost();

// display_loss.cpp
// Ends the process at once, exit code 0, after the shell's last words and
// without touching any display connection again.
[[noreturn]] void endForLostDisplay();
// Xlib's handler of a broken connection, set to endForLostDisplay.
void installXConnectionLossHandler();
// Whether the Wayland connection our windows use has failed (SDL then
// reports SDL_QUIT, as it does for a close request).
bool waylandConnectionBroken();

// foreign_window.cpp
// Installs the error handler that keeps an X error from ending the process,
// and the handler of a broken connection. Must run before SDL opens its
// connection.
void installXErrorHandler();
// Whether the X11 window exists, checked on our own connection; fills the
// size when it does. Sets lastError when it does not.
bool foreignWindowExists(unsigned long xid, int32_t* width, int32_t* height);
// Selects StructureNotify on the window so resizes and destruction reach us.
void watchForeignWindow(unsigned long xid);
void unwatchForeignWindow(unsigned long xid);
// Turns pending ConfigureNotify / DestroyNotify events into WM_SIZE / WM_CLOSE.
void gatherForeignEvents();

// paced_frames.cpp
// A timer that asks for less than a refresh, on a window shown on a display
// (not offscreen, not on a headless driver), comes once per refresh of that
// display instead of every 10 ms: the frame timer. Whether it is one.
bool pacedTimer(const WindowEntry& window, const Timer& timer);
// Whether such a timer is due now; taking it (remove) starts the frame.
bool pacedTimerDue(WindowEntry& window, bool remove);
// limitUs, or less when a paced frame is due sooner.
uint64_t untilPacedFrame(uint64_t limitUs);
// SwapBuffers' swap of the window took from startUs to endUs.
void swapTimed(WindowEntry& window, uint64_t startUs, uint64_t endUs);

// display_power.cpp
// Whether the displays show nothing now (X11: DPMS has the monitors in
// standby, suspend or off, or the server's own screen saver is blanking;
// Wayland: the compositor has no output left, or shows none of our windows
// (framesStopped)): paced frames stop until they show again. The displays
// are asked at most four times a second.
bool displaysDark();
// wayland_frames.cpp
// Whether the Wayland compositor has shown none of our windows for a while
// after their last frames: every output they are on is powered down,
// disabled or showing something else. False on X11.
bool framesStopped();

// input.cpp: SDL events into posted messages.
void gatherSdlEvents();
// monitors.cpp: a monitor that changed mode, turned or moved on X11 is
// covered afresh.
void gatherMonitorChanges();

// process.cpp: signals and the suspend notice into posted messages.
void gatherSystemEvents();
// Closes every top-level window of ours as SIGTERM does (SDL_QUIT).
void requestCloseFromOutside();
// The first window of ours is in the table: from now on a close signal
// always closes in order, however long that takes.
void windowOpened();
