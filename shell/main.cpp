// The player's entry. Start-up lives in the shell; the mode classes it
// constructs live above it, so they are handed over from here.
#include "modes/mode_factory.h"
#include "platform/platform.h"
#include "shell/startup.h"

#include <cstdio>
#include <cstring>

// tessaloom-pack refuses to build a saver on a file without this mark, so a
// saver is never made from some other program. The mark must survive linking
// although nothing reads it.
extern "C" [[gnu::used]] const char tessaloomPlayerMark[] = "tessaloom-player-mark:1";

#ifdef __ELF__
// A daemon may end the saver the moment it has started it. Loading the
// shared libraries and running their constructors takes milliseconds to
// tens of milliseconds on a busy machine; the close signals are caught from
// before the first of those constructors, so such a request closes the saver
// in order instead of killing it halfway.
[[gnu::used, gnu::section(".preinit_array")]] static void (*const catchCloseSignalsEarly)() = catchCloseSignals;
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
  // Any other switch runs the saver full screen, as start-up's rules say; a
  // version query is taken only as the one exact argument, which no daemon
  // passes, so it can never keep a saver from starting.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tessaloom %s\n", TESSALOOM_VERSION);
    return 0;
  }
#endif
  int exitCode = 0;
  if (runAsDisplayGuardian(&exitCode)) return exitCode;
  return processEntry(argc, argv, createModeObject);
}
