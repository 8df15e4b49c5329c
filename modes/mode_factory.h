// Constructs the mode object that a PresentationMode names. It sits above
// the shell, which receives it as its ModeFactory.
#pragma once

#include "shell/screensaver.h"

#include <cstdint>
#include <memory>

// 0 dynamics, 1 scene, 2 logo; configurable asks for the form that also
// derives from Configurable. Null for a mode this player cannot show.
std::unique_ptr<ScreenSaver> createModeObject(uint32_t presentationMode, bool configurable);
