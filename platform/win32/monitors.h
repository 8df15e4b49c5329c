// The monitors on Windows, for window.cpp: which windows are full-screen
// windows of ours, the one window that covers the virtual screen for each
// of them, and the DPI scale that a dialog's preview child follows.
#pragma once

#include "platform/win32/windows_api.h"

// Windows 8.1 and 10 messages, which older headers lack.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_DPICHANGED_AFTERPARENT
#define WM_DPICHANGED_AFTERPARENT 0x02E3
#endif

// A WS_POPUP window over the desktop (no parent, the desktop, or one of our
// own windows as owner): the saver's full-screen window, which covers every
// monitor whatever place and size it was asked for.
bool isFullScreenRequest(uint32_t style, HWND parent);

// The virtual screen: the bounding box of every monitor, in physical pixels
// for a DPI-aware process; its origin is negative when a monitor sits left
// of or above the primary.
Rect systemVirtualScreen();

// Starts and ends the bookkeeping of one full-screen window; the layout is
// the one chosen when it was made.
void adoptFullScreen(HWND window);
void forgetFullScreen(HWND window);
bool isFullScreen(HWND window);
// Moves and sizes the window onto the virtual screen as it is now (after a
// monitor came, went or changed mode).
void refitFullScreen(HWND window);

// A dialog of ours (the system's dialog class, in this process): its
// children are placed in 96-DPI pixels and scaled with the dialog.
bool isOwnDialog(HWND window);
// Where a child given in 96-DPI pixels goes in the dialog as it is now:
// grown as the dialog's own controls have grown from 96 DPI.
Rect placeInDialog(HWND dialog, const Rect& at96);
// The DPI that the window's pixels are drawn at: the window's own where the
// system knows per-monitor DPI, else the system's, else 96.
UINT dpiOf(HWND window);
// Children of our dialogs remember where they were asked for, so that a
// change of the dialog's DPI (moved to another monitor) places them again.
void rememberPlace(HWND child, const Rect& at96);
void forgetPlace(HWND child);
void placeAgain(HWND child);

// Puts the display back in the user's mode when a change that
// ChangeDisplaySettings made for a full-screen window is still in force;
// nothing otherwise.
void restoreChangedDisplayMode();
