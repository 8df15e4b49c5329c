// <windows.h> for the backend's own files, made to live beside platform.h.
//
// platform.h keeps the Win32 names (WM_CREATE, SendMessage, GetTickCount ...)
// with the Win32 values, so the two collide: Windows' headers define the
// constants and the A/W function switches as macros, and declare four
// functions whose names and arguments platform.h declares again. The four
// are hidden under other names while <windows.h> is read (their real calls
// are in system_calls.h); the macros are dropped afterwards, so that in the
// backend each name means platform.h's, with the same value.
#pragma once

#define timeGetTime hiddenTimeGetTime
#define GetTickCount hiddenGetTickCount
#define GetDesktopWindow hiddenGetDesktopWindow
#define PostQuitMessage hiddenPostQuitMessage
#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>
#undef timeGetTime
#undef GetTickCount
#undef GetDesktopWindow
#undef PostQuitMessage

// The A/W switches whose names platform.h uses for its own operations.
#undef RegisterClass
#undef UnregisterClass
#undef CreateWindowEx
#undef SendMessage
#undef PostMessage
#undef PeekMessage
#undef DispatchMessage
#undef DefWindowProc
#undef GetModuleFileName
#undef GetCommandLine
#undef ChangeDisplaySettings
#undef EnumDisplaySettings
#undef DialogBoxParam

// Constants that platform.h defines with the same values.
#undef WM_NULL
#undef WM_CREATE
#undef WM_DESTROY
#undef WM_SIZE
#undef WM_PAINT
#undef WM_CLOSE
#undef WM_QUIT
#undef WM_ERASEBKGND
#undef WM_ACTIVATEAPP
#undef WM_SETCURSOR
#undef WM_POWERBROADCAST
#undef WM_KEYDOWN
#undef WM_SYSKEYDOWN
#undef WM_INITDIALOG
#undef WM_COMMAND
#undef WM_SYSCOMMAND
#undef WM_TIMER
#undef WM_HSCROLL
#undef WM_MOUSEMOVE
#undef WM_LBUTTONDOWN
#undef WM_RBUTTONDOWN
#undef WM_MBUTTONDOWN
#undef WM_MOUSEWHEEL
#undef WM_MOUSEHWHEEL
#undef WM_XBUTTONDOWN
#undef WM_PARENTNOTIFY
#undef WM_DISPLAYCHANGE
#undef WM_USER
#undef PBT_APMSUSPEND
#undef SC_SCREENSAVE
#undef SC_MONITORPOWER
#undef BN_CLICKED
#undef CBN_SELCHANGE
#undef IDOK
#undef IDCANCEL
#undef CS_VREDRAW
#undef CS_HREDRAW
#undef CS_OWNDC
#undef WS_POPUP
#undef WS_CHILD
#undef WS_VISIBLE
#undef WS_CLIPSIBLINGS
#undef WS_CLIPCHILDREN
#undef WS_EX_TOPMOST
#undef PM_NOREMOVE
#undef PM_REMOVE
#undef CDS_FULLSCREEN
#undef CDS_TEST
#undef DISP_CHANGE_SUCCESSFUL
#undef DISP_CHANGE_BADMODE
#undef LOWORD
#undef HIWORD
#undef MAKELPARAM

#include "platform/dialog_box.h"
#include "platform/platform.h"
#include "platform/win32/system_calls.h"

#include <string>

// Window handles travel as 32-bit values; Win32 keeps a window handle's
// meaning in its low 32 bits and widens it with sign extension.
inline HWND toHwnd(WindowHandle window) {
  if (window == DESKTOP_WINDOW) return reinterpret_cast<HWND>(systemDesktopWindow());
  return reinterpret_cast<HWND>(intptr_t(int32_t(window)));
}
inline WindowHandle fromHwnd(HWND window) { return WindowHandle(reinterpret_cast<uintptr_t>(window)); }

// Text inside is UTF-8; Windows' wide calls take UTF-16. Conversions at that
// boundary; widen reads text that is not UTF-8 in the ANSI code page.
std::wstring widen(const std::string& text);
std::string narrow(const wchar_t* text, size_t length);
inline std::string narrow(const std::wstring& text) { return narrow(text.data(), text.size()); }

// An exception thrown by one of our window or dialog procedures is caught
// before it reaches the system's frames (which it cannot cross safely) and
// kept; the call of ours that led to the procedure (DispatchMessage,
// SendMessage, CreateWindowEx, ...) throws it again once the system returns.
void keepProcedureException();
void rethrowProcedureException();

// The reason for the latest failure, for lastError(): the text given and
// the system's message for GetLastError().
void setLastError(const char* what);
