// The system calls behind system_calls.h. This file must not see platform.h.
#include "platform/win32/system_calls.h"

#include <windows.h>
#include <mmsystem.h>

uint32_t systemTimeGetTime() { return uint32_t(timeGetTime()); }
uint32_t systemTickCount() { return uint32_t(GetTickCount()); }
uintptr_t systemDesktopWindow() { return reinterpret_cast<uintptr_t>(GetDesktopWindow()); }
void systemPostQuitMessage(int exitCode) { PostQuitMessage(exitCode); }
