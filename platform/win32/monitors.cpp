// Monitors on Windows. The saver's full-screen window is one window over the
// whole virtual screen, with one view per monitor inside it: one surface and
// one context whatever the number of monitors, and input on any monitor
// reaches the one window. The DPI calls used here came with Windows 8.1 and
// 10, so they are looked up at run time; older systems get the fallbacks.
#include "platform/win32/monitors.h"

#include "platform/monitor_views.h"

#include <GL/gl.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

struct FullScreen {
  uint32_t layout = LAYOUT_EACH_MONITOR;
  MonitorList monitors;  // as last read
};

uint32_t chosenLayout = LAYOUT_EACH_MONITOR;
std::map<HWND, FullScreen> fullScreens;
std::map<HWND, Rect> places96;

BOOL CALLBACK addMonitor(HMONITOR handle, HDC, LPRECT, LPARAM list) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(handle, &info)) return TRUE;
  auto* monitors = reinterpret_cast<MonitorList*>(list);
  if (info.dwFlags & MONITORINFOF_PRIMARY) monitors->primary = monitors->places.size();
  MonitorPlace place;
  place.bounds = Rect{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
  monitors->places.push_back(place);
  return TRUE;
}

MonitorList systemMonitors() {
  MonitorList monitors;
  monitors.primary = SIZE_MAX;
  EnumDisplayMonitors(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&monitors));
  if (monitors.places.empty()) {
    // No answer: the primary screen, which every system reports.
    MonitorPlace primary;
    primary.bounds = Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    monitors.places.push_back(primary);
    monitors.primary = 0;
  }
  return monitors;
}

// The window's client area on the virtual screen.
Rect surfaceOf(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  return Rect{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

bool sameRect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::vector<View> viewsOf(HWND window, const FullScreen& fullScreen) {
  return monitorViews(fullScreen.monitors, surfaceOf(window), fullScreen.layout);
}

template <typename Function>
Function userFunction(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

}  // namespace

// ---------------------------------------------------------------------------
// The full-screen window

bool isFullScreenRequest(uint32_t style, HWND parent) {
  if (!(style & WS_POPUP) || (style & WS_CHILD)) return false;
  if (!parent || parent == reinterpret_cast<HWND>(systemDesktopWindow())) return true;
  DWORD process = 0;
  GetWindowThreadProcessId(parent, &process);
  return process == GetCurrentProcessId();
}

Rect systemVirtualScreen() {
  int32_t x = GetSystemMetrics(SM_XVIRTUALSCREEN);
  int32_t y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  int32_t width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  int32_t height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (width > 0 && height > 0) return Rect{x, y, x + width, y + height};
  MonitorList monitors = systemMonitors();
  return virtualScreen(monitors.places.data(), monitors.places.size());
}

void adoptFullScreen(HWND window) {
  FullScreen fullScreen;
  fullScreen.layout = chosenLayout;
  fullScreen.monitors = systemMonitors();
  fullScreens[window] = fullScreen;
}

void forgetFullScreen(HWND window) { fullScreens.erase(window); }

bool isFullScreen(HWND window) { return fullScreens.count(window) != 0; }

void refitFullScreen(HWND window) {
  auto found = fullScreens.find(window);
  if (found == fullScreens.end()) return;
  found->second.monitors = systemMonitors();
  Rect screen = systemVirtualScreen();
  if (sameRect(surfaceOf(window), screen)) return;
  SetWindowPos(window, nullptr, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void setMonitorLayout(uint32_t layout) { chosenLayout = layout; }

uint32_t viewCount(WindowHandle window) {
  HWND hwnd = toHwnd(window);
  DWORD process = 0;
  if (!window || !IsWindow(hwnd) || !GetWindowThreadProcessId(hwnd, &process) || process != GetCurrentProcessId())
    return 0;
  auto found = fullScreens.find(hwnd);
  if (found == fullScreens.end()) return 1;
  // Read once per frame: a monitor that went away since the last frame must
  // not keep a view, whether or not its notice has come yet.
  found->second.monitors = systemMonitors();
  if (!sameRect(surfaceOf(hwnd), systemVirtualScreen())) refitFullScreen(hwnd);
  return uint32_t(viewsOf(hwnd, found->second).size());
}

View beginView(WindowHandle window, uint32_t index) {
  HWND hwnd = toHwnd(window);
  std::vector<View> views;
  auto found = fullScreens.find(hwnd);
  if (found != fullScreens.end()) {
    views = viewsOf(hwnd, found->second);
  } else if (IsWindow(hwnd)) {
    RECT client{};
    GetClientRect(hwnd, &client);
    views.push_back(View{0, 0, client.right, client.bottom});
  }
  if (index >= views.size() || !MakeGlCurrent(window)) return View{};

  RECT client{};
  GetClientRect(hwnd, &client);
  if (index == 0 && leavesGaps(views, client.right, client.bottom)) {
    // What no view covers shows black: a monitor left out (primary only) or
    // the parts of the bounding box that no monitor fills. The back buffer
    // holds anything after a swap, so this is cleared every frame.
    GLfloat colour[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
  }
  // The frame's own clear must stay inside its view.
  applyView(views[index], client.right, client.bottom);
  return views[index];
}

// ---------------------------------------------------------------------------
// DPI

bool isOwnDialog(HWND window) {
  char name[16] = {};
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process == GetCurrentProcessId() && GetClassNameA(window, name, sizeof name) && lstrcmpA(name, "#32770") == 0;
}

Rect placeInDialog(HWND dialog, const Rect& at96) {
  // The dialog's controls are in dialog units, which follow its font; the
  // font's pixels grow with the DPI, but rounded, so a plain dpi / 96 would
  // drift from the controls. The growth is measured instead: the dialog's
  // base units now against those of the same font made for 96 DPI,
  // measured as the dialog manager measures them.
  UINT dpi = dpiOf(dialog);
  double growX = dpi / 96.0, growY = dpi / 96.0;
  RECT units{0, 0, 4, 8};
  auto font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  LOGFONTA logFont{};
  if (dpi != 96 && font && MapDialogRect(dialog, &units) && GetObjectA(font, sizeof logFont, &logFont)) {
    logFont.lfHeight = MulDiv(logFont.lfHeight, 96, int(dpi));
    HFONT at96Font = CreateFontIndirectA(&logFont);
    HDC dc = GetDC(dialog);
    if (at96Font && dc) {
      HGDIOBJ previous = SelectObject(dc, at96Font);
      static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
      SIZE size{};
      TEXTMETRICA metrics{};
      if (GetTextExtentPoint32A(dc, letters, 52, &size) && GetTextMetricsA(dc, &metrics) && metrics.tmHeight > 0) {
        int averageWidth = (size.cx / 26 + 1) / 2;
        if (averageWidth > 0) {
          growX = double(units.right) / averageWidth;
          growY = double(units.bottom) / metrics.tmHeight;
        }
      }
      SelectObject(dc, previous);
    }
    if (dc) ReleaseDC(dialog, dc);
    if (at96Font) DeleteObject(at96Font);
  }
  auto scale = [](int32_t value, double grow) { return int32_t(value * grow + (value < 0 ? -0.5 : 0.5)); };
  return Rect{scale(at96.left, growX), scale(at96.top, growY), scale(at96.right, growX), scale(at96.bottom, growY)};
}

UINT dpiOf(HWND window) {
  using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
  static auto getDpiForWindow = userFunction<GetDpiForWindowCall>("GetDpiForWindow");
  if (getDpiForWindow && window) {
    UINT dpi = getDpiForWindow(window);
    if (dpi) return dpi;
  }
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? UINT(dpi) : 96;
}

void rememberPlace(HWND child, const Rect& at96) { places96[child] = at96; }

void forgetPlace(HWND child) { places96.erase(child); }

void placeAgain(HWND child) {
  auto found = places96.find(child);
  if (found == places96.end()) return;
  Rect place = placeInDialog(GetParent(child), found->second);
  SetWindowPos(child, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string dpiAwareness() {
  // DPI_AWARENESS_CONTEXT values are pseudo-handles; v2 is -4. Per-monitor
  // v1 and v2 report the same awareness, so v2 is told apart by comparing
  // contexts.
  using Context = HANDLE;
  const Context perMonitorV2 = reinterpret_cast<Context>(intptr_t(-4));
  using GetThreadContext = Context(WINAPI*)();
  using GetAwareness = int(WINAPI*)(Context);
  using ContextsEqual = BOOL(WINAPI*)(Context, Context);
  static auto getThreadContext = userFunction<GetThreadContext>("GetThreadDpiAwarenessContext");
  static auto getAwareness = userFunction<GetAwareness>("GetAwarenessFromDpiAwarenessContext");
  static auto contextsEqual = userFunction<ContextsEqual>("AreDpiAwarenessContextsEqual");
  if (getThreadContext && getAwareness) {
    Context context = getThreadContext();
    switch (getAwareness(context)) {
      case 0:
        return "unaware";
      case 1:
        return "system";
      case 2:
        return contextsEqual && contextsEqual(context, perMonitorV2) ? "per-monitor v2" : "per-monitor";
      default:
        return "unknown";
    }
  }
  // Before Windows 10 only "aware or not" can be asked here.
  using IsAware = BOOL(WINAPI*)();
  static auto isAware = userFunction<IsAware>("IsProcessDPIAware");
  if (isAware) return isAware() ? "system" : "unaware";
  return "unaware";
}
