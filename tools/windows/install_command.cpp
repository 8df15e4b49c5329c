// tessaloom-pack install / uninstall on Windows: a packed saver copied into
// the user's saver folder and made the current screen saver, as choosing it
// in Screen Saver Settings would, and taken out again.
//
// Everything that can refuse (the name, the saver) is checked before anything
// is copied or the registry changed, so a refusal changes nothing.
#include "platform/console.h"
#include "platform/saver_choice.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/inspect.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Written with fputs, not printf, so the percent signs of %LOCALAPPDATA% stay plain text; as a
// printf format they would be read as conversions.
const char* const installHelp =
    "Usage: tessaloom-pack install SAVER [options]\n"
    "\n"
    "Installs a packed Windows saver for the current user: the saver is copied to\n"
    "%LOCALAPPDATA%\\Tessaloom\\Savers\\NAME.scr (an older one of that name is\n"
    "replaced) and becomes the current screen saver, as if chosen in Screen Saver\n"
    "Settings (HKEY_CURRENT_USER\\Control Panel\\Desktop: SCRNSAVE.EXE, and\n"
    "ScreenSaveActive turned on; the wait is left as it was).\n"
    "\n"
    "Options:\n"
    "  --name NAME            the installed file's name (default: the saver's file name)\n"
    "  -h, --help             this text\n"
    "\n"
    "A name that would leave the folder or a file that is not a Windows saver is\n"
    "refused with exit code 1, and nothing is changed.\n";

const char* const uninstallHelp =
    "Usage: tessaloom-pack uninstall NAME\n"
    "\n"
    "Takes out the saver NAME that 'install' put in %LOCALAPPDATA%\\Tessaloom\\Savers\\;\n"
    "when it is the current screen saver, the screen saver is turned off (\"(None)\"\n"
    "in Screen Saver Settings).\n";

// The installed file's name without .scr. Refused when it could name another
// folder or a device, or hold what Windows does not allow in a file name.
std::string checkedName(std::string name) {
  // Both commands append .scr themselves, so "Foo" and "Foo.scr" have to give the same name. One
  // lower-case suffix is cut, and a bare ".scr" is left whole.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".scr") == 0) name.resize(name.size() - 4);
  // The empty test comes first because back() needs a character. The end is judged after the cut,
  // so "Foo..scr" becomes "Foo." and is refused.
  bool plain = !name.empty() && name != "." && name != ".." && name.back() != '.' && name.back() != ' ';
  // Without the cast, bytes of non-ASCII letters would be negative where char is signed and fail
  // the test against 32. That test also stops a zero byte before strchr, which would match its own
  // terminator.
  for (char c : name) plain = plain && static_cast<unsigned char>(c) >= 32 && !std::strchr("<>:\"/\\|?*", c);
  if (!plain)
    throw std::runtime_error("saver name '" + name + "' cannot be a file name in the savers folder");
  return name;
}

// Callers append the file name directly, so the folder has to come back with its closing
// separator.
std::string saverFolder() {
  std::string folder = userSaverFolder();
  if (folder.empty()) throw std::runtime_error("cannot find or make the folder %LOCALAPPDATA%\\Tessaloom\\Savers");
  return folder;
}

// Compares the files themselves, not the spelling of their paths. An empty path or a failed lookup
// counts as different; the error is dropped on purpose.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return !a.empty() && !b.empty() && fs::equivalent(pathOf(a), pathOf(b), error);
}

}  // namespace

int installCommand(const Arguments& args) {
  if (wantsHelp(args)) {
    std::fputs(installHelp, stdout);
    return exitSuccess;
  }
  std::string saver, name;
  OptionReader reader(args);
  while (reader.next()) {
    // The last --name wins, while a second plain argument is reported as unknown.
    if (reader.is("--name")) name = reader.value();
    else if (!reader.isOption() && saver.empty()) saver = reader.current();
    else reader.unknown();
  }
  if (saver.empty()) throw UsageError("no saver given");
  // Without --name, or with an empty one, the stem is used: "Foo.v2.scr" gives "Foo.v2". The
  // default passes the same check as a given name.
  name = checkedName(name.empty() ? textOf(pathOf(saver).stem()) : name);
  // Called for its refusal alone; it has to stay ahead of the copy, which may overwrite an
  // installed saver.
  summariseSaver(saver, "MZ", "not a Windows saver (a Linux saver installs on Linux)");
  std::string installed = saverFolder() + name + ".scr";
  // A saver already in its place is only chosen again, since copy_file reports an error when
  // source and target are the same file.
  if (!sameFile(saver, installed)) {
    std::error_code error;
    fs::copy_file(pathOf(saver), pathOf(installed), fs::copy_options::overwrite_existing, error);
    if (error) throw std::runtime_error(installed + ": cannot copy the saver there (" + error.message() + ")");
  }
  std::string failure;
  // Comes after the copy, so the setting names a file that is already there. If it fails, the
  // copied file stays.
  if (!setCurrentSaver(installed, failure)) throw std::runtime_error(failure);
  std::printf("installed %s\nit is now the current screen saver (Screen Saver Settings shows it as %s)\n",
              installed.c_str(), name.c_str());
  return exitSuccess;
}

int uninstallCommand(const Arguments& args) {
  if (wantsHelp(args)) {
    std::fputs(uninstallHelp, stdout);
    return exitSuccess;
  }
  std::string name;
  OptionReader reader(args);
  while (reader.next()) {
    if (!reader.isOption() && name.empty()) name = reader.current();
    else reader.unknown();
  }
  if (name.empty()) throw UsageError("no saver name given");
  std::string installed = saverFolder() + checkedName(name) + ".scr";
  std::error_code error;
  bool existed = fs::exists(pathOf(installed), error);
  // Has to run before the removal: once the file is gone, sameFile can no longer match it and the
  // setting would keep naming it.
  if (sameFile(currentSaver(), installed)) {
    std::string failure;
    if (!clearCurrentSaver(failure)) throw std::runtime_error(failure);
    std::printf("the screen saver is off (it was %s)\n", installed.c_str());
  }
  if (!existed) throw std::runtime_error(installed + ": no saver of that name is installed");
  // remove returns false without an error when the file has vanished meanwhile, so both results
  // are tested.
  if (!fs::remove(pathOf(installed), error) || error)
    throw std::runtime_error(installed + ": cannot remove it (" + error.message() + ")");
  std::printf("removed %s\n", installed.c_str());
  return exitSuccess;
}
