// The base of the presentation modes: the saver window and its OpenGL
// context, the common record of the package, the chosen display mode and the
// rules by which user input ends a full-screen run.
#pragma once

#include "platform/platform.h"
#include "scene/package_stream.h"
#include "shell/display_modes.h"

#include <cstdint>
#include <string>
#include <vector>

// Where save writes: one operation that takes the next bytes.
class OutputStream {
public:
  virtual void write(const void* buffer, uint32_t length) = 0;

protected:
  ~OutputStream() = default;
};

// An OutputStream into memory.
class ByteOutputStream : public OutputStream {
public:
  void write(const void* buffer, uint32_t length) override;
  std::vector<uint8_t> bytes;
};

class ScreenSaver {
public:
  ScreenSaver();
  // Destroys the Scene too. The window is not closed here: end comes first.
  virtual ~ScreenSaver();
  ScreenSaver(const ScreenSaver&) = delete;
  ScreenSaver& operator=(const ScreenSaver&) = delete;

  // The modes call these from their own, at the points their frames need.
  virtual void initialise();  // hides the pointer (full screen), uploads textures
  virtual void finalise();  // drops GL textures, restores display and pointer
  virtual void update() {}
  // One tick of the window: advance, then draw once into each of the
  // window's views (once into the current target when there is no window),
  // then the frame's log line.
  virtual void run();
  // The tick's changes: the clock read, physics, the camera's place. Once
  // per tick however many views there are.
  virtual void advance() {}
  // Draws the frame that advance made into the current view; may run several
  // times per tick and changes nothing that the next view would see.
  virtual void draw() {}
  virtual void load(PackageStream& stream);
  virtual void save(OutputStream& stream);
  virtual void loadSettings() {}
  virtual void saveSettings() {}
  // Whether run would now draw a picture other than the one last drawn. The
  // frame timer asks before it invalidates the window, so a frame that would
  // repeat the last is neither drawn nor swapped; an expose still paints.
  // Modes whose picture moves every frame keep the answer true.
  virtual bool frameChanged() { return true; }

  // Opens a child window filling x, y, width, height of parent; input never
  // ends it. False when the window could not be created (the log says why).
  bool begin(WindowHandle parent, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  // Opens the topmost full-screen window, in the chosen display mode when one
  // is chosen; input ends it once it is open. False as above.
  bool begin(WindowHandle parent);
  // Closes the window if it is still open and ends the log file.
  void end();

  static LResult windowHandler(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

  // The display's current mode, labelled as the list's entries are.
  static DisplayMode currentDisplayMode();

  uint8_t reserved[2] = {0, 0};
  uint32_t framesPerSecond = 0;
  uint32_t frameCount = 0;
  uint32_t playbackStyle = 0;  // 0 forward then backward, 1 loop, 2 first frame only
  std::string saverName = "MyScreenSaver";
  uint8_t loggingEnabled = 0;
  std::vector<DisplayMode> displayModes;
  uint32_t clockStart = 0;  // timeGetTime base of the scene and logo clocks
  uint8_t clockPending = 1;  // that clock has not started yet
  // The chosen display mode; width 0 keeps the desktop's.
  uint32_t refreshRate = 0;
  uint32_t bitDepth = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  // How the full-screen window covers several monitors (LAYOUT_*).
  uint32_t monitorLayout = LAYOUT_EACH_MONITOR;
  // Edges drawn multisampled where the driver allows (1), every pixel either
  // in or out of a triangle (0), or smoothEdgesAutomatic (the default):
  // multisampled on a hardware renderer only. A stored setting, not part of
  // the package.
  uint32_t smoothEdges = smoothEdgesAutomatic;
  // Whether the open window's frames are drawn multisampled.
  uint8_t smoothEdgesInUse = 0;
  uint32_t tickBase = 0;  // GetTickCount base of the dynamics mode
  uint8_t preview = 0;
  uint8_t active = 0;  // the window is open; the run loop quits once it is not
  WindowHandle parentWindow = 0;
  WindowHandle window = 0;
  uint32_t mouseMoves = 0;
  int32_t lastMouseX = -1;
  int32_t lastMouseY = -1;
  uint8_t interruptable = 0;
};

// The window and OpenGL context that begin will open (preview form, then
// full-screen form, with no display mode chosen), made ahead of time and
// left current, so that the driver's start can run beside loading. begin
// adopts them when nothing has changed; otherwise they are dropped. False
// when they could not be made (begin then tries again itself).
bool prepareSaverWindow(WindowHandle parent, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
bool prepareSaverWindow(WindowHandle parent);

// The frame timer's identifier; it asks for 1 ms and gets the layer's 10 ms.
inline constexpr uintptr_t frameTimer = 101;

// The window class and title.
inline constexpr const char* saverWindowClass = "Tessaloom";
