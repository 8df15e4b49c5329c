// tessaloom-pack: the authoring tool. Finds the subcommand and runs it; every
// failure that reaches this level becomes one line on stderr and an exit code
// (1 for bad input or files, 2 for a mistake on the command line).
#include "scene/package_stream.h"
#include "tools/command_line.h"
#include "tools/commands.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace {

struct Command {
  const char* name;
  int (*run)(const Arguments&);
  const char* summary;
};

const Command commands[] = {
    {"pack", packCommand, "make a saver from a scene file (glTF, FBX, Collada, OBJ, 3DS ...)"},
    {"demo", demoCommand, "write the built-in demo saver"},
    {"install", installCommand, "install a saver for xscreensaver, XSecureLock and Wayland idle daemons"},
    {"uninstall", uninstallCommand, "take out a saver that install put in"},
    {"inspect", inspectCommand, "print what a saver or bare package holds"},
    {"render", renderCommand, "draw chosen scene times of a package to PNG files, headless"},
    {"synth", synthCommand, "write a deterministic synthetic package (for tests and measurements)"},
};

void printUsage(FILE* out) {
  std::fprintf(out,
               "Usage: tessaloom-pack <command> [options]\n"
               "\n"
               "Authoring tool for Tessaloom screen savers.\n"
               "\n"
               "Commands:\n");
  for (const Command& command : commands) std::fprintf(out, "  %-10s %s\n", command.name, command.summary);
  std::fprintf(out,
               "\n"
               "Run 'tessaloom-pack <command> --help' for the options of a command,\n"
               "'tessaloom-pack --version' for the version.\n"
               "Exit codes: 0 success, 1 bad input or a file error, 2 a mistake on the command line.\n");
}

const Command* findCommand(const std::string& name) {
  for (const Command& command : commands)
    if (name == command.name) return &command;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printUsage(stderr);
    return exitUsage;
  }
  std::string name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") {
    printUsage(stdout);
    return exitSuccess;
  }
  if (name == "--version") {
    std::printf("tessaloom-pack %s\n", TESSALOOM_VERSION);
    return exitSuccess;
  }
  const Command* command = findCommand(name);
  if (!command) {
    std::fprintf(stderr, "tessaloom-pack: unknown command '%s' (see 'tessaloom-pack --help')\n", name.c_str());
    return exitUsage;
  }

  Arguments args(argv + 2, argv + argc);
  try {
    return command->run(args);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "tessaloom-pack %s: %s (see 'tessaloom-pack %s --help')\n", command->name, error.what(),
                 command->name);
    return exitUsage;
  } catch (const PackageError& error) {
    std::fprintf(stderr, "tessaloom-pack %s: %s\n", command->name, error.what());
    return exitFailure;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tessaloom-pack %s: out of memory\n", command->name);
    return exitFailure;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tessaloom-pack %s: %s\n", command->name, error.what());
    return exitFailure;
  }
}
