// The player's entry. Start-up lives in the shell; the mode classes it
// constructs live above it, so they are handed over from here.
#include "modes/mode_factory.h"
#include "shell/startup.h"

// tessaloom-pack refuses to build a saver on a file without this mark, so a
// saver is never made from some other program. The mark must survive linking
// although nothing reads it.
extern "C" [[gnu::used]] const char tessaloomPlayerMark[] = "tessaloom-player-mark:1";

int main(int argc, char** argv) { return processEntry(argc, argv, createModeObject); }
