// The configuration dialogs of the three modes: their control tables, their
// procedure (live preview, resolution, camera, sliders, motion style) and the
// configurable forms of the mode classes that start-up builds for /c.
#pragma once

#include "platform/dialog_box.h"
#include "shell/configurable.h"
#include "shell/screensaver.h"

#include <cstdint>
#include <memory>

// The text after "Created with " in the captions.
inline constexpr const char* makerAddress = "tessaloom.org";

// Control ids of the dialogs (OK, Cancel are IDOK, IDCANCEL).
enum : int {
  IDC_PREVIEW = 3,
  IDC_SIZE = 1007,
  IDC_SPEED = 1008,
  IDC_ROTATION = 1009,
  IDC_TUMBLING = 1013,
  IDC_RESOLUTION = 1014,
  IDC_CAMERA = 1015,
  IDC_BOUNCING = 1016,
  IDC_OBJECTS = 1017,
  IDC_MONITORS = 1018,
  IDC_SMOOTH_EDGES = 1019,
};

// Dialog 346 (scene), 347 (dynamics) or 348 (logo); null for another number.
const DialogTemplate* dialogTemplate(int resource);
// The dialog a mode object shows, or 0 when it has none.
int dialogResourceFor(const ScreenSaver& mode);

// What one running dialog knows: its mode object and whether the full-screen
// preview started by its Preview button is running.
struct ConfigDialog {
  ScreenSaver* mode = nullptr;
  int resource = 0;
  bool previewing = false;
};

// The procedure of all three dialogs. WM_INITDIALOG's lParam is the
// ConfigDialog, which the procedure keeps in the dialog window's user data.
bool configDialogProcedure(WindowHandle dialog, DialogControls& controls, uint32_t message, WParam wParam,
                           LParam lParam);

// Runs the mode's dialog modally, owned by owner; true when it ended with OK.
// Throws std::runtime_error when no dialog can be shown (no display).
bool runConfigDialog(ScreenSaver& mode, WindowHandle owner);

// A mode class with its configuration dialog.
template <class Mode>
class ConfigurableMode : public Mode, public Configurable {
public:
  bool configure(void* instance, WindowHandle parent) override {
    (void)instance;
    return runConfigDialog(*this, parent);
  }
};

// The configurable form of the mode a PresentationMode names, or null.
std::unique_ptr<ScreenSaver> createConfigurableMode(uint32_t presentationMode);
