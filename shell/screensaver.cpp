// ScreenSaver: the saver window's life from begin to end, its window
// procedure, and the common record that every mode reads first.
#include "shell/screensaver.h"

#include "render/extensions.h"
#include "render/frame.h"
#include "scene/scene.h"
#include "shell/log.h"

#include <GL/gl.h>

#ifndef GL_MULTISAMPLE
#define GL_MULTISAMPLE 0x809D
#endif

namespace {

// Process-wide, as the pixel-format request is: a window opened later in the
// same process starts from the depth that the first one obtained.
uint32_t depthBitsRequest = 32;

// Closes an indented group on every way out of the operation that opened it.
struct IndentGroup {
  explicit IndentGroup(const char* line) {
    Log::message("%s", line);
    Log::pushIndent();
  }
  ~IndentGroup() { Log::popIndent(); }
  IndentGroup(const IndentGroup&) = delete;
  IndentGroup& operator=(const IndentGroup&) = delete;
};

// The log belongs in the current folder, but Windows starts savers in its
// system folder, where a user cannot write: there the log goes to the user's
// own folder for it, and its first line says why.
void openLogFile() {
  const char* name = "ScreenSaver.log";
  if (Log::open(name)) return;
  std::string folder = userLogFolder();
  if (folder.empty() || !Log::open(folder + name)) return;
  Log::message("%s cannot be created in the current folder: this log is %s%s", name, folder.c_str(), name);
}

void registerSaverClass() {
  WindowClass windowClass;
  windowClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
  windowClass.proc = ScreenSaver::windowHandler;
  windowClass.name = saverWindowClass;
  // A class still registered from an earlier begin is simply reused.
  RegisterClass(windowClass);
}

// Steps shared by both forms of begin once the fields are set: create the
// window (WM_CREATE runs inside), arm interruption, let the mode set up.
bool createSaverWindow(ScreenSaver& saver, uint32_t exStyle, uint32_t style, int32_t x, int32_t y, int32_t width,
                       int32_t height, WindowHandle parent) {
  saver.window =
      CreateWindowEx(exStyle, saverWindowClass, saverWindowClass, style, x, y, width, height, parent, &saver);
  if (saver.window == 0) {
    // Nothing opened: the run loop must not wait for a window that never was.
    Log::message("Window could not be created: %s", lastError());
    saver.active = 0;
    return false;
  }
  Log::message("Window created with handle %u", saver.window);
  SendMessage(saver.window, WM_USER, 0, 0);
  saver.initialise();
  return true;
}

void resetRunState(ScreenSaver& saver, WindowHandle parent, bool preview) {
  saver.preview = preview;
  saver.active = 1;
  saver.parentWindow = parent;
  saver.interruptable = 0;
  saver.tickBase = 0;
  saver.lastMouseX = -1;
  saver.lastMouseY = -1;
  saver.mouseMoves = 0;
}

// The two kinds of saver window, as begin creates them and as start-up
// prepares them ahead of time.
constexpr uint32_t previewStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr uint32_t fullScreenStyle = WS_POPUP | WS_VISIBLE;
constexpr uint32_t fullScreenExStyle = WS_EX_TOPMOST;

bool mayBeInterrupted(const ScreenSaver* saver) { return saver && saver->interruptable && !saver->preview; }

LResult interrupt(WindowHandle window) {
  Log::message("Screensaver interrupted");
  SendMessage(window, WM_CLOSE, 0, 0);
  return 0;
}

// The context, the extension probe and the state every frame relies on.
// False when no context could be made; the window is then not created.
// *inUse tells whether the frames are drawn with smooth edges.
bool setUpOpenGl(WindowHandle window, uint32_t setting, bool* inUse) {
  bool automatic = setting == smoothEdgesAutomatic;
  uint32_t samples = setting != 0 ? smoothEdgeSamples : 0;
  if (!CreateGlContext(window, &depthBitsRequest, &samples, automatic)) {
    Log::message("OpenGL context could not be created: %s", lastError());
    return false;
  }
  MakeGlCurrent(window);
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  bool software = softwareRenderer(renderer);
  bool smoothEdges = setting != 0 && !(automatic && software);
  *inUse = smoothEdges && samples > 0;
  // A context made ahead of time, before the settings were read, has its
  // samples even when the setting is off: they are then simply not used.
  if (samples > 0 && !smoothEdges)
    Log::message("Pixel format: %u depth bits, %u samples, not used (smooth edges off)", depthBitsRequest, samples);
  else
    Log::message("Pixel format: %u depth bits, %u samples", depthBitsRequest, samples);
  if (automatic)
    Log::message("Smooth edges automatic: %s, %s renderer \"%s\"", smoothEdges ? "on" : "off",
                 software ? "software" : "hardware", renderer ? renderer : "");

  Log::message("Initialising OpenGL extensions");
  initialiseExtensions();
  if (hasMultitexture) Log::message("Using GL_ARB_multitexture");
  if (hasCompiledVertexArray) Log::message("Using GL_EXT_compiled_vertex_array");
  if (hasTextureEnvAdd) Log::message("Using GL_ARB_texture_env_add");

  // Depth test, smooth shading, normalising, LEQUAL, culling, nicest
  // perspective, black clear colour, lighting: what every frame relies on.
  setDefaultGlState();
  if (smoothEdges)
    glEnable(GL_MULTISAMPLE);
  else
    glDisable(GL_MULTISAMPLE);
  return true;
}

}  // namespace

void ByteOutputStream::write(const void* buffer, uint32_t length) {
  const uint8_t* bytesIn = static_cast<const uint8_t*>(buffer);
  bytes.insert(bytes.end(), bytesIn, bytesIn + length);
}

ScreenSaver::ScreenSaver() {
  displayModes = enumerateDisplayModes();
  resetSceneClock();
}

ScreenSaver::~ScreenSaver() { destroyScene(); }

void ScreenSaver::initialise() {
  IndentGroup group("ScreenSaver::initialise()");
  if (!preview) {
    Log::message("Hiding mouse pointer");
    ShowCursor(false);
  }
  Log::message("Preloading scene");
  for (auto& texture : scene.textures)
    if (texture) texture->bind();
  Log::message("Scene preloaded");
}

void ScreenSaver::finalise() {
  IndentGroup group("ScreenSaver::finalise()");
  Log::message("Uncaching %u scene textures", uint32_t(scene.textures.size()));
  for (auto& texture : scene.textures)
    if (texture) texture->deleteGlTexture();
  if (!preview) {
    Log::message("Resetting display");
    restoreDisplayMode();
    Log::message("Showing mouse cursor");
    ShowCursor(true);
  }
}

void ScreenSaver::run() {
  advance();
  // Tools and tests draw a mode into a context of their own, with no window.
  if (window == 0) {
    draw();
  } else {
    for (uint32_t i = 0, views = viewCount(window); i < views; ++i)
      if (beginView(window, i).width > 0) draw();
  }
  Log::message("ScreenSaver::run()");
  glFinish();
}

void ScreenSaver::load(PackageStream& stream) {
  Log::message("ScreenSaver::load()");
  saverName.clear();
  stream.read(&reserved[0], 1);
  stream.read(&reserved[1], 1);
  stream.read(&framesPerSecond, 4);
  stream.read(&frameCount, 4);
  stream.read(&playbackStyle, 4);
  stream.read(&loggingEnabled, 1);
  for (;;) {
    char c;
    stream.read(&c, 1);
    if (c == 0) break;
    saverName.push_back(c);
  }
}

void ScreenSaver::save(OutputStream& stream) {
  Log::message("ScreenSaver::save()");
  stream.write(&reserved[0], 1);
  stream.write(&reserved[1], 1);
  stream.write(&framesPerSecond, 4);
  stream.write(&frameCount, 4);
  stream.write(&playbackStyle, 4);
  stream.write(&loggingEnabled, 1);
  stream.write(saverName.c_str(), uint32_t(saverName.size() + 1));
}

bool ScreenSaver::begin(WindowHandle parent, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (loggingEnabled) openLogFile();
  Log::message("ScreenSaver::begin(parentWindowHandle:%u, x:%u, y:%u, width:%u, height:%u)", parent, x, y, width,
               height);
  Log::pushIndent();
  registerSaverClass();
  resetRunState(*this, parent, true);
  bool opened =
      createSaverWindow(*this, 0, previewStyle, int32_t(x), int32_t(y), int32_t(width), int32_t(height), parent);
  Log::popIndent();
  return opened;
}

bool ScreenSaver::begin(WindowHandle parent) {
  if (loggingEnabled) openLogFile();
  Log::message("ScreenSaver::begin(parentWindowHandle:%u)", parent);
  Log::pushIndent();
  // Whether every monitor is drawn at its own pixels or stretched by the
  // system depends on this; a support question starts from it.
  std::string awareness = dpiAwareness();
  if (!awareness.empty()) Log::message("DPI awareness: %s", awareness.c_str());
  if (width != 0) changeDisplayMode(width, height, bitDepth, refreshRate);
  // After a refused change this is the unchanged desktop.
  DisplayMode current = currentDisplayMode();
  registerSaverClass();
  resetRunState(*this, parent, false);
  setMonitorLayout(monitorLayout);
  bool opened = createSaverWindow(*this, fullScreenExStyle, fullScreenStyle, 0, 0, int32_t(current.width),
                                  int32_t(current.height), parent);
  Log::popIndent();
  return opened;
}

bool prepareSaverWindow(WindowHandle parent, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  // The settings are read only after the scene: the default is asked.
  return prepareWindow(0, previewStyle, int32_t(x), int32_t(y), int32_t(width), int32_t(height), parent,
                       depthBitsRequest, smoothEdgeSamples, true);
}

bool prepareSaverWindow(WindowHandle parent) {
  DisplayMode current = ScreenSaver::currentDisplayMode();
  return prepareWindow(fullScreenExStyle, fullScreenStyle, 0, 0, int32_t(current.width), int32_t(current.height),
                       parent, depthBitsRequest, smoothEdgeSamples, true);
}

void ScreenSaver::end() {
  {
    IndentGroup group("ScreenSaver::end()");
    if (active) {
      Log::message("Window is still open and is being told to close");
      SendMessage(window, WM_CLOSE, 0, 0);
    }
    UnregisterClass(saverWindowClass);
  }
  if (loggingEnabled) Log::close();
}

LResult ScreenSaver::windowHandler(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  ScreenSaver* saver = static_cast<ScreenSaver*>(GetWindowUserData(window));
  switch (message) {
    case WM_CREATE: {
      IndentGroup group("ScreenSaver::windowHandler(WM_CREATE)");
      saver = static_cast<ScreenSaver*>(reinterpret_cast<const CreateStruct*>(lParam)->createParam);
      SetWindowUserData(window, saver);
      // Without a context there is nothing to draw with: refusing the window
      // lets begin report it instead of running a loop that shows nothing.
      bool inUse = false;
      if (!setUpOpenGl(window, saver ? saver->smoothEdges : smoothEdgesAutomatic, &inUse)) return -1;
      if (saver) saver->smoothEdgesInUse = inUse;
      SetTimer(window, frameTimer, 1);
      Log::message("Frame pacing: %s", framePacing(window).c_str());
      return 0;
    }
    case WM_DESTROY: {
      IndentGroup group("ScreenSaver::windowHandler(WM_DESTROY)");
      KillTimer(window, frameTimer);
      Log::message("Destroying OpenGL context");
      MakeGlCurrent(0);
      DeleteGlContext(window);
      Log::message("OpenGL context destroyed");
      // Tells the configuration dialog that it may open its preview again.
      if (saver) SendMessage(saver->parentWindow, WM_PARENTNOTIFY, WM_DESTROY, 0);
      return 0;
    }
    case WM_SIZE: {
      IndentGroup group("ScreenSaver::windowHandler(WM_SIZE)");
      glViewport(0, 0, LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      return 0;
    }
    case WM_PAINT:
      BeginPaint(window);
      if (saver) saver->run();
      SwapBuffers(window);
      EndPaint(window);
      return 0;
    case WM_CLOSE: {
      IndentGroup group("ScreenSaver::windowHandler(WM_CLOSE)");
      if (saver) {
        saver->finalise();
        Log::message("Setting inactive and un-interruptable state");
        saver->active = 0;
        saver->interruptable = 0;
      }
      Log::message("Destroying window");
      DestroyWindow(window);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_ACTIVATEAPP: {
      IndentGroup group("ScreenSaver::windowHandler(WM_ACTIVATEAPP)");
      if (wParam == 0 && mayBeInterrupted(saver)) return interrupt(window);
      return DefWindowProc(window, message, wParam, lParam);
    }
    case WM_TIMER:
      if (!saver || saver->frameChanged()) InvalidateRect(window, nullptr, false);
      return 0;
    case WM_MOUSEMOVE: {
      Log::message("ScreenSaver::windowHandler(WM_MOUSEMOVE)");
      if (!mayBeInterrupted(saver)) return DefWindowProc(window, message, wParam, lParam);
      int32_t x = LOWORD(uintptr_t(lParam));
      int32_t y = HIWORD(uintptr_t(lParam));
      if (x == saver->lastMouseX && y == saver->lastMouseY) return 0;
      saver->lastMouseX = x;
      saver->lastMouseY = y;
      // A small jitter of the mouse on its own does not end the saver.
      if (++saver->mouseMoves <= 5) {
        Log::message("Mouse movement ignored");
        return 0;
      }
      return interrupt(window);
    }
    // Every key and button: Alt and F10 come as system keys, and the wheel
    // and the side buttons are buttons to the user.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      if (mayBeInterrupted(saver)) return interrupt(window);
      return DefWindowProc(window, message, wParam, lParam);
    case WM_POWERBROADCAST: {
      IndentGroup group("ScreenSaver::windowHandler(WM_POWERBROADCAST)");
      if (wParam == PBT_APMSUSPEND && mayBeInterrupted(saver)) {
        Log::message("Computer entering hibernation mode");
        SendMessage(window, WM_CLOSE, 0, 0);
        return 0;
      }
      return DefWindowProc(window, message, wParam, lParam);
    }
    case WM_SYSCOMMAND:
      // The system would start a saver; this one is running already. The
      // display may still power off (SC_MONITORPOWER), as with any saver.
      if ((wParam & 0xFFF0) == SC_SCREENSAVE) {
        Log::message("ScreenSaver::windowHandler(WM_SYSCOMMAND SC_SCREENSAVE): already running");
        return 0;
      }
      return DefWindowProc(window, message, wParam, lParam);
    case WM_USER: {
      IndentGroup group("ScreenSaver::windowHandler(WM_USER)");
      if (saver) saver->interruptable = 1;
      Log::message("ScreenSaver now interruptable");
      return 0;
    }
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}
