// Process entry: the screen-saver switches of the command line and the three
// start-up paths (full screen, preview inside another window, configuration).
#pragma once

#include "platform/platform.h"
#include "shell/screensaver.h"

#include <cstdint>
#include <memory>

enum class RunMode : uint32_t { Configure = 0, Preview = 1, Saver = 2, Test = 3, ChangePassword = 4 };

// Reads the switch that follows the program name. handle is set to 0 first,
// then to the number after a, c or p (the desktop window when none follows),
// or to the desktop window for every other switch. numberTooLarge, when
// given, tells whether that number needed more than 32 bits; the handle is
// then 0. programPath, when given, is the executable's own path: a line that
// starts with it unquoted (then a space or the end) has it passed over whole.
RunMode parseCommandLine(const char* commandLine, WindowHandle* handle, bool* numberTooLarge = nullptr,
                         const char* programPath = nullptr);

// Constructs the mode object a PresentationMode names (null for one the player
// cannot show). It lives above the shell, which receives it from main.
using ModeFactory = std::unique_ptr<ScreenSaver> (*)(uint32_t presentationMode, bool configurable);

// Exit codes besides 0. Each failure also writes one line to standard error
// and one log line.
enum ExitCode : int {
  ExitBadPackage = 1,  // the executable holds no readable package, or an unknown mode
  ExitBadWindow = 2,  // the command line names a window that cannot be used
  ExitNoDialog = 3,  // the configuration dialog of this mode is not in this build
  ExitError = 4,  // an error nothing foresaw ended the run (the saver ended in order first)
};

int runSaver(WindowHandle parent, ModeFactory factory);
int runPreview(WindowHandle parent, ModeFactory factory);
int runConfigure(WindowHandle owner, ModeFactory factory);

// Takes and dispatches messages, pausing 10 ms whenever none is waiting,
// until the saver window has closed; returns the exit code of the WM_QUIT.
int runMessageLoop(ScreenSaver& saver);

// The whole process: argv becomes the command line the parser reads.
int processEntry(int argc, const char* const* argv, ModeFactory factory);
