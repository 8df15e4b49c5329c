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
//   window_tool fit CAPTION ID...
//                              for each control (an id, or text:TEXT for a
//                              label without one), one line: its id, the width
//                              its text needs in the dialog's font (for a
//                              list, its widest entry; for a checkbox, with
//                              its box), the width it has, both in pixels
//                              and in dialog units, and "fits" or "cut";
//                              exit 1 when any is cut or missing.
//   window_tool monitorof CAPTION
//                              prints the rectangle of the monitor that holds
//                              the middle of the dialog, and the dialog's
//                              middle (x y).
//   window_tool close CAPTION  presses the dialog's close button: posts
//                              WM_SYSCOMMAND SC_CLOSE, as the button does;
//                              exit 2 when the dialog has no system menu
//                              (and so no close button), 1 when none is there.
//   window_tool host FILE X Y  as host, with the window at (X, Y).
//   window_tool run PROGRAM LINE
//                              starts PROGRAM with LINE as its whole command
//                              line, exactly as given (the way Screen Saver
//                              Settings starts a saver, path unquoted or
//                              not), waits for it and exits with its code.
//   window_tool send CLASS MESSAGE WPARAM
//                              sends MESSAGE (decimal or 0x hex) with WPARAM
//                              and lParam 0 to the top-level window of CLASS
//                              and prints the result; exit 1 when there is
//                              none.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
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

int host(const char* file, int x, int y) {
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
                                x, y, area.right - area.left, area.bottom - area.top, nullptr, nullptr,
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

// The dialogs' font, 8 point MS Sans Serif, at a DPI. Made here: a font
// handle of another process means nothing in this one.
HFONT dialogFont(int dpi) {
  return CreateFontW(-MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
}

int textWidth(HDC dc, const wchar_t* text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text, int(wcslen(text)), &size);
  return size.cx;
}

int fit(const char* caption, int count, char** ids) {
  HWND dialog = FindWindowA("#32770", caption);
  if (!dialog) return 1;
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  HFONT font = dialogFont(dpi);
  HGDIOBJ old = SelectObject(dc, font);
  // A dialog unit across is a quarter of the font's average letter width,
  // as the dialog manager reckons it.
  const wchar_t* letters = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  double unit = double((textWidth(dc, letters) / 26 + 1) / 2) / 4;
  bool allFit = true;
  for (int i = 0; i < count; ++i) {
    // A label without an id of its own is named by its text.
    HWND item = std::strncmp(ids[i], "text:", 5) == 0 ? FindWindowExA(dialog, nullptr, "Static", ids[i] + 5)
                                                       : GetDlgItem(dialog, std::atoi(ids[i]));
    if (!item) {
      std::printf("%s missing\n", ids[i]);
      allFit = false;
      continue;
    }
    wchar_t className[64] = {};
    GetClassNameW(item, className, 64);
    RECT area{};
    GetClientRect(item, &area);
    int has = area.right - area.left;
    int needs = 0;
    if (_wcsicmp(className, L"ComboBox") == 0) {
      // The field that shows the chosen entry, beside the list's button.
      COMBOBOXINFO info{};
      info.cbSize = sizeof info;
      if (GetComboBoxInfo(item, &info)) has = info.rcItem.right - info.rcItem.left;
      LRESULT entries = SendMessageW(item, CB_GETCOUNT, 0, 0);
      for (LRESULT e = 0; e < entries; ++e) {
        wchar_t entry[256] = {};
        if (SendMessageW(item, CB_GETLBTEXTLEN, e, 0) >= 256) continue;
        SendMessageW(item, CB_GETLBTEXT, e, reinterpret_cast<LPARAM>(entry));
        needs = std::max(needs, textWidth(dc, entry));
      }
      if (entries <= 0) {
        std::printf("%s has no entries yet\n", ids[i]);
        allFit = false;
        continue;
      }
    } else {
      wchar_t text[256] = {};
      GetWindowTextW(item, text, 256);
      needs = textWidth(dc, text);
      // A checkbox draws its box, 13 pixels at 96 DPI, and a gap before
      // its text.
      LONG_PTR style = GetWindowLongPtrW(item, GWL_STYLE) & BS_TYPEMASK;
      if (_wcsicmp(className, L"Button") == 0 && (style == BS_AUTOCHECKBOX || style == BS_CHECKBOX))
        needs += MulDiv(13 + 4, dpi, 96);
    }
    bool fits = needs <= has;
    allFit = allFit && fits;
    std::printf("%s needs %d px (%d units) has %d px (%d units) %s\n", ids[i], needs, int(needs / unit + 0.99), has,
                int(has / unit), fits ? "fits" : "cut");
  }
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return allFit ? 0 : 1;
}

std::wstring wide(const char* text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(size_t(size > 0 ? size : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  return out;
}

int run(const char* program, const char* line) {
  std::wstring path = wide(program);
  std::wstring commandLine = wide(line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "cannot start %s: error %lu\n", program, GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 125;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return int(code);
}

int monitorOf(const char* caption) {
  HWND dialog = FindWindowA("#32770", caption);
  RECT area{};
  if (!dialog || !GetWindowRect(dialog, &area)) return 1;
  POINT middle{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(MonitorFromPoint(middle, MONITOR_DEFAULTTONEAREST), &info)) return 1;
  const RECT& monitor = info.rcMonitor;
  std::printf("%ld %ld %ld %ld %ld %ld\n", monitor.left, monitor.top, monitor.right, monitor.bottom, middle.x,
              middle.y);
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
  if (command == "host" && argc == 3) return host(argv[2], 100, 100);
  if (command == "host" && argc == 5) return host(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (command == "close" && argc == 3) {
    HWND dialog = FindWindowA("#32770", argv[2]);
    if (!dialog) return 1;
    if (!(GetWindowLongPtrW(dialog, GWL_STYLE) & WS_SYSMENU)) return 2;
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  }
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
  if (command == "fit" && argc >= 4) return fit(argv[2], argc - 3, argv + 3);
  if (command == "monitorof" && argc == 3) return monitorOf(argv[2]);
  if (command == "send" && argc == 5) {
    HWND window = FindWindowA(argv[2], nullptr);
    if (!window) return 1;
    LRESULT result = SendMessageA(window, UINT(std::strtoul(argv[3], nullptr, 0)), WPARAM(std::strtoul(argv[4], nullptr, 0)), 0);
    std::printf("%ld\n", long(result));
    return 0;
  }
  if (command == "run" && argc == 4) return run(argv[2], argv[3]);
  if (command == "monitors") return EnumDisplayMonitors(nullptr, nullptr, printMonitor, 0) ? 0 : 1;
  if (command == "place" && argc == 4) return place(argv[2], argv[3]);
  if (command == "exists" && argc == 4) return FindWindowA(argv[2][0] ? argv[2] : nullptr, argv[3]) ? 0 : 1;
  std::fprintf(stderr, "usage: window_tool host FILE | rect CAPTION ID | text CAPTION ID | exists CLASS TITLE | child HANDLE |"
                       " syscommand CLASS COMMAND [LPARAM] | monitors | place CAPTION CLASS | fit CAPTION ID... |"
                       " monitorof CAPTION | close CAPTION | run PROGRAM LINE | send CLASS MESSAGE WPARAM\n");
  return 2;
}
