// Modal dialogs built from a table of controls, as a resource template
// describes them: shown with GTK 3 on Linux, and on Windows from dialog
// resources written from the same tables. The dialog procedure works
// through DialogControls only, so it runs the same against GTK, against
// Win32 and against a fake in tests. GTK types stay in gtk_dialog.cpp.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum class ControlKind {
  DefaultPushButton,
  PushButton,
  GroupBox,
  Label,
  DropDownList,  // a list without an edit field; height is that of the open list
  Trackbar,  // horizontal, no tick marks, range set by the procedure
  AutoRadioButton,  // consecutive radio buttons form one group
  AutoCheckBox,  // toggles itself when clicked, then notifies BN_CLICKED
};

// One control: position and size in dialog units (x and width in quarters of
// the dialog font's average character width, y and height in eighths of its
// height).
struct DialogControl {
  int id = -1;
  ControlKind kind = ControlKind::Label;
  const char* text = "";
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct DialogTemplate {
  int resource = 0;
  const char* caption = "";
  int width = 0;  // dialog units
  int height = 0;
  const DialogControl* controls = nullptr;
  size_t controlCount = 0;
};

// The resource script of a dialog (a DIALOG block with its controls, as
// Windows' resource compiler reads it), and the lines that start the file.
std::string dialogScript(const DialogTemplate& layout);
extern const char* const dialogScriptHeader;

// Dialog units to pixels, the usual way: x * avgCharWidth / 4,
// y * charHeight / 8, rounding toward zero.
int dialogUnitsToPixelsX(int x, int avgCharWidth);
int dialogUnitsToPixelsY(int y, int charHeight);

// What a dialog procedure does to its dialog and its controls. List indices
// and positions are those of the control; -1 selects no list entry. Setting
// a value from here never notifies the procedure (as with a real dialog,
// only the user's actions do).
class DialogControls {
public:
  // The rectangle the dialog is centred in (the desktop's; on Windows, the
  // monitor of the dialog's owner, the primary without one) and the
  // dialog's, in screen pixels.
  virtual Rect desktopRect() = 0;
  virtual Rect dialogRect() = 0;
  // Moves the dialog without resizing it or changing the stacking order.
  virtual void moveDialog(int32_t x, int32_t y) = 0;
  virtual void addListEntry(int id, const std::string& text) = 0;
  virtual void selectListEntry(int id, int index) = 0;
  virtual int selectedListEntry(int id) = 0;
  virtual void setTrackbarMaximum(int id, int maximum) = 0;
  virtual void setTrackbarMinimum(int id, int minimum) = 0;
  virtual void setTrackbarPosition(int id, int position) = 0;
  virtual int trackbarPosition(int id) = 0;
  virtual void setChecked(int id, bool checked) = 0;
  virtual bool isChecked(int id) = 0;
  // Ends the modal loop; DialogBoxParam returns result.
  virtual void endDialog(intptr_t result) = 0;

protected:
  ~DialogControls() = default;
};

// The dialog procedure. It receives, on the dialog's window:
//  - WM_INITDIALOG once, before the dialog shows; lParam: the param given to
//    DialogBoxParam.
//  - WM_COMMAND: wParam MAKELPARAM(control id, BN_CLICKED or CBN_SELCHANGE),
//    lParam 0. Escape and the window manager's close come as IDCANCEL.
//  - WM_HSCROLL: lParam the id of the trackbar the user moved.
//  - WM_PARENTNOTIFY and WM_DISPLAYCHANGE as any window of ours gets them.
//  - WM_CLOSE (SIGTERM, SIGINT): when the procedure does not handle it, it
//    becomes WM_COMMAND with IDCANCEL, as with a real dialog.
// Returns true for a message it handled.
using DialogProc = bool (*)(WindowHandle dialog, DialogControls& controls, uint32_t message, WParam wParam,
                            LParam lParam);

// Shows the dialog modally and returns the result given to endDialog, or -1
// (reason in lastError()) when no dialog can be shown. The dialog is a window
// of ours (no surface): children created under it draw offscreen and show
// in the dialog at their place, and our message queue and SDL's events are
// pumped every millisecond while it runs. owner: 0 or DESKTOP_WINDOW for
// none, else an X11 window that the dialog stays above.
intptr_t DialogBoxParam(const DialogTemplate& layout, WindowHandle owner, DialogProc proc, LParam param);

