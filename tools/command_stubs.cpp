// Stand-ins for the subcommands whose own files have not been written yet.
// They are weak: a file that defines the real command overrides its stand-in
// (tessaloom-pack links the whole tools library, so the real one is always
// taken when it exists). Remove a stand-in once its command has landed, and
// this file with the last one.
#include "tools/command_line.h"
#include "tools/commands.h"

#include <cstdio>

__attribute__((weak)) int packCommand(const Arguments&) {
  std::fprintf(stderr, "tessaloom-pack pack: not built yet\n");
  return exitUsage;
}
