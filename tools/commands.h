// The subcommands of tessaloom-pack. Each takes the arguments after its own
// name, prints --help on request, and returns the process exit code; errors
// are one clear line on stderr and a non-zero code.
#pragma once

#include <string>
#include <vector>

using Arguments = std::vector<std::string>;

int inspectCommand(const Arguments& args);  // what a saver or bare package holds
int synthCommand(const Arguments& args);  // the deterministic synthetic packages
int renderCommand(const Arguments& args);  // scene times drawn headless to PNG
int packCommand(const Arguments& args);  // a saver from a scene Assimp reads
int demoCommand(const Arguments& args);  // the built-in demo saver
int installCommand(const Arguments& args);  // a saver where Linux screen-saver daemons find it
int uninstallCommand(const Arguments& args);  // what install put in, taken out
