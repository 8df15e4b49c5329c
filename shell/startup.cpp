// Start-up: the switch on the command line picks one of three paths; each
// reads the package appended to this executable, builds the mode object, and
// then runs the saver window's message loop or the configuration dialog.
#include "shell/startup.h"

#include "render/frame.h"
#include "scene/loading_thread.h"
#include "scene/scene.h"
#include "shell/configurable.h"
#include "shell/log.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

namespace {

// The number that follows a, c or p: the first run of digits anywhere after
// the letter, signs and other characters passed over.
WindowHandle numberAfterSwitch(const char* p, bool* tooLarge) {
  while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
  if (!*p) return GetDesktopWindow();
  uint64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    value = value * 10 + uint64_t(*p - '0');
    // A window handle is a 32-bit value: a longer number names no window,
    // and reading it modulo 2^32 could name an unrelated one.
    if (value > 0xFFFFFFFFu) {
      if (tooLarge) *tooLarge = true;
      return 0;
    }
  }
  return WindowHandle(value);
}

// The length of the program's own path at the start of the line, unquoted
// and followed by a space or the end; 0 when the line does not start so.
// Windows' paths ignore the case of letters and take either slash.
size_t unquotedProgramPath(const char* line, const char* programPath) {
  if (!programPath || !*programPath) return 0;
  auto same = [](char a, char b) {
    if (a == '/') a = '\\';
    if (b == '/') b = '\\';
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  size_t length = 0;
  for (; programPath[length]; ++length)
    if (!line[length] || !same(line[length], programPath[length])) return 0;
  return line[length] == ' ' || !line[length] ? length : 0;
}

// The log line first: a message box waits for the user, who may never come.
void reportFailure(const std::string& what) {
  Log::message("%s", what.c_str());
  reportToUser(what);
}

// What a start-up path owns, released in the fixed order: mode object, Scene,
// file (if still open), stream.
struct Opening {
  FILE* file = nullptr;
  std::unique_ptr<PackageFileStream> stream;
  std::unique_ptr<ScreenSaver> mode;

  void releaseMode() {
    mode.reset();
    destroyScene();
  }
  ~Opening() {
    releaseMode();
    if (file) std::fclose(file);
    stream.reset();
  }
};

// Loads the Scene. With a window to prepare, the load runs on its own thread
// while this one starts the driver and makes the saver window's context
// (hidden until begin adopts it); the textures go to OpenGL as soon as both
// are there, while the rest of the package still loads. Nothing here writes
// to the log, so the lines keep their order.
void loadSceneBesideWindow(PackageStream& stream, const std::function<bool()>& prepareWindow) {
  if (!prepareWindow) {
    loadScene(stream);
    return;
  }
  LoadingThread loading(stream);
  if (prepareWindow() && loading.waitForTextures())
    for (auto& texture : scene.textures)
      if (texture) texture->bind();
  try {
    loading.finish();
  } catch (...) {
    dropPreparedWindow();  // after the Scene has let go of its textures in it
    throw;
  }
}

// The common opening (clock reset, package, scene, mode object) followed by
// the mode's data and settings and the drawable list. The executable file is
// closed before the window is shown. 0, or the exit code of a failure whose
// text is left in *failure for the caller to report once it has ended in
// order.
int openSaver(Opening& opening, ModeFactory factory, bool configurable, std::string* failure,
              const std::function<bool()>& prepareWindow = nullptr) {
  resetSceneClock();
  std::string path = GetModuleFileName();
  try {
    OpenedPackage package = openPackage(path);
    opening.file = package.file;
    opening.stream = std::make_unique<PackageFileStream>(package.file, package.compressedLength);
    loadSceneBesideWindow(*opening.stream, prepareWindow);
    uint32_t presentationMode = readValue<uint32_t>(*opening.stream);
    opening.mode = factory(presentationMode, configurable);
    if (!opening.mode) {
      dropPreparedWindow();
      *failure = path + ": the package asks for presentation mode " + std::to_string(presentationMode) +
                 ", which this player cannot show";
      return ExitBadPackage;
    }
    opening.mode->load(*opening.stream);
  } catch (const PackageError& error) {
    dropPreparedWindow();
    *failure = std::string("no readable scene package: ") + error.what();
    return ExitBadPackage;
  }
  std::fclose(opening.file);
  opening.file = nullptr;
  opening.mode->loadSettings();
  buildDrawableNodes();
  return 0;
}

// A skinned mesh that cannot be deformed is left out of its frames; the log
// says so once per mesh.
void logSkinFailure(const Node& owner, const char* failure) {
  uint32_t index = 0;
  while (index < scene.nodes.size() && scene.nodes[index].get() != &owner) ++index;
  Log::message("Node %u: skinned mesh left out (%s)", index, failure);
}

// An error that nothing foresaw, thrown from anywhere in a run (a frame, a
// window message, the loop): the saver ends in the order of an ordinary end
// (the window closed, which restores the display mode; the log ended; the
// mode object and the Scene let go) before anyone is told, since a message
// box pumps messages and an open window would receive them.
int endAfterError(Opening& opening, const std::exception& error, std::string* failure) {
  Log::message("Ending after an error: %s", error.what());
  if (opening.mode) opening.mode->end();
  opening.releaseMode();
  *failure = error.what();
  return ExitError;
}

// A preview's parent that existed when the preview started and is gone now
// was closed by whoever showed it (Screen Saver Settings closed quickly):
// nobody is there to read a message box, so the failure is only logged.
bool previewParentGone(WindowHandle parent, bool parentExisted) {
  Rect rect;
  return parentExisted && !GetClientRect(parent, &rect);
}

}  // namespace

RunMode parseCommandLine(const char* commandLine, WindowHandle* handle, bool* numberTooLarge,
                         const char* programPath) {
  *handle = 0;
  if (numberTooLarge) *numberTooLarge = false;
  const char* p = commandLine;

  // The program name: a quoted one may hold spaces, dashes and slashes.
  // Windows may also give the program's own path unquoted, spaces and all
  // (C:\My Screen-Savers\Demo.scr /c): known, it is passed over whole,
  // so that no word of a folder's name reads as a switch.
  if (size_t length = unquotedProgramPath(p, programPath)) {
    p += length;
    if (*p == ' ') ++p;
  } else if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p && *p != ' ') ++p;
    if (*p == ' ') ++p;
  }

  // Only the first slash or dash counts, wherever it stands.
  while (*p && *p != '/' && *p != '-') ++p;
  if (!*p) return RunMode::Configure;

  char letter = char(std::tolower(static_cast<unsigned char>(p[1])));
  switch (letter) {
    case 'a':
      *handle = numberAfterSwitch(p + 2, numberTooLarge);
      return RunMode::ChangePassword;
    case 'c':
      *handle = numberAfterSwitch(p + 2, numberTooLarge);
      return RunMode::Configure;
    case 'p':
      *handle = numberAfterSwitch(p + 2, numberTooLarge);
      return RunMode::Preview;
    case 't':
      *handle = GetDesktopWindow();
      return RunMode::Test;
    default:
      // s, any other character, or the end of the line right after the
      // slash: full screen.
      *handle = GetDesktopWindow();
      return RunMode::Saver;
  }
}

int runMessageLoop(ScreenSaver& saver) {
  Msg last;
  do {
    Msg msg;
    if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
      last = msg;
      DispatchMessage(msg);
    } else {
      Sleep(10);
      // A window destroyed without a WM_CLOSE (its parent taken away from
      // outside) would leave active set for ever.
      if (saver.active && !IsWindow(saver.window)) {
        Log::message("Saver window %u is gone", saver.window);
        saver.active = 0;
      }
      if (!saver.active) PostQuitMessage(0);
    }
  } while (last.message != WM_QUIT);
  return int(last.wParam);
}

int runSaver(WindowHandle parent, ModeFactory factory) {
  bool wasRunning = false;
  setScreenSaverRunning(true, &wasRunning);
  int result = 0;
  std::string failure;
  {
    Opening opening;
    try {
      result = openSaver(opening, factory, false, &failure, [parent] { return prepareSaverWindow(parent); });
      if (result == 0) {
        if (opening.mode->begin(parent)) {
          // The idle priority only once the windows cover every monitor:
          // on a machine kept busy, loading and the cover at idle
          // priority could wait many seconds with the desktop showing.
          setIdlePriority();
          result = runMessageLoop(*opening.mode);
        } else {
          failure = "the full-screen window could not be opened: " + std::string(lastError());
          result = ExitBadWindow;
        }
        opening.mode->end();
        opening.releaseMode();
      }
    } catch (const std::exception& error) {
      result = endAfterError(opening, error, &failure);
    }
    setScreenSaverRunning(false, &wasRunning);
  }
  // Told only now: the window is closed and the system knows that no saver
  // runs any more.
  if (!failure.empty()) reportFailure(failure);
  return result;
}

int runPreview(WindowHandle parent, ModeFactory factory) {
  Rect rect;
  bool parentExisted = GetClientRect(parent, &rect);
  int result = 0;
  std::string failure;
  {
    Opening opening;
    try {
      result = openSaver(opening, factory, false, &failure, [parent] {
        Rect area;
        return GetClientRect(parent, &area) &&
               prepareSaverWindow(parent, uint32_t(area.left), uint32_t(area.top), uint32_t(area.right - area.left),
                                  uint32_t(area.bottom - area.top));
      });
      if (result == 0 && !GetClientRect(parent, &rect)) {
        dropPreparedWindow();
        // Gone while the package loaded: nothing left to draw into, and
        // nothing failed.
        if (parentExisted) {
          Log::message("Preview parent window %u is gone", parent);
          return 0;
        }
        failure = "preview window " + std::to_string(parent) + " names no window";
        result = ExitBadWindow;
      } else if (result == 0) {
        if (opening.mode->begin(parent, uint32_t(rect.left), uint32_t(rect.top), uint32_t(rect.right - rect.left),
                                uint32_t(rect.bottom - rect.top))) {
          setIdlePriority();
          result = runMessageLoop(*opening.mode);
          // The usual end of a preview on Linux: whoever showed it destroyed
          // the window it gave us. That is no failure.
          if (parent != DESKTOP_WINDOW && !IsWindow(parent)) Log::message("Preview parent window %u is gone", parent);
        } else {
          failure = "cannot draw into window " + std::to_string(parent) + ": " + lastError();
          result = ExitBadWindow;
        }
        opening.mode->end();
      }
    } catch (const std::exception& error) {
      result = endAfterError(opening, error, &failure);
    }
  }
  if (failure.empty()) return result;
  if (previewParentGone(parent, parentExisted))
    Log::message("%s (not shown: the preview window is gone)", failure.c_str());
  else
    reportFailure(failure);
  return result;
}

int runConfigure(WindowHandle owner, ModeFactory factory) {
  if (owner != 0 && owner != DESKTOP_WINDOW && !IsWindow(owner)) {
    reportFailure("owner window " + std::to_string(owner) + " names no window");
    return ExitBadWindow;
  }
  int result = 0;
  std::string failure;
  {
    Opening opening;
    try {
      result = openSaver(opening, factory, true, &failure);
      Configurable* configurable = dynamic_cast<Configurable*>(opening.mode.get());
      if (result == 0 && !configurable) {
        failure = "this player has no configuration dialog for its presentation mode";
        result = ExitNoDialog;
      } else if (result == 0) {
        configurable->configure(nullptr, owner);
      }
    } catch (const std::exception& error) {
      result = endAfterError(opening, error, &failure);
    }
  }
  if (!failure.empty()) reportFailure(failure);
  return result;
}

int processEntry(int argc, const char* const* argv, ModeFactory factory) {
  setCommandLine(argc, argv);
  WindowHandle handle = 0;
  bool numberTooLarge = false;
  RunMode runMode = parseCommandLine(GetCommandLine(), &handle, &numberTooLarge, GetModuleFileName().c_str());

  // Nothing is read or shown for the password switch.
  if (runMode == RunMode::ChangePassword) return 0;
  if (numberTooLarge) {
    reportFailure("the window number on the command line does not fit in 32 bits");
    return ExitBadWindow;
  }
  // Before any thread starts: the system bus connection below may start one.
  prepareHeap();
  // SIGTERM and SIGINT close the saver window as a WM_CLOSE does.
  watchSystemEvents();
  // A display that went away takes the windows, the context and the mode
  // with it: the run cannot end in order, and the log says why in one line.
  onDisplayLost([] {
    Log::message("The display connection was lost: ending");
    Log::close();
  });
  skinFailureHook = logSkinFailure;
  try {
    if (runMode == RunMode::Configure) {
      setIdlePriority();
      return runConfigure(handle, factory);
    }
    int result = runMode == RunMode::Preview ? runPreview(handle, factory) : runSaver(handle, factory);
    // A daemon that ends its saver with a signal reads a saver that the
    // signal ended as a normal end, and an exit status of its own as the
    // saver ending by itself: once the saver has ended in order, the signal
    // has its default effect.
    if (result == 0) endAsSignalled();
    return result;
  } catch (const std::exception& error) {
    // Each path ends itself in order; what still arrives here comes from
    // outside a run.
    reportFailure(error.what());
    return ExitError;
  }
}
