// Inside the Windows backend: frame timers paced to the display
// (frame_timer.cpp), for window.cpp and process.cpp.
#pragma once

#include "platform/win32/monitors.h"
#include "platform/win32/windows_api.h"

#include <string>

// Takes over a SetTimer that asks for less than a refresh, on a window that
// our own message loop runs; false when the system's timer should serve.
bool startPacedTimer(HWND window, UINT_PTR id, uint32_t periodMs);
bool stopPacedTimer(HWND window, UINT_PTR id);
// The window is gone: its timers with it.
void forgetPacedTimers(HWND window);
// A due paced timer's WM_TIMER for PeekMessage (filtered as it filters);
// taking it (remove) starts that frame.
bool takePacedTimer(HWND filter, UINT filterMin, UINT filterMax, bool remove, MSG* msg);
// Every message a window of ours receives, before its procedure: the
// console's display state (GUID_CONSOLE_DISPLAY_STATE, which paced windows
// ask for), SC_MONITORPOWER and input tell whether the displays show
// anything; while they do not, paced timers give no frames.
void noteDisplayState(UINT message, WPARAM wParam, LPARAM lParam);
// SwapBuffers' swap of the window took from startUs to endUs.
void swapTimed(HWND window, uint64_t startUs, uint64_t endUs);
// Sleep: at most ms, ending when a paced frame is due or input arrives.
void waitForFrame(uint32_t ms);
// How the window's frames are paced, for the log.
std::string pacingOf(HWND window);
