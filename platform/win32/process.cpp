// Process services on Windows: the system's clocks and sleep, idle
// priority, the executable's path, the command line, the screen-saver-running
// state, messages for the user, and lastError.
#include "platform/system_clock.h"
#include "platform/win32/frame_timer.h"
#include "platform/win32/windows_api.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace {

bool saverRunning = false;
std::string failure;

}  // namespace

void setLastError(const char* what) {
  failure = what;
  DWORD code = GetLastError();
  if (code == 0) return;
  char text[256] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
    text[--length] = 0;
  failure += " (" + (length ? std::string(text) : "error " + std::to_string(code)) + ")";
}

const char* lastError() { return failure.c_str(); }

// ---------------------------------------------------------------------------
// Clocks (the settable clock over them is settable_clock.cpp)

uint32_t systemMilliseconds() { return systemTimeGetTime(); }
uint32_t systemTickMilliseconds() { return systemTickCount(); }
void systemSleep(uint32_t ms) { waitForFrame(ms); }

uint64_t systemMicroseconds() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return uint64_t(count.QuadPart / frequency.QuadPart) * 1000000u +
         uint64_t(count.QuadPart % frequency.QuadPart) * 1000000u / uint64_t(frequency.QuadPart);
}

// ---------------------------------------------------------------------------
// Process

bool setIdlePriority() { return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE) != 0; }

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  // Text that is not UTF-8 (a name in a package written for the narrow
  // calls) is read in the code page those calls used, so it shows as before.
  UINT codePage = CP_UTF8;
  int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (length == 0) {
    codePage = CP_ACP;
    length = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
  }
  std::wstring wide(size_t(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), wide.data(), length);
  return wide;
}

std::string narrow(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, int(length), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::string GetModuleFileName() {
  // Wide, so that a folder or name in any script comes out whole (the narrow
  // call gives '?' for what the code page lacks). Grown until the path
  // fits: a path cut at the buffer's end would open another file, or none.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return narrow(path.data(), length);
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

FILE* openFile(const std::string& path, const char* mode) {
  std::wstring wide = widen(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  // Without the system's long-path setting, only this prefix takes an
  // absolute path past MAX_PATH; it wants a full path with backslashes.
  bool absolute = wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\';
  if (absolute && wide.size() >= MAX_PATH - 12) wide = L"\\\\?\\" + wide;
  return _wfopen(wide.c_str(), widen(mode).c_str());
}

std::string userLogFolder() {
  // The known folder, not %LOCALAPPDATA%: a saver's environment is whatever
  // its starter gave it.
  wchar_t* base = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base) != S_OK) {
    CoTaskMemFree(base);
    return {};
  }
  std::wstring folder = std::wstring(base) + L"\\Tessaloom";
  CoTaskMemFree(base);
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return {};
  return narrow(folder) + "\\";
}

// Windows hands every program its command line whole; argv is only the C
// library's reading of it, so the system's line is the one parsed, read
// wide so that a program path in any script reaches the parser whole.
void setCommandLine(int, const char* const*) {}
const char* GetCommandLine() {
  static const std::string line = narrow(std::wstring(GetCommandLineW()));
  return line.c_str();
}

void setScreenSaverRunning(bool running, bool* previous) {
  BOOL before = saverRunning;
  // Tells the system that a saver runs, which keeps it from starting
  // another one meanwhile.
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, running, &before, 0);
  if (previous) *previous = before != 0;
  saverRunning = running;
}

bool screenSaverRunning() { return saverRunning; }

// Windows delivers WM_CLOSE, WM_ENDSESSION and WM_POWERBROADCAST to the
// saver's window itself: nothing to subscribe to.
void watchSystemEvents() {}
void catchCloseSignals() {}
void onDisplayLost(void (*)()) {}
void endAsSignalled() {}

bool runAsDisplayGuardian(int*) { return false; }

void reportToUser(const std::string& text) {
  // A GUI program has no console: a message box is what a user sees. It has
  // no owner, so it never waits on a window that may be gone.
  MessageBoxW(nullptr, widen(text).c_str(), L"Tessaloom", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// ---------------------------------------------------------------------------
// For tests

uint32_t sdlWindowId(WindowHandle) { return 0; }

namespace {

BOOL CALLBACK postToOwnTopLevel(HWND window, LPARAM message) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId())
    PostMessageA(window, UINT(message), message == WM_POWERBROADCAST ? PBT_APMSUSPEND : 0, 0);
  return TRUE;
}

}  // namespace

void raiseCloseSignalForTest() { EnumThreadWindows(GetCurrentThreadId(), postToOwnTopLevel, WM_CLOSE); }
void raiseSuspendForTest() { EnumThreadWindows(GetCurrentThreadId(), postToOwnTopLevel, WM_POWERBROADCAST); }
