// A small Win32 program that the end-to-end scripts drive the saver with,
// since only a Windows program can make or look into Windows' windows:
//
//   window_tool host FILE      opens a 400 x 300 window at (100, 100), writes
//                              its handle (decimal) to FILE, and runs until
//                              FILE.close appears; then destroys the window
//                              and exits 0.
//   window_tool rect CAPTION ID
//                              prints the screen rectangle (left top right
//                              bottom) of control ID of the dialog whose
//                              caption is CAPTION; exit 1 when there is none.
//   window_tool text CAPTION ID
//                              prints the control's text (for a list, the
//                              selected entry's).
//   window_tool exists CLASS-OR-EMPTY TITLE
//                              exit 0 when such a top-level window exists.
//   window_tool child HANDLE   prints the class of the window's first child
//                              and its client size as the child sees it;
//                              exit 1 when it has none.
//   window_tool syscommand CLASS COMMAND [LPARAM]
//                              sends WM_SYSCOMMAND with COMMAND (decimal or
//                              0x hex) and LPARAM (default 0; -1 allowed) to
//                              the top-level window of CLASS; exit 1 when
//                              there is none.
//   window_tool monitors       prints one line per monitor as the system
//                              reports it: left top right bottom, and
//                              "primary" for the primary.
//   window_tool place CAPTION CLASS
//                              prints the dialog's client size and the place
//                              of its child of that class in the dialog's
//                              client area (width height left top right
//                              bottom), and the DPI the dialog is drawn at;
//                              exit 1 when either is missing.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string closeFile;

LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (GetFileAttributesA(closeFile.c_str()) != INVALID_FILE_ATTRIBUTES) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

int host(const char* file) {
  closeFile = std::string(file) + ".close";
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = hostProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = "PreviewHost";
  RegisterClassA(&windowClass);
  // The client area is what the saver's preview fills.
  RECT area{0, 0, 400, 300};
  AdjustWindowRect(&area, WS_OVERLAPPEDWINDOW, FALSE);
  HWND window = CreateWindowExA(0, "PreviewHost", "Preview host", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                                100, 100, area.right - area.left, area.bottom - area.top, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (!window) return 1;
  SetTimer(window, 1, 100, nullptr);
  FILE* out = std::fopen(file, "w");
  if (!out) return 1;
  std::fprintf(out, "%u\n", unsigned(reinterpret_cast<uintptr_t>(window)));
  std::fclose(out);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

HWND control(const char* caption, const char* id) {
  HWND dialog = FindWindowA("#32770", caption);
  return dialog ? GetDlgItem(dialog, std::atoi(id)) : nullptr;
}

int rect(const char* caption, const char* id) {
  HWND item = control(caption, id);
  RECT area{};
  if (!item || !GetWindowRect(item, &area)) return 1;
  std::printf("%ld %ld %ld %ld\n", area.left, area.top, area.right, area.bottom);
  return 0;
}

int text(const char* caption, const char* id) {
  HWND item = control(caption, id);
  if (!item) return 1;
  char buffer[256] = {};
  char className[64] = {};
  GetClassNameA(item, className, sizeof className);
  if (std::strcmp(className, "ComboBox") == 0) {
    LRESULT index = SendMessageA(item, CB_GETCURSEL, 0, 0);
    if (index >= 0 && SendMessageA(item, CB_GETLBTEXTLEN, index, 0) < LRESULT(sizeof buffer))
      SendMessageA(item, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buffer));
  } else if (std::strcmp(className, TRACKBAR_CLASSA) == 0) {
    std::snprintf(buffer, sizeof buffer, "%ld page %ld", long(SendMessageA(item, TBM_GETPOS, 0, 0)),
                  long(SendMessageA(item, TBM_GETPAGESIZE, 0, 0)));
  } else {
    GetWindowTextA(item, buffer, sizeof buffer);
  }
  std::printf("%s\n", buffer);
  return 0;
}

int child(const char* handle) {
  HWND parent = reinterpret_cast<HWND>(uintptr_t(std::strtoul(handle, nullptr, 10)));
  HWND first = IsWindow(parent) ? GetWindow(parent, GW_CHILD) : nullptr;
  if (!first) return 1;
  char className[64] = {};
  GetClassNameA(first, className, sizeof className);
  RECT area{};
  GetClientRect(first, &area);
  std::printf("%s %ldx%ld\n", className, area.right - area.left, area.bottom - area.top);
  return 0;
}

BOOL CALLBACK printMonitor(HMONITOR handle, HDC, LPRECT, LPARAM) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(handle, &info)) return TRUE;
  const RECT& area = info.rcMonitor;
  std::printf("%ld %ld %ld %ld%s\n", area.left, area.top, area.right, area.bottom,
              info.dwFlags & MONITORINFOF_PRIMARY ? " primary" : "");
  return TRUE;
}

int place(const char* caption, const char* className) {
  HWND dialog = FindWindowA("#32770", caption);
  HWND item = dialog ? FindWindowExA(dialog, nullptr, className, nullptr) : nullptr;
  if (!item) return 1;
  RECT client{}, area{};
  GetClientRect(dialog, &client);
  GetWindowRect(item, &area);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
  // The dialog's own DPI, from a system that knows it; the system's otherwise.
  using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
  auto getDpi = reinterpret_cast<GetDpiForWindowCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  HDC screen = GetDC(nullptr);
  unsigned dpi = getDpi ? getDpi(dialog) : unsigned(GetDeviceCaps(screen, LOGPIXELSX));
  ReleaseDC(nullptr, screen);
  std::printf("%ld %ld %ld %ld %ld %ld %u\n", client.right, client.bottom, area.left, area.top, area.right, area.bottom,
              dpi);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Places in physical pixels, as xdotool clicks them and as the saver
  // (per-monitor aware) makes them, whatever the DPI: an unaware tool would
  // be handed every rectangle scaled down.
  using SetContext = BOOL(WINAPI*)(HANDLE);
  auto setContext = reinterpret_cast<SetContext>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "SetProcessDpiAwarenessContext")));
  if (!setContext || !setContext(reinterpret_cast<HANDLE>(intptr_t(-4)))) SetProcessDPIAware();
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "host" && argc == 3) return host(argv[2]);
  if (command == "rect" && argc == 4) return rect(argv[2], argv[3]);
  if (command == "text" && argc == 4) return text(argv[2], argv[3]);
  if (command == "child" && argc == 3) return child(argv[2]);
  if (command == "syscommand" && (argc == 4 || argc == 5)) {
    HWND window = FindWindowA(argv[2], nullptr);
    if (!window) return 1;
    LPARAM lParam = argc == 5 ? LPARAM(std::strtol(argv[4], nullptr, 0)) : 0;
    SendMessageA(window, WM_SYSCOMMAND, WPARAM(std::strtoul(argv[3], nullptr, 0)), lParam);
    return 0;
  }
  if (command == "monitors") return EnumDisplayMonitors(nullptr, nullptr, printMonitor, 0) ? 0 : 1;
  if (command == "place" && argc == 4) return place(argv[2], argv[3]);
  if (command == "exists" && argc == 4) return FindWindowA(argv[2][0] ? argv[2] : nullptr, argv[3]) ? 0 : 1;
  std::fprintf(stderr, "usage: window_tool host FILE | rect CAPTION ID | text CAPTION ID | exists CLASS TITLE | child HANDLE |"
                       " syscommand CLASS COMMAND [LPARAM] | monitors | place CAPTION CLASS\n");
  return 2;
}
