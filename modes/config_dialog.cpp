// The configuration dialogs: one table of controls per dialog and one
// procedure for all three. The procedure talks to its controls only through
// DialogControls and to the saver only through begin, end, update and
// saveSettings, so the live preview is the real saver window.
#include "modes/config_dialog.h"

#include "modes/dynamics_mode.h"
#include "modes/logo_mode.h"
#include "modes/scene_mode.h"
#include "modes/settings_store.h"
#include "scene/scene.h"

#include <stdexcept>
#include <string>

namespace {

using K = ControlKind;

// The templates table keeps the c_str() pointers of both captions, so the strings must live as
// long as the table and stay unchanged. They also have to stand above it: objects in one file are
// initialised in the order of their definitions.
const std::string shortCaption = std::string("Created with ") + makerAddress;
const std::string longCaption = std::string("Configure Screen Saver - Created with ") + makerAddress;

const DialogControl sceneControls[] = {
    {IDOK, K::DefaultPushButton, "OK", 121, 252, 50, 14},
    {IDCANCEL, K::PushButton, "Cancel", 171, 252, 50, 14},
    {IDC_PREVIEW, K::DefaultPushButton, "Preview", 6, 252, 50, 14},
    // Wider than its first two rows need, for the Monitors list's longest
    // entry and the Smooth edges box, measured in the dialog's font.
    {-1, K::GroupBox, "Settings", 7, 176, 252, 67},
    {-1, K::Label, "Resolution", 16, 196, 37, 8},
    {IDC_RESOLUTION, K::DropDownList, "", 55, 194, 108, 104},
    {-1, K::Label, "Monitors", 166, 185, 50, 8},
    {IDC_MONITORS, K::DropDownList, "", 166, 194, 90, 60},
    {-1, K::Label, "Camera", 16, 221, 27, 8},
    {IDC_CAMERA, K::DropDownList, "", 55, 219, 108, 104},
    {IDC_SMOOTH_EDGES, K::AutoCheckBox, "Smooth edges", 166, 221, 90, 10},
};

// IDC_RESOLUTION, IDC_MONITORS and IDC_SMOOTH_EDGES appear in all three tables, and IDC_SPEED and
// IDC_SIZE here and in the logo's. Shared ids let one procedure serve every dialog, with the type
// of the mode deciding what a slider sets.
const DialogControl dynamicsControls[] = {
    {IDOK, K::DefaultPushButton, "OK", 248, 153, 50, 14},
    {IDCANCEL, K::PushButton, "Cancel", 298, 153, 50, 14},
    {IDC_PREVIEW, K::DefaultPushButton, "Preview", 187, 153, 50, 14},
    {-1, K::GroupBox, "Settings", 188, 4, 159, 134},
    {-1, K::Label, "Resolution", 193, 25, 37, 8},
    {IDC_RESOLUTION, K::DropDownList, "", 231, 23, 108, 104},
    {-1, K::Label, "Objects", 193, 55, 27, 11},
    {IDC_OBJECTS, K::Trackbar, "", 229, 55, 99, 10},
    {-1, K::Label, "Speed", 193, 70, 24, 11},
    {IDC_SPEED, K::Trackbar, "", 229, 70, 99, 10},
    {-1, K::Label, "Size", 193, 85, 24, 11},
    {IDC_SIZE, K::Trackbar, "", 229, 85, 99, 10},
    {-1, K::Label, "Monitors", 193, 100, 37, 8},
    {IDC_MONITORS, K::DropDownList, "", 231, 98, 108, 60},
    {IDC_BOUNCING, K::AutoRadioButton, "Bouncing", 234, 116, 44, 11},
    {IDC_TUMBLING, K::AutoRadioButton, "Tumbling", 294, 116, 41, 11},
    {IDC_SMOOTH_EDGES, K::AutoCheckBox, "Smooth edges", 193, 140, 80, 10},
};

const DialogControl logoControls[] = {
    {IDOK, K::DefaultPushButton, "OK", 248, 152, 50, 14},
    {IDCANCEL, K::PushButton, "Cancel", 298, 152, 50, 14},
    {IDC_PREVIEW, K::DefaultPushButton, "Preview", 187, 152, 50, 14},
    {-1, K::GroupBox, "Settings", 188, 4, 159, 115},
    {-1, K::Label, "Resolution", 193, 25, 37, 8},
    {IDC_RESOLUTION, K::DropDownList, "", 231, 23, 108, 104},
    {-1, K::Label, "Rotation", 193, 55, 27, 11},
    {IDC_ROTATION, K::Trackbar, "", 229, 55, 99, 10},
    {-1, K::Label, "Speed", 193, 70, 24, 11},
    {IDC_SPEED, K::Trackbar, "", 229, 70, 99, 10},
    {-1, K::Label, "Size", 193, 85, 24, 11},
    {IDC_SIZE, K::Trackbar, "", 229, 85, 99, 10},
    {-1, K::Label, "Monitors", 193, 100, 37, 8},
    {IDC_MONITORS, K::DropDownList, "", 231, 98, 108, 60},
    {IDC_SMOOTH_EDGES, K::AutoCheckBox, "Smooth edges", 193, 123, 80, 10},
};

const DialogTemplate templates[] = {
    {346, shortCaption.c_str(), 266, 274, sceneControls, std::size(sceneControls)},
    {347, longCaption.c_str(), 355, 174, dynamicsControls, std::size(dynamicsControls)},
    {348, longCaption.c_str(), 355, 175, logoControls, std::size(logoControls)},
};

// The embedded preview sits at the dialog's upper left, in pixels.
bool startChildPreview(WindowHandle dialog, const ConfigDialog& state) {
  // The scene dialog (346) has a preview 320 pixels wide, the other two 260; the height is 260 for
  // all. The callers in this file ignore the result, so a preview that cannot open leaves the
  // dialog running without one.
  uint32_t width = state.resource == 346 ? 320 : 260;
  return state.mode->begin(dialog, 12, 12, width, 260);
}

// Centred in the rectangle the controls give: the desktop, or on Windows the
// monitor of the window that started the dialog.
void centre(DialogControls& controls) {
  Rect desktop = controls.desktopRect();
  Rect dialog = controls.dialogRect();
  // Half of the spare width is added to the desktop's left edge, which keeps the result right for
  // a desktop that does not start at 0. With a desktop from 0 to 1920 and a dialog 532 wide, x is
  // (1920 - 532) / 2 = 694. A dialog wider than the desktop starts left of it.
  int32_t x = desktop.left + ((desktop.right - desktop.left) - (dialog.right - dialog.left)) / 2;
  int32_t y = desktop.top + ((desktop.bottom - desktop.top) - (dialog.bottom - dialog.top)) / 2;
  controls.moveDialog(x, y);
}

void setUpTrackbar(DialogControls& controls, int id, float value) {
  controls.setTrackbarMaximum(id, 1000);
  controls.setTrackbarMinimum(id, 0);
  uint32_t shown = storedThousandths(value);
  // The position is a signed int while the stored form is unsigned. A value such as 0x80000000
  // would turn negative in the cast, so anything above 0x7FFFFFFF is held at that limit.
  controls.setTrackbarPosition(id, shown > 0x7FFFFFFFu ? 0x7FFFFFFF : int(shown));
}

float trackbarValue(DialogControls& controls, int id) {
  int position = controls.trackbarPosition(id);
  // A negative position counts as 0; cast directly, -1 would become 4294967295 thousandths.
  return fromThousandths(position < 0 ? 0u : uint32_t(position));
}

// "Desktop" takes entry 0, so displayModes[i] is entry i + 1; command subtracts the 1 again when
// the user chooses. The two must change together.
void fillResolutionList(DialogControls& controls, const ScreenSaver& mode) {
  controls.addListEntry(IDC_RESOLUTION, "Desktop");
  for (const DisplayMode& displayMode : mode.displayModes) controls.addListEntry(IDC_RESOLUTION, displayMode.text);
  // A width of 0 stands for the desktop's own mode, which is what command writes when entry 0 is
  // chosen.
  if (mode.width == 0) {
    controls.selectListEntry(IDC_RESOLUTION, 0);
    return;
  }
  // Every match is selected in turn, so the last of equal entries stays.
  for (size_t i = 0; i < mode.displayModes.size(); ++i) {
    const DisplayMode& m = mode.displayModes[i];
    // All four fields have to agree, since two modes of the same size may differ only in refresh
    // rate or depth. When none matches, no entry is selected here and the mode's stored values
    // stay as they are.
    if (m.refreshRate == mode.refreshRate && m.bitDepth == mode.bitDepth && m.height == mode.height &&
        m.width == mode.width)
      controls.selectListEntry(IDC_RESOLUTION, int(i + 1));
  }
}

// In the order of the layout values, so an entry's index is its value.
const char* const monitorLayoutNames[] = {"Each monitor", "Span all monitors", "Primary monitor only"};

void fillMonitorList(DialogControls& controls, const ScreenSaver& mode) {
  for (const char* name : monitorLayoutNames) controls.addListEntry(IDC_MONITORS, name);
  // A value the dialog never writes shows as what the saver does with it.
  uint32_t layout = mode.monitorLayout < std::size(monitorLayoutNames) ? mode.monitorLayout : LAYOUT_EACH_MONITOR;
  // Only the list shows the substitute. With a stored layout of 7 the first entry is selected, but
  // mode.monitorLayout remains 7 until the user picks an entry.
  controls.selectListEntry(IDC_MONITORS, int(layout));
}

void initialiseDialog(WindowHandle dialog, DialogControls& controls, ConfigDialog& state) {
  centre(controls);
  SetWindowUserData(dialog, &state);
  startChildPreview(dialog, state);
  fillResolutionList(controls, *state.mode);
  fillMonitorList(controls, *state.mode);
  // Automatic shows what the preview's renderer is given; only a click
  // turns it into a forced on or off.
  const ScreenSaver& mode = *state.mode;
  controls.setChecked(IDC_SMOOTH_EDGES,
                      mode.smoothEdges == smoothEdgesAutomatic ? mode.smoothEdgesInUse != 0 : mode.smoothEdges != 0);
  if (auto* sceneMode = dynamic_cast<ScreenSaver_Scene*>(state.mode)) {
    for (const auto& camera : scene.cameras) controls.addListEntry(IDC_CAMERA, camera ? camera->name : "");
    if (sceneMode->camera < scene.cameras.size()) controls.selectListEntry(IDC_CAMERA, int(sceneMode->camera));
  } else if (auto* dynamics = dynamic_cast<ScreenSaver_Dynamics*>(state.mode)) {
    setUpTrackbar(controls, IDC_OBJECTS, dynamics->objects);
    setUpTrackbar(controls, IDC_SPEED, dynamics->speed);
    setUpTrackbar(controls, IDC_SIZE, dynamics->size);
    if (dynamics->type == ScreenSaver_Dynamics::Tumbling) controls.setChecked(IDC_TUMBLING, true);
    if (dynamics->type == ScreenSaver_Dynamics::Bouncing) controls.setChecked(IDC_BOUNCING, true);
  } else if (auto* logo = dynamic_cast<ScreenSaver_Logo*>(state.mode)) {
    setUpTrackbar(controls, IDC_ROTATION, logo->rotation);
    setUpTrackbar(controls, IDC_SPEED, logo->speed);
    setUpTrackbar(controls, IDC_SIZE, logo->size);
  }
}

// The handlers write each choice straight into the mode, so OK has no controls left to read.
// Cancel only skips saveSettings: the mode object keeps the values changed in the dialog.
void command(WindowHandle dialog, DialogControls& controls, ConfigDialog& state, int id, uint16_t code) {
  ScreenSaver& mode = *state.mode;
  switch (id) {
    case IDOK:
    case IDCANCEL:
      if (id == IDOK) mode.saveSettings();
      // Ending while the full-screen preview runs (a SIGTERM can do that):
      // its closing must not open the embedded preview again.
      state.previewing = false;
      mode.end();
      // Cancel ends with 0, not with IDCANCEL; runConfigDialog reports true for IDOK alone and
      // keeps -1 for a dialog that could not be shown.
      controls.endDialog(id == IDOK ? IDOK : 0);
      return;
    case IDC_PREVIEW:
      // One mode object serves both previews, so the embedded one has to end before the
      // full-screen one begins. The flag is set only after begin succeeds; set earlier, the
      // embedded window's closing notice would be taken for the end of the full-screen preview.
      mode.end();
      if (mode.begin(dialog)) {
        state.previewing = true;
      } else {
        // No full-screen window means no closing notice to wait for.
        startChildPreview(dialog, state);
      }
      return;
    case IDC_RESOLUTION: {
      // A drop-down list also sends other notifications, such as for opening and closing; only a
      // changed selection counts.
      if (code != CBN_SELCHANGE) return;
      int index = controls.selectedListEntry(IDC_RESOLUTION);
      if (index == 0) {
        mode.refreshRate = mode.bitDepth = mode.height = mode.width = 0;
      } else if (index > 0 && size_t(index) <= mode.displayModes.size()) {
        // Entry 3, for example, is displayModes[2]. A negative index, meaning no selection, fails
        // both tests above and changes nothing.
        const DisplayMode& chosen = mode.displayModes[size_t(index - 1)];
        mode.refreshRate = chosen.refreshRate;
        mode.bitDepth = chosen.bitDepth;
        mode.height = chosen.height;
        mode.width = chosen.width;
      }
      return;
    }
    case IDC_MONITORS: {
      int index = controls.selectedListEntry(IDC_MONITORS);
      if (code == CBN_SELCHANGE && index >= 0 && size_t(index) < std::size(monitorLayoutNames))
        mode.monitorLayout = uint32_t(index);
      return;
    }
    case IDC_CAMERA:
      if (auto* sceneMode = dynamic_cast<ScreenSaver_Scene*>(&mode); sceneMode && code == CBN_SELCHANGE) {
        int index = controls.selectedListEntry(IDC_CAMERA);
        // No upper check is needed as long as scene.cameras is unchanged, because the list was
        // filled with one entry per camera.
        if (index >= 0) sceneMode->camera = uint32_t(index);
      }
      return;
    case IDC_SMOOTH_EDGES:
      if (code != BN_CLICKED) return;
      mode.smoothEdges = controls.isChecked(IDC_SMOOTH_EDGES) ? 1 : 0;
      // The samples belong to the preview's pixel format, chosen when its
      // window opens: it opens again to show the change at once.
      if (!state.previewing) {
        mode.end();
        startChildPreview(dialog, state);
      }
      return;
    case IDC_TUMBLING:
    case IDC_BOUNCING:
      // Both radio buttons arrive here, and the type is taken only from a clicked button that is
      // now checked.
      if (auto* dynamics = dynamic_cast<ScreenSaver_Dynamics*>(&mode);
          dynamics && code == BN_CLICKED && controls.isChecked(id))
        dynamics->type = id == IDC_TUMBLING ? ScreenSaver_Dynamics::Tumbling : ScreenSaver_Dynamics::Bouncing;
      return;
    default:
      return;
  }
}

// The message is not asked which slider moved, so all of the mode's sliders are read each time. A
// value that its slider could not show exactly is therefore replaced by the shown one as soon as
// any slider moves. The scene mode has no sliders and falls through.
void sliderMoved(DialogControls& controls, ConfigDialog& state) {
  if (auto* dynamics = dynamic_cast<ScreenSaver_Dynamics*>(state.mode)) {
    dynamics->objects = trackbarValue(controls, IDC_OBJECTS);
    dynamics->speed = trackbarValue(controls, IDC_SPEED);
    dynamics->size = trackbarValue(controls, IDC_SIZE);
    // New walls and every object anew, at new start positions.
    dynamics->update();
  } else if (auto* logo = dynamic_cast<ScreenSaver_Logo*>(state.mode)) {
    // The logo preview picks the values up in its next frame.
    logo->rotation = trackbarValue(controls, IDC_ROTATION);
    logo->speed = trackbarValue(controls, IDC_SPEED);
    logo->size = trackbarValue(controls, IDC_SIZE);
  }
}

}  // namespace

const DialogTemplate* dialogTemplate(int resource) {
  for (const DialogTemplate& layout : templates)
    if (layout.resource == resource) return &layout;
  return nullptr;
}

// Returns 0 for a mode of any other type. No template has that number, so runConfigDialog throws
// instead of opening an empty dialog.
int dialogResourceFor(const ScreenSaver& mode) {
  if (dynamic_cast<const ScreenSaver_Scene*>(&mode)) return 346;
  if (dynamic_cast<const ScreenSaver_Dynamics*>(&mode)) return 347;
  if (dynamic_cast<const ScreenSaver_Logo*>(&mode)) return 348;
  return 0;
}

// The result tells whether the message was handled. A message that finds no state, or a state
// without a mode, returns false before anything is touched.
bool configDialogProcedure(WindowHandle dialog, DialogControls& controls, uint32_t message, WParam wParam,
                           LParam lParam) {
  ConfigDialog* state = message == WM_INITDIALOG ? reinterpret_cast<ConfigDialog*>(lParam)
                                                 : static_cast<ConfigDialog*>(GetWindowUserData(dialog));
  if (!state || !state->mode) return false;
  switch (message) {
    case WM_INITDIALOG:
      initialiseDialog(dialog, controls, *state);
      return true;
    case WM_DISPLAYCHANGE:
      centre(controls);
      return true;
    case WM_COMMAND:
      // The low word is the control's id and the high word its notification code. Ids that command
      // does not know end in its default case, yet the message still counts as handled.
      command(dialog, controls, *state, LOWORD(wParam), HIWORD(wParam));
      return true;
    case WM_HSCROLL:
      sliderMoved(controls, *state);
      return true;
    // This message also reports child windows being created and mouse clicks in them, so the low
    // word is compared with WM_DESTROY.
    case WM_PARENTNOTIFY:
      // The full-screen preview has closed: the embedded one comes back. The
      // notices of the embedded preview's own closing find previewing false.
      if (LOWORD(wParam) == WM_DESTROY && state->previewing) {
        startChildPreview(dialog, *state);
        state->previewing = false;
      }
      return true;
    default:
      return false;
  }
}

// Returns true only when the user closed the dialog with OK. Throws if the mode has no template or
// the dialog cannot be shown.
bool runConfigDialog(ScreenSaver& mode, WindowHandle owner) {
  ConfigDialog state;
  state.mode = &mode;
  state.resource = dialogResourceFor(mode);
  const DialogTemplate* layout = dialogTemplate(state.resource);
  if (!layout) throw std::runtime_error("this mode has no configuration dialog");
  // The state is a local whose address goes to the dialog. That holds because the call is modal
  // and returns only once the dialog has ended.
  intptr_t result = DialogBoxParam(*layout, owner, configDialogProcedure, LParam(&state));
  if (result == -1) throw std::runtime_error(std::string("the configuration dialog cannot be shown: ") + lastError());
  return result == IDOK;
}

// These numbers are separate from the dialog resources: 0, 1 and 2 lead to dialogs 347, 346 and
// 348. Any other number gives null, which the caller has to check before using the mode.
std::unique_ptr<ScreenSaver> createConfigurableMode(uint32_t presentationMode) {
  switch (presentationMode) {
    case 0:
      return std::make_unique<ConfigurableMode<ScreenSaver_Dynamics>>();
    case 1:
      return std::make_unique<ConfigurableMode<ScreenSaver_Scene>>();
    case 2:
      return std::make_unique<ConfigurableMode<ScreenSaver_Logo>>();
    default:
      return nullptr;
  }
}
