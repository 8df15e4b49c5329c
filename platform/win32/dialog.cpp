// Modal dialogs on Windows: the dialog templates are resources in the
// executable (platform/win32/dialogs.rc, written from the same control tables), the
// system's dialog manager runs them, and this file hands its messages to
// our dialog procedure with the controls behind DialogControls.
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <memory>

namespace {

class Win32Controls final : public DialogControls {
public:
  explicit Win32Controls(HWND dialog) : dialog(dialog) {}

  // The monitor the user started the dialog from (Screen Saver Settings
  // may be on any of them); the primary for a dialog without an owner.
  Rect desktopRect() override {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromWindow(GetWindow(dialog, GW_OWNER), MONITOR_DEFAULTTOPRIMARY);
    if (!GetMonitorInfoW(monitor, &info)) return windowRect(reinterpret_cast<HWND>(systemDesktopWindow()));
    return Rect{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
  }
  Rect dialogRect() override { return windowRect(dialog); }
  void moveDialog(int32_t x, int32_t y) override {
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void addListEntry(int id, const std::string& text) override {
    // Camera names come from the package: UTF-8, or the ANSI code page of
    // packages written for the narrow calls (see widen).
    std::wstring wide = widen(text);
    SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  void selectListEntry(int id, int index) override { SendDlgItemMessageW(dialog, id, CB_SETCURSEL, WPARAM(index), 0); }
  int selectedListEntry(int id) override { return int(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0)); }
  void setTrackbarMaximum(int id, int maximum) override {
    SendDlgItemMessageW(dialog, id, TBM_SETRANGEMAX, TRUE, maximum);
    pageByTenth(id);
  }
  void setTrackbarMinimum(int id, int minimum) override {
    SendDlgItemMessageW(dialog, id, TBM_SETRANGEMIN, TRUE, minimum);
    pageByTenth(id);
  }
  void setTrackbarPosition(int id, int position) override {
    SendDlgItemMessageW(dialog, id, TBM_SETPOS, TRUE, position);
  }
  int trackbarPosition(int id) override { return int(SendDlgItemMessageW(dialog, id, TBM_GETPOS, 0, 0)); }
  void setChecked(int id, bool checked) override { CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED); }
  bool isChecked(int id) override { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
  void endDialog(intptr_t result) override { EndDialog(dialog, result); }

private:
  static Rect windowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return Rect{rect.left, rect.top, rect.right, rect.bottom};
  }
  // Page Up and Page Down move a tenth of the range: the trackbar's own
  // default is a fifth of 100 whatever the range, so a few steps of 1000.
  void pageByTenth(int id) {
    LRESULT low = SendDlgItemMessageW(dialog, id, TBM_GETRANGEMIN, 0, 0);
    LRESULT high = SendDlgItemMessageW(dialog, id, TBM_GETRANGEMAX, 0, 0);
    SendDlgItemMessageW(dialog, id, TBM_SETPAGESIZE, 0, std::max<LRESULT>(1, (high - low + 9) / 10));
  }

  HWND dialog;
};

// What one running dialog needs: its procedure, the caller's parameter and
// its controls.
struct RunningDialog {
  DialogProc proc = nullptr;
  LParam param = 0;
  std::unique_ptr<Win32Controls> controls;
};

INT_PTR dispatchToProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* running = reinterpret_cast<RunningDialog*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, LONG_PTR(running));
    running->controls = std::make_unique<Win32Controls>(hwnd);
    return running->proc(fromHwnd(hwnd), *running->controls, message, wParam, running->param);
  }
  auto* running = reinterpret_cast<RunningDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (!running || !running->controls) return FALSE;
  switch (message) {
    case WM_COMMAND:
      // Escape and the close button come as IDCANCEL from the dialog manager.
      return running->proc(fromHwnd(hwnd), *running->controls, message, wParam, 0);
    case WM_HSCROLL: {
      // Our procedure knows its trackbars by id, not by window.
      HWND trackbar = reinterpret_cast<HWND>(lParam);
      if (!trackbar) return FALSE;
      return running->proc(fromHwnd(hwnd), *running->controls, message, 0, GetDlgCtrlID(trackbar));
    }
    case WM_PARENTNOTIFY:
    case WM_DISPLAYCHANGE:
      return running->proc(fromHwnd(hwnd), *running->controls, message, wParam, lParam);
    default:
      return FALSE;
  }
}

// An exception from our procedure ends the dialog, and is thrown again once
// the system's dialog loop has returned.
INT_PTR CALLBACK dialogTrampoline(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return dispatchToProcedure(hwnd, message, wParam, lParam);
  } catch (...) {
    keepProcedureException();
    EndDialog(hwnd, IDCANCEL);
    return TRUE;
  }
}

}  // namespace

intptr_t DialogBoxParam(const DialogTemplate& layout, WindowHandle owner, DialogProc proc, LParam param) {
  // Trackbars are common controls: their class must be registered first.
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES | ICC_USEREX_CLASSES};
  InitCommonControlsEx(&classes);
  HWND ownerHwnd = owner ? toHwnd(owner) : nullptr;
  if (ownerHwnd && !IsWindow(ownerHwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    setLastError("the owner window does not exist");
    return -1;
  }
  RunningDialog running;
  running.proc = proc;
  running.param = param;
  INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(layout.resource), ownerHwnd,
                                   dialogTrampoline, reinterpret_cast<LPARAM>(&running));
  rethrowProcedureException();
  if (result == -1) {
    setLastError("the dialog template could not be loaded");
    return -1;
  }
  return result;
}

int dialogUnitsToPixelsX(int x, int avgCharWidth) { return x * avgCharWidth / 4; }
int dialogUnitsToPixelsY(int y, int charHeight) { return y * charHeight / 8; }
