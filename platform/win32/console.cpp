// Console programs on Windows: wide arguments, UTF-8 output, and the console
// a double-click or a dropped file opens for the program alone.
#include "platform/console.h"
#include "platform/win32/windows_api.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

std::vector<std::string> programArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(narrow(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return arguments;
}

void prepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  // Lines end in \n as on Linux, so that output written to a file (inspect's
  // JSON, a script's capture) is the same bytes on both systems.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool consoleOfItsOwn() {
  // A console shared with the shell that started us lists two processes or
  // more; one made for this program lists it alone.
  DWORD processes[2];
  return GetConsoleWindow() != nullptr && GetConsoleProcessList(processes, 2) == 1;
}

void hideConsole() {
  if (HWND console = GetConsoleWindow()) ShowWindow(console, SW_HIDE);
}

void tellUser(const std::string& title, const std::string& text, bool failure) {
  MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(),
              MB_OK | MB_SETFOREGROUND | (failure ? MB_ICONERROR : MB_ICONINFORMATION));
}

bool askUser(const std::string& title, const std::string& text) {
  return MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) ==
         IDYES;
}

bool windowsSystem() { return true; }
