// A dialog's control table written as a resource script, so that the
// Windows build's dialog templates come from the same tables as the GTK
// dialogs.
#include "platform/dialog_box.h"

#include <string>

namespace {

// A quote inside the text is doubled, as resource scripts require: Say "Hi" is written as "Say
// ""Hi""". A single one would end the string early.
std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c; ++c) out += *c == '"' ? std::string("\"\"") : std::string(1, *c);
  return out + "\"";
}

// The values stay in dialog units, in the order x, y, width, height that the script statements
// expect; Windows scales them to the font.
std::string place(const DialogControl& control) {
  return std::to_string(control.x) + ", " + std::to_string(control.y) + ", " + std::to_string(control.width) + ", " +
         std::to_string(control.height);
}

// firstRadio matters for radio buttons alone; the other kinds ignore it.
std::string controlLine(const DialogControl& control, bool firstRadio) {
  std::string id = std::to_string(control.id);
  switch (control.kind) {
    case ControlKind::DefaultPushButton:
      return "DEFPUSHBUTTON " + quoted(control.text) + ", " + id + ", " + place(control);
    case ControlKind::PushButton:
      return "PUSHBUTTON " + quoted(control.text) + ", " + id + ", " + place(control);
    case ControlKind::GroupBox:
      return "GROUPBOX " + quoted(control.text) + ", " + id + ", " + place(control);
    case ControlKind::Label:
      return "LTEXT " + quoted(control.text) + ", " + id + ", " + place(control);
    case ControlKind::DropDownList:
      // COMBOBOX has no text field, so control.text is not written.
      return "COMBOBOX " + id + ", " + place(control) + ", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP";
    case ControlKind::Trackbar:
      // Trackbars have no keyword of their own, so the general CONTROL statement names the window
      // class, and its style comes before the position, not after it.
      return "CONTROL \"\", " + id + ", \"msctls_trackbar32\", TBS_HORZ | TBS_NOTICKS | TBS_BOTH | WS_TABSTOP, " +
             place(control);
    case ControlKind::AutoRadioButton:
      // The first of a run of radio buttons starts their group.
      return "AUTORADIOBUTTON " + quoted(control.text) + ", " + id + ", " + place(control) +
             (firstRadio ? ", WS_GROUP | WS_TABSTOP" : "");
    case ControlKind::AutoCheckBox:
      // A group of its own: after radio buttons it would otherwise join theirs.
      return "AUTOCHECKBOX " + quoted(control.text) + ", " + id + ", " + place(control) + ", WS_GROUP | WS_TABSTOP";
  }
  // Reached only if kind holds a value outside the enumeration, as each enumerator returns above.
  return "";
}

}  // namespace

// Goes once at the top of the file, ahead of the dialogs: the headers define the style names used
// below, such as TBS_HORZ from commctrl.h.
const char* const dialogScriptHeader =
    "// The configuration dialogs, written from their control tables\n"
    "// (modes/config_dialog.cpp); a test checks that the two agree.\n"
    "#include <windows.h>\n"
    "#include <commctrl.h>\n";

std::string dialogScript(const DialogTemplate& layout) {
  std::string script = "\n" + std::to_string(layout.resource) + " DIALOG 0, 0, " + std::to_string(layout.width) +
                       ", " + std::to_string(layout.height) + "\n";
  // With the system menu: a close button, which cancels as Esc does.
  script += "STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU\n";
  script += "CAPTION " + quoted(layout.caption) + "\n";
  script += "FONT 8, \"MS Sans Serif\"\n";
  script += "BEGIN\n";
  bool inRadioRun = false;
  for (size_t i = 0; i < layout.controlCount; ++i) {
    const DialogControl& control = layout.controls[i];
    bool radio = control.kind == ControlKind::AutoRadioButton;
    script += "    " + controlLine(control, radio && !inRadioRun) + "\n";
    inRadioRun = radio;
  }
  script += "END\n";
  return script;
}
