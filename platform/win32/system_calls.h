// The few Win32 calls whose names the platform interface takes for itself
// (timeGetTime, GetTickCount, GetDesktopWindow, PostQuitMessage): a file that
// declares both cannot be compiled, so they are reached through these, which
// live in a file that sees only <windows.h>.
#pragma once

#include <cstdint>

uint32_t systemTimeGetTime();
uint32_t systemTickCount();
// The desktop window as a handle value (HWND bits).
uintptr_t systemDesktopWindow();
void systemPostQuitMessage(int exitCode);
