// The one place that knows every mode class.
#include "modes/mode_factory.h"

#include "modes/config_dialog.h"
#include "modes/dynamics_mode.h"
#include "modes/logo_mode.h"
#include "modes/scene_mode.h"

// A configurable request returns before the switch, so createConfigurableMode alone decides which
// numbers it accepts. Otherwise a number above 2 gives null, which the caller has to check for.
std::unique_ptr<ScreenSaver> createModeObject(uint32_t presentationMode, bool configurable) {
  if (configurable) return createConfigurableMode(presentationMode);
  switch (presentationMode) {
    case 0:
      return std::make_unique<ScreenSaver_Dynamics>();
    case 1:
      return std::make_unique<ScreenSaver_Scene>();
    case 2:
      return std::make_unique<ScreenSaver_Logo>();
    default:
      return nullptr;
  }
}
