// Process services on Windows: the system's clocks and sleep, idle
// priority, the executable's path, the command line, the screen-saver-running
// state, messages for the user, and lastError.
#include "platform/system_clock.h"
#include "platform/win32/windows_api.h"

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
void systemSleep(uint32_t ms) { ::Sleep(DWORD(ms)); }

// ---------------------------------------------------------------------------
// Process

bool setIdlePriority() { return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE) != 0; }

std::string GetModuleFileName() {
  // Grown until the path fits: a path cut at the buffer's end would open
  // another file, or none.
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, path.data(), DWORD(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

// Windows hands every program its command line whole; argv is only the C
// library's reading of it, so the system's line is the one parsed.
void setCommandLine(int, const char* const*) {}
const char* GetCommandLine() { return GetCommandLineA(); }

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

bool runAsDisplayGuardian(int*) { return false; }

void reportToUser(const std::string& text) {
  // A GUI program has no console: a message box is what a user sees.
  MessageBoxA(nullptr, text.c_str(), "Tessaloom", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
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
