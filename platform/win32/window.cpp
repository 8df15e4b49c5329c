// Windows, window procedures and the message loop on Windows: the real ones,
// with a trampoline that turns the system's window procedure into ours and
// WM_CREATE's CREATESTRUCT into our CreateStruct. Also paint, timers, the
// cursor and the OpenGL contexts (WGL).
#include "platform/system_clock.h"
#include "platform/win32/frame_timer.h"
#include "platform/win32/monitors.h"
#include "platform/win32/pixel_format.h"
#include "platform/win32/windows_api.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <exception>
#include <map>

namespace {

// Our procedure of each class registered here, by the class's atom.
std::map<ATOM, WindowProc> procedures;

struct GlSurface {
  HDC dc = nullptr;
  HGLRC context = nullptr;
};

// One entry per window that has a context; the saver keeps one open at a time.
std::map<HWND, GlSurface> surfaces;
std::map<HWND, PAINTSTRUCT> paints;

// Set while CreateWindowEx makes a full-screen window, so that the window is
// known as one from its first message on.
bool creatingFullScreen = false;

// The last message PeekMessage took, so that DispatchMessage hands the
// system the original (its time and cursor position included).
MSG lastTaken{};

std::exception_ptr procedureException;

LRESULT callProcedure(WindowProc proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return proc(fromHwnd(hwnd), message, wParam, lParam);
  } catch (...) {
    keepProcedureException();
    return 0;
  }
}

// The windows are Unicode windows, so that their titles and texts reach
// the system whole in any script.
LRESULT CALLBACK trampoline(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto found = procedures.find(ATOM(GetClassWord(hwnd, GCW_ATOM)));
  if (found == procedures.end()) return DefWindowProcW(hwnd, message, wParam, lParam);
  WindowProc proc = found->second;
  noteDisplayState(message, wParam, lParam);
  switch (message) {
    case WM_NCCREATE:
      if (creatingFullScreen) adoptFullScreen(hwnd);
      break;
    case WM_NCDESTROY:
      // However the full-screen window ends (closed in order, destroyed
      // with its owner, refused in WM_CREATE), the user's mode comes back.
      if (isFullScreen(hwnd)) restoreChangedDisplayMode();
      forgetFullScreen(hwnd);
      forgetPlace(hwnd);
      forgetPacedTimers(hwnd);
      break;
    case WM_DISPLAYCHANGE:
      // A monitor came, went or changed mode: cover the virtual screen as
      // it is now before the procedure hears of it.
      refitFullScreen(hwnd);
      break;
    case WM_DPICHANGED:
      // The system's suggested rectangle would shrink or grow the window
      // off the virtual screen; its pixels are physical already.
      if (isFullScreen(hwnd)) return 0;
      break;
    case WM_DPICHANGED_AFTERPARENT:
      placeAgain(hwnd);
      break;
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
      // Logging off or shutting down: the system may end the program after
      // these without any further message, so the user's mode comes back
      // now (and stays back should the session go on after all).
      if (message == WM_QUERYENDSESSION || wParam) restoreChangedDisplayMode();
      break;
    default:
      break;
  }
  if (message == WM_CREATE) {
    const auto* system = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    CreateStruct ours;
    ours.createParam = system->lpCreateParams;
    ours.parent = fromHwnd(system->hwndParent);
    ours.style = uint32_t(system->style);
    ours.exStyle = uint32_t(system->dwExStyle);
    ours.x = system->x;
    ours.y = system->y;
    ours.width = system->cx;
    ours.height = system->cy;
    return callProcedure(proc, hwnd, message, wParam, reinterpret_cast<LParam>(&ours));
  }
  return callProcedure(proc, hwnd, message, wParam, lParam);
}

HINSTANCE instance() { return GetModuleHandleA(nullptr); }

bool ownWindow(HWND hwnd) {
  DWORD process = 0;
  return IsWindow(hwnd) && GetWindowThreadProcessId(hwnd, &process) && process == GetCurrentProcessId();
}

}  // namespace

void keepProcedureException() {
  // The first one is what went wrong; any later one comes from the same fault.
  if (!procedureException) procedureException = std::current_exception();
}

void rethrowProcedureException() {
  if (!procedureException) return;
  std::exception_ptr pending = procedureException;
  procedureException = nullptr;
  std::rethrow_exception(pending);
}

// ---------------------------------------------------------------------------
// Classes and windows

bool RegisterClass(const WindowClass& windowClass) {
  std::wstring name = widen(windowClass.name);
  WNDCLASSW system{};
  system.style = windowClass.style & ~CS_NOSURFACE;
  system.lpfnWndProc = trampoline;
  system.hInstance = instance();
  system.lpszClassName = name.c_str();
  ATOM atom = RegisterClassW(&system);
  if (!atom) return false;
  procedures[atom] = windowClass.proc;
  return true;
}

bool UnregisterClass(const char* name) {
  std::wstring wide = widen(name);
  WNDCLASSEXW system{};
  system.cbSize = sizeof system;
  ATOM atom = ATOM(GetClassInfoExW(instance(), wide.c_str(), &system));
  if (!UnregisterClassW(wide.c_str(), instance())) return false;
  procedures.erase(atom);
  return true;
}

WindowHandle CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x,
                            int32_t y, int32_t width, int32_t height, WindowHandle parent, void* createParam) {
  HWND parentHwnd = parent ? toHwnd(parent) : nullptr;
  // A handle from the command line may name nothing at all, or a window
  // that is gone by now: refuse it rather than create a window without the
  // parent it was asked for.
  if (parentHwnd && !IsWindow(parentHwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    setLastError("the parent window does not exist");
    return 0;
  }
  bool fullScreen = isFullScreenRequest(style, parentHwnd);
  if (fullScreen) {
    // Every monitor, whatever the caller measured: the primary's mode alone
    // would leave the others showing the desktop.
    Rect screen = systemVirtualScreen();
    x = screen.left;
    y = screen.top;
    width = screen.right - screen.left;
    height = screen.bottom - screen.top;
  }
  // A dialog's own controls grow with its DPI; a child placed in it (the
  // live preview) is given in 96-DPI pixels and grows with them, so it
  // keeps its place beside the controls at any scaling.
  bool dialogChild = (style & WS_CHILD) && parentHwnd && isOwnDialog(parentHwnd);
  Rect at96{x, y, x + width, y + height};
  if (dialogChild) {
    Rect place = placeInDialog(parentHwnd, at96);
    x = place.left;
    y = place.top;
    width = place.right - place.left;
    height = place.bottom - place.top;
  }
  creatingFullScreen = fullScreen;
  HWND hwnd = CreateWindowExW(exStyle, widen(className).c_str(), widen(title).c_str(), style, x, y, width, height,
                              parentHwnd, nullptr, instance(), createParam);
  creatingFullScreen = false;
  rethrowProcedureException();
  if (!hwnd) {
    setLastError("the window could not be created");
    if (fullScreen) restoreChangedDisplayMode();
    return 0;
  }
  if (dialogChild) rememberPlace(hwnd, at96);
  return fromHwnd(hwnd);
}

bool DestroyWindow(WindowHandle window) {
  bool destroyed = ::DestroyWindow(toHwnd(window)) != 0;
  rethrowProcedureException();
  return destroyed;
}

bool IsWindow(WindowHandle window) { return window != 0 && ::IsWindow(toHwnd(window)) != 0; }

WindowHandle GetDesktopWindow() { return fromHwnd(reinterpret_cast<HWND>(systemDesktopWindow())); }

bool GetClientRect(WindowHandle window, Rect* rect) {
  *rect = Rect{};
  RECT system{};
  if (!IsWindow(window) || !::GetClientRect(toHwnd(window), &system)) return false;
  *rect = Rect{system.left, system.top, system.right, system.bottom};
  return true;
}

void SetWindowUserData(WindowHandle window, void* data) {
  SetWindowLongPtrW(toHwnd(window), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
}

void* GetWindowUserData(WindowHandle window) {
  // Only our own windows hold one of our pointers in their user data.
  HWND hwnd = toHwnd(window);
  if (!ownWindow(hwnd)) return nullptr;
  return reinterpret_cast<void*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// ---------------------------------------------------------------------------
// Messages

LResult SendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  HWND hwnd = toHwnd(window);
  if (!IsWindow(window)) return 0;
  if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
    LRESULT result = SendMessageW(hwnd, message, wParam, lParam);
    rethrowProcedureException();
    return result;
  }
  // A window of another program (the preview's parent, the desktop): a hung
  // receiver must not hang the saver with it.
  DWORD_PTR result = 0;
  SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_NORMAL, 1000, &result);
  return LResult(result);
}

bool PostMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return PostMessageW(toHwnd(window), message, wParam, lParam) != 0;
}

void PostQuitMessage(int exitCode) { systemPostQuitMessage(exitCode); }

bool PeekMessage(Msg* msg, WindowHandle window, uint32_t filterMin, uint32_t filterMax, uint32_t remove) {
  MSG system{};
  // Sent messages from elsewhere reach our procedures inside this call.
  HWND filter = window ? toHwnd(window) : nullptr;
  bool taken = PeekMessageW(&system, filter, filterMin, filterMax, remove) != 0;
  rethrowProcedureException();
  // A paced frame timer's turn comes where the system's would: after posted
  // messages, input and paint.
  if (!taken) taken = takePacedTimer(filter, filterMin, filterMax, (remove & PM_REMOVE) != 0, &system);
  if (!taken) return false;
  if (remove & PM_REMOVE) lastTaken = system;
  msg->window = fromHwnd(system.hwnd);
  msg->message = system.message;
  msg->wParam = system.wParam;
  msg->lParam = system.lParam;
  return true;
}

LResult DispatchMessage(const Msg& msg) {
  MSG system = lastTaken;
  if (fromHwnd(system.hwnd) != msg.window || system.message != msg.message || system.wParam != msg.wParam ||
      system.lParam != msg.lParam) {
    system = MSG{};
    system.hwnd = toHwnd(msg.window);
    system.message = msg.message;
    system.wParam = msg.wParam;
    system.lParam = msg.lParam;
  }
  TranslateMessage(&system);
  LRESULT result = DispatchMessageW(&system);
  rethrowProcedureException();
  return result;
}

LResult DefWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProcW(toHwnd(window), message, wParam, lParam);
}

int pumpMessages() {
  int count = 0;
  MSG system{};
  // WM_QUIT stays in the queue for the loop that owns it.
  while (count < 256 && PeekMessageW(&system, nullptr, 0, 0, PM_NOREMOVE) && system.message != WM_QUIT) {
    if (!PeekMessageW(&system, nullptr, 0, 0, PM_REMOVE)) break;
    TranslateMessage(&system);
    DispatchMessageW(&system);
    rethrowProcedureException();
    ++count;
  }
  rethrowProcedureException();
  return count;
}

// ---------------------------------------------------------------------------
// Timers, paint

uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t periodMs) {
  HWND hwnd = toHwnd(window);
  if (startPacedTimer(hwnd, id, periodMs)) {
    ::KillTimer(hwnd, id);  // one that ran before as the system's
    return id;
  }
  stopPacedTimer(hwnd, id);
  return ::SetTimer(hwnd, id, periodMs, nullptr);
}

bool KillTimer(WindowHandle window, uintptr_t id) {
  bool paced = stopPacedTimer(toHwnd(window), id);
  return (::KillTimer(toHwnd(window), id) != 0) || paced;
}

std::string framePacing(WindowHandle window) { return pacingOf(toHwnd(window)); }

bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase) {
  RECT system{};
  if (rect) system = RECT{rect->left, rect->top, rect->right, rect->bottom};
  return ::InvalidateRect(toHwnd(window), rect ? &system : nullptr, erase) != 0;
}

void BeginPaint(WindowHandle window) {
  HWND hwnd = toHwnd(window);
  ::BeginPaint(hwnd, &paints[hwnd]);
}

void EndPaint(WindowHandle window) {
  HWND hwnd = toHwnd(window);
  auto found = paints.find(hwnd);
  if (found == paints.end()) return;
  ::EndPaint(hwnd, &found->second);
  paints.erase(found);
}

int ShowCursor(bool show) { return ::ShowCursor(show ? TRUE : FALSE); }

// Every child of a window shows in it on Windows: there is no offscreen
// target to arrange.
void setOffscreenSink(WindowHandle, OffscreenSink, void*) {}

// ---------------------------------------------------------------------------
// OpenGL

namespace {

// The pixel format asked for: double-buffered RGBA with 24 colour bits.
// Windows' choice is kept process-wide, as a later window starts from it.
PIXELFORMATDESCRIPTOR request = [] {
  PIXELFORMATDESCRIPTOR format = plainPixelFormat();
  format.cDepthBits = 32;
  return format;
}();

}  // namespace

// WGL's context creation is quick next to loading, so nothing is made ahead
// of time here: CreateWindowEx always starts afresh.
bool prepareWindow(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, WindowHandle, uint32_t, uint32_t, bool) {
  return false;
}
void dropPreparedWindow() {}

bool CreateGlContext(WindowHandle window, uint32_t* depthBits, uint32_t* samples, bool onlyOnHardware) {
  HWND hwnd = toHwnd(window);
  // A window's pixel format is set once: the renderer is learnt beforehand,
  // from the context that looks up the multisampled formats.
  uint32_t noSamples = 0;
  if (samples && *samples > 0 && onlyOnHardware && softwareRenderer(probedRenderer().c_str())) {
    *samples = 0;
    samples = &noSamples;
  }
  HDC dc = GetDC(hwnd);
  if (!dc) {
    setLastError("the window has no device context");
    return false;
  }
  // The depth asked for first, then each smaller of 32, 24, 16: with
  // samples at every depth, then without.
  int format = 0;
  const BYTE depths[] = {BYTE(*depthBits), 32, 24, 16};
  for (BYTE depth : depths) {
    if (depth > *depthBits) continue;
    format = chooseSampledPixelFormat(dc, depth, samples ? *samples : 0);
    if (format) break;
  }
  for (BYTE depth : depths) {
    if (format || depth > *depthBits) continue;
    request.cDepthBits = depth;
    format = ChoosePixelFormat(dc, &request);
  }
  if (!format || !SetPixelFormat(dc, format, &request)) {
    setLastError("no pixel format with a 16-bit depth buffer or more");
    ReleaseDC(hwnd, dc);
    return false;
  }
  DescribePixelFormat(dc, format, sizeof request, &request);
  HGLRC context = wglCreateContext(dc);
  if (!context) {
    setLastError("no OpenGL context for the window's pixel format");
    ReleaseDC(hwnd, dc);
    return false;
  }
  surfaces[hwnd] = GlSurface{dc, context};
  *depthBits = request.cDepthBits;
  bool current = wglMakeCurrent(dc, context) != 0;
  // Each swap waits for the display's blank where the driver offers it; the
  // paced frame timer keeps the frames from coming faster regardless.
  using SwapInterval = BOOL(WINAPI*)(int);
  auto swapInterval = reinterpret_cast<SwapInterval>(reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")));
  if (current && swapInterval) swapInterval(1);
  if (samples) {
    GLint given = 0;
    if (current) glGetIntegerv(GL_SAMPLES, &given);
    *samples = uint32_t(given);
  }
  return current;
}

bool MakeGlCurrent(WindowHandle window) {
  if (window == 0) return wglMakeCurrent(nullptr, nullptr) != 0;
  auto found = surfaces.find(toHwnd(window));
  if (found == surfaces.end()) return false;
  return wglMakeCurrent(found->second.dc, found->second.context) != 0;
}

void DeleteGlContext(WindowHandle window) {
  HWND hwnd = toHwnd(window);
  auto found = surfaces.find(hwnd);
  if (found == surfaces.end()) return;
  if (wglGetCurrentContext() == found->second.context) wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(found->second.context);
  ReleaseDC(hwnd, found->second.dc);
  surfaces.erase(found);
}

void SwapBuffers(WindowHandle window) {
  auto found = surfaces.find(toHwnd(window));
  if (found == surfaces.end()) return;
  uint64_t start = microsecondClock();
  ::SwapBuffers(found->second.dc);
  swapTimed(found->first, start, microsecondClock());
}

void* GetGlProcAddress(const char* name) {
  // wglGetProcAddress knows only what lies beyond OpenGL 1.1, and some
  // drivers answer 1, 2, 3 or -1 for "none".
  auto address = reinterpret_cast<intptr_t>(wglGetProcAddress(name));
  if (address == 0 || address == 1 || address == 2 || address == 3 || address == -1)
    address = reinterpret_cast<intptr_t>(GetProcAddress(GetModuleHandleA("opengl32.dll"), name));
  return reinterpret_cast<void*>(address);
}
