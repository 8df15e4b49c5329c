// Stand-ins for the subcommands whose own files have not been written yet.
// They are weak: a file that defines the real command overrides its stand-in
// (tessaloom-pack links the whole tools library, so the real one is always
// taken when it exists). Remove a stand-in once its command has landed.
#include "tools/command_line.h"
#include "tools/commands.h"

#include <cstdio>

namespace {

int notBuiltYet(const char* name) {
  std::fprintf(stderr, "tessaloom-pack %s: not built yet\n", name);
  return exitUsage;
}

}  // namespace

__attribute__((weak)) int renderCommand(const Arguments&) { return notBuiltYet("render"); }
__attribute__((weak)) int packCommand(const Arguments&) { return notBuiltYet("pack"); }
__attribute__((weak)) int demoCommand(const Arguments&) { return notBuiltYet("demo"); }
