// The player's entry. Start-up lives in the shell; the mode classes it
// constructs live above it, so they are handed over from here.
#include "modes/mode_factory.h"
#include "shell/startup.h"

int main(int argc, char** argv) { return processEntry(argc, argv, createModeObject); }
