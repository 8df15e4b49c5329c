// tessaloom-pack: the authoring tool. Finds the subcommand and runs it; every
// failure that reaches this level becomes one line on stderr and an exit code
// (1 for bad input or files, 2 for a mistake on the command line).
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/pack/importer.h"
#include "platform/console.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <string>

namespace {

struct Command {
  const char* name;
  int (*run)(const Arguments&);
  const char* summary;
  const char* windowsSummary;  // where Windows' differs
};

const Command commands[] = {
    {"pack", packCommand, "make a saver from a scene file (glTF, FBX, Collada, OBJ, 3DS ...)", nullptr},
    {"demo", demoCommand, "write the built-in demo saver", nullptr},
    {"install", installCommand, "install a saver for xscreensaver, XSecureLock and Wayland idle daemons",
     "install a saver and make it the current screen saver"},
    {"uninstall", uninstallCommand, "take out a saver that install put in", nullptr},
    {"inspect", inspectCommand, "print what a saver or bare package holds", nullptr},
    {"render", renderCommand, "draw chosen scene times of a package to PNG files, headless", nullptr},
    {"synth", synthCommand, "write a deterministic synthetic package (for tests and measurements)", nullptr},
};

void printUsage(FILE* out) {
  std::fprintf(out,
               "Usage: tessaloom-pack <command> [options]\n"
               "\n"
               "Authoring tool for Tessaloom screen savers.\n"
               "\n"
               "Commands:\n");
  for (const Command& command : commands)
    std::fprintf(out, "  %-10s %s\n", command.name,
                 windowsSystem() && command.windowsSummary ? command.windowsSummary : command.summary);
  std::fprintf(out,
               "\n"
               "Run 'tessaloom-pack <command> --help' for the options of a command,\n"
               "'tessaloom-pack --version' for the version.\n"
               "Exit codes: 0 success, 1 bad input or a file error, 2 a mistake on the command line.\n");
}

// The match is exact and case-sensitive. The result points into the static table, so it stays
// valid in the catch blocks, or is null for an unknown name.
const Command* findCommand(const std::string& name) {
  for (const Command& command : commands)
    if (name == command.name) return &command;
  return nullptr;
}

// Runs a command's work; whatever fails becomes one line in failure and the
// exit code that goes with it.
int runCommand(const char* name, const std::function<int()>& run, std::string& failure) {
  std::string prefix = std::string("tessaloom-pack ") + name + ": ";
  try {
    return run();
  } catch (const UsageError& error) {
    failure = prefix + error.what() + " (see 'tessaloom-pack " + name + " --help')";
    return exitUsage;
  } catch (const std::bad_alloc&) {
    failure = prefix + "out of memory";
    return exitFailure;
  } catch (const std::exception& error) {
    failure = prefix + error.what();
    return exitFailure;
  }
}

// A scene dropped on the tool's icon: packed with the default choices into a
// saver beside it, the outcome told in a message box, and an offer to make
// the saver the current one. Nobody reads a console here.
int dropRun(const std::string& scene) {
  hideConsole();
  const char* title = "Tessaloom";
  std::filesystem::path scenePath = pathOf(scene);
  std::filesystem::path saverPath = scenePath;
  saverPath.replace_extension(".scr");
  std::string saver = textOf(saverPath);
  if (saverPath == scenePath) {
    tellUser(title, scene + " is a saver already; drop the scene file it was made from.", true);
    return exitFailure;
  }
  std::error_code error;
  if (std::filesystem::exists(saverPath, error) &&
      !askUser(title, saver + " exists already.\n\nReplace it with a saver made from " +
                          textOf(scenePath.filename()) + "?"))
    return exitSuccess;
  std::string failure;
  Import import;
  int code = runCommand("pack", [&] {
    packScene(parsePackOptions({scene, "-o", saver}), import);
    return exitSuccess;
  }, failure);
  if (code != exitSuccess) {
    tellUser(title, "No saver was made from " + scene + ".\n\n" + failure, true);
    return code;
  }
  // The console that showed the warnings is hidden: the first few go in the
  // message.
  std::string warnings;
  for (size_t i = 0; i < import.warnings.size() && i < 5; ++i) warnings += "\n- " + import.warnings[i];
  if (import.warnings.size() > 5) warnings += "\n- and " + std::to_string(import.warnings.size() - 5) + " more";
  if (!warnings.empty()) warnings = "\n\nWarnings (what could not be converted; the rest is packed):" + warnings;
  if (!askUser(title, "Made " + saver + "." + warnings + "\n\nMake it your screen saver now?")) return exitSuccess;
  code = runCommand("install", [&] { return installCommand({saver}); }, failure);
  if (code != exitSuccess) tellUser(title, failure, true);
  else tellUser(title, textOf(saverPath.filename()) + " is now your screen saver.", false);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  prepareConsole();
  Arguments arguments = programArguments(argc, argv);
  if (arguments.empty() && consoleOfItsOwn()) {
    // Double-clicked: the usage would flash by in a console that closes.
    hideConsole();
    tellUser("Tessaloom",
             "Drag a scene file (glTF, FBX, Collada, OBJ, 3DS ...) onto tessaloom-pack.exe to make a screen saver "
             "of it beside the scene.\n\nFrom a Command Prompt, 'tessaloom-pack --help' lists everything it does.",
             false);
    return exitSuccess;
  }
  if (arguments.empty()) {
    printUsage(stderr);
    return exitUsage;
  }
  std::string name = arguments[0];
  if (name == "-h" || name == "--help" || name == "help") {
    printUsage(stdout);
    return exitSuccess;
  }
  if (name == "--version") {
    std::printf("tessaloom-pack %s\n", TESSALOOM_VERSION);
    return exitSuccess;
  }
  const Command* command = findCommand(name);
  if (!command && arguments.size() == 1 && name[0] != '-' && consoleOfItsOwn()) return dropRun(name);
  if (!command) {
    std::fprintf(stderr, "tessaloom-pack: unknown command '%s' (see 'tessaloom-pack --help')\n", name.c_str());
    return exitUsage;
  }

  std::string failure;
  Arguments args(arguments.begin() + 1, arguments.end());
  int code = runCommand(command->name, [&] { return command->run(args); }, failure);
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  return code;
}
