// tessaloom-pack install / uninstall: a packed saver put where the Linux
// screen-saver daemons find it, and taken out again.
//
// Everything that can refuse (the name, the saver, ~/.xscreensaver) is
// checked before the first file is written, so a refusal changes nothing.
#include "scene/package_stream.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/inspect.h"
#include "tools/install/saver_install.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

const char* const installHelp =
    "Usage: tessaloom-pack install SAVER [options]\n"
    "\n"
    "Installs a packed saver for the current user:\n"
    "  - the saver goes to ~/.local/libexec/tessaloom/NAME (an older one of that\n"
    "    name is replaced), with xscreensaver's option file NAME.xml beside it;\n"
    "  - xscreensaver's programs list in ~/.xscreensaver gets its entry (the rest\n"
    "    of the file stays as it was; the previous file is kept as\n"
    "    ~/.xscreensaver.bak; a new file starts from the system's list);\n"
    "  - a desktop entry goes to ~/.local/share/applications/screensavers/ (MATE's\n"
    "    daemon lists it but runs only savers installed with --system);\n"
    "  - XSecureLock gets a start script, and the XSECURELOCK_SAVER= line to use\n"
    "    is printed, with the lines for swayidle and hypridle on Wayland.\n"
    "\n"
    "Options:\n"
    "  --name NAME            the program name (default: the saver's file name);\n"
    "                         letters, digits, '.', '_', '+' and '-'\n"
    "  --idle MINUTES         the idle time in the printed Wayland lines (default 5)\n"
    "  --system               install for every user of the machine (as root) into\n"
    "                         PREFIX/libexec/xscreensaver, PREFIX/share/xscreensaver/\n"
    "                         config and PREFIX/share/applications/screensavers;\n"
    "                         each user's programs list still needs the entry\n"
    "  --prefix DIR           with --system: the prefix (default /usr)\n"
    "  --destdir DIR          with --system: stage the files under DIR (packaging)\n"
    "  -h, --help             this text\n"
    "\n"
    "A saver name that would leave the folder, a file that is not a Linux saver\n"
    "or a ~/.xscreensaver that cannot be read as a settings file is refused\n"
    "with exit code 1, and nothing is changed.\n";

const char* const uninstallHelp =
    "Usage: tessaloom-pack uninstall NAME [options]\n"
    "\n"
    "Takes out what 'install' put in for the saver NAME: the saver, its option\n"
    "file, desktop entry and XSecureLock script, and its entry in the programs\n"
    "list of ~/.xscreensaver (the rest of the file stays as it was; the previous\n"
    "file is kept as ~/.xscreensaver.bak).\n"
    "\n"
    "Options:\n"
    "  --system               take out a saver installed with install --system\n"
    "  --prefix DIR           with --system: the prefix (default /usr)\n"
    "  --destdir DIR          with --system: the staging folder it was installed to\n"
    "  -h, --help             this text\n";

// Where one installation's files go.
struct InstallPlaces {
  fs::path saver;  // the program
  fs::path optionFile;  // xscreensaver's NAME.xml
  fs::path desktopEntry;
  fs::path xsecurelockScript;
  fs::path settingsFile;  // ~/.xscreensaver; empty for --system
  std::string installedSaver;  // the saver's path as the daemons see it (without --destdir)
  std::string installedScript;
};

struct InstallOptions {
  std::string saver;  // install only
  std::string name;
  uint32_t idleMinutes = 5;
  bool system = false;
  std::string prefix = "/usr";
  std::string destdir;
};

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* entry = getpwuid(getuid());
  if (entry && entry->pw_dir && *entry->pw_dir) return entry->pw_dir;
  throw std::runtime_error("cannot tell the home folder: HOME is not set");
}

// A name becomes a file name in folders the user does not look into, and
// a word in shell commands: it must stay one plain word.
void checkName(const std::string& name) {
  bool plain = !name.empty() && name.size() <= 200 && name[0] != '.' && name[0] != '-';
  for (char c : name)
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '+' || c == '-');
  if (!plain)
    throw std::runtime_error("saver name '" + name +
                             "' would leave the saver folder or cannot be a program name: use letters, digits, "
                             "'.', '_', '+' and '-', not starting with '.' or '-' (give one with --name)");
}

InstallPlaces placesFor(const InstallOptions& options) {
  InstallPlaces places;
  if (options.system) {
    fs::path prefix = options.prefix;
    if (!prefix.is_absolute()) throw UsageError("--prefix must be an absolute folder, not '" + options.prefix + "'");
    fs::path saver = prefix / "libexec/xscreensaver" / options.name;
    fs::path script = prefix / "libexec/tessaloom/xsecurelock" / options.name;
    places.installedSaver = saver.string();
    places.installedScript = script.string();
    fs::path root = options.destdir.empty() ? fs::path("/") : fs::path(options.destdir);
    places.saver = root / saver.relative_path();
    places.xsecurelockScript = root / script.relative_path();
    places.optionFile = root / (prefix / "share/xscreensaver/config" / (options.name + ".xml")).relative_path();
    places.desktopEntry =
        root / (prefix / "share/applications/screensavers" / (options.name + ".desktop")).relative_path();
    return places;
  }
  fs::path home = homeFolder();
  fs::path folder = home / ".local/libexec/tessaloom";
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  fs::path data = dataHome && *dataHome == '/' ? fs::path(dataHome) : home / ".local/share";
  places.saver = folder / options.name;
  places.optionFile = folder / (options.name + ".xml");
  places.xsecurelockScript = folder / "xsecurelock" / options.name;
  places.desktopEntry = data / "applications/screensavers" / (options.name + ".desktop");
  places.settingsFile = home / ".xscreensaver";
  places.installedSaver = places.saver.string();
  places.installedScript = places.xsecurelockScript.string();
  return places;
}

// A word for /bin/sh: quoted only when it has to be.
std::string shellWord(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word)
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._+-=:,@", c));
  if (plain) return word;
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path.string() + ": cannot read: " + std::strerror(errno));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

void makeFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw std::runtime_error(folder.string() + ": cannot create folder: " + error.message());
}

// What one run wrote, so that a run failing half-way can take it back: each
// file with the bytes and permissions it had before, or none.
struct WrittenFile {
  fs::path path;
  bool folder = false;  // a folder this run made
  bool existed = false;
  std::string before;
  mode_t mode = 0;
};
using WrittenFiles = std::vector<WrittenFile>;

void writeFile(const fs::path& path, const std::string& text, mode_t mode, WrittenFiles& written) {
  std::vector<fs::path> missing;
  std::error_code error;
  for (fs::path folder = path.parent_path(); !folder.empty() && !fs::exists(folder, error);
       folder = folder.parent_path()) {
    missing.insert(missing.begin(), folder);
    if (folder == folder.parent_path()) break;
  }
  makeFolder(path.parent_path());
  for (const fs::path& folder : missing) {
    WrittenFile made;
    made.path = folder;
    made.folder = true;
    written.push_back(made);
  }
  WrittenFile record;
  record.path = path;
  struct stat status;
  if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    record.existed = true;
    record.before = readText(path);
    record.mode = status.st_mode & 07777;
  }
  writeFileAtomically(path.string(), bytesOf(text), int(mode));
  written.push_back(record);
}

// Puts back what a failed run wrote, newest first; best effort, since the
// run is failing already.
void takeBack(const WrittenFiles& written) {
  for (auto file = written.rbegin(); file != written.rend(); ++file) {
    std::error_code error;
    try {
      if (file->folder) fs::remove(file->path, error);  // only when empty
      else if (file->existed) writeFileAtomically(file->path.string(), bytesOf(file->before), int(file->mode));
      else fs::remove(file->path, error);
    } catch (const std::exception&) {
    }
  }
}

// The saver's label, and a refusal for anything that is not a Linux saver.
std::string checkSaver(const std::string& path) {
  PackageSummary summary =
      summariseSaver(path, "\x7f" "ELF", "not a Linux saver (a Windows saver installs on Windows)");
  return summary.saver.saverName.empty() ? fs::path(path).filename().string() : summary.saver.saverName;
}

// A file of links kept in another folder (a dotfiles repository) stays a
// link: the file it points to is the one edited.
fs::path settingsTarget(const fs::path& path) {
  std::error_code error;
  if (fs::is_symlink(path, error)) {
    fs::path target = fs::canonical(path, error);
    if (!error) return target;
  }
  return path;
}

// ~/.xscreensaver held under an advisory lock (flock, as other careful
// editors of the file take it) from the read to the rename of its
// replacement, so that two runs at once edit it one after the other.
struct SettingsLock {
  int fd = -1;
  bool created = false;  // the file did not exist: this run made it empty to lock it
  fs::path path;
};

// Locks the file the settings path names (the target of a link), creating
// it empty when create is set and it is missing. A run that waited finds
// the file replaced by the one before it and locks the new one.
SettingsLock lockSettings(const fs::path& settings, bool create) {
  SettingsLock lock;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::error_code error;
    lock.path = fs::is_symlink(settings, error) ? fs::path(settingsTarget(settings)) : settings;
    lock.created = false;
    lock.fd = ::open(lock.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (lock.fd < 0 && errno == ENOENT) {
      if (!create) return {};
      lock.fd = ::open(lock.path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      lock.created = lock.fd >= 0;
      if (lock.fd < 0 && errno == EEXIST) continue;
    }
    if (lock.fd < 0)
      throw std::runtime_error(lock.path.string() + ": cannot open: " + std::strerror(errno));
    struct stat locked, now;
    if (fstat(lock.fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
      ::close(lock.fd);
      throw std::runtime_error(settings.string() + ": not a file; move it away and install again");
    }
    while (flock(lock.fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        int failure = errno;
        ::close(lock.fd);
        throw std::runtime_error(lock.path.string() + ": cannot lock: " + std::strerror(failure));
      }
    }
    if (stat(lock.path.c_str(), &now) == 0 && now.st_ino == locked.st_ino && now.st_dev == locked.st_dev)
      return lock;
    ::close(lock.fd);  // replaced while this run waited
  }
  throw std::runtime_error(settings.string() + ": keeps being replaced by another program; try again");
}

// The folders install made, when nothing else is left in them.
void removeEmptyFolders(const InstallPlaces& places, bool system) {
  std::error_code error;
  fs::remove(places.xsecurelockScript.parent_path(), error);
  if (!system) fs::remove(places.saver.parent_path(), error);
}

void unlockSettings(SettingsLock& lock, bool failed) {
  if (lock.fd < 0) return;
  if (failed && lock.created) ::unlink(lock.path.c_str());
  ::close(lock.fd);
  lock.fd = -1;
}

// Writes the new settings through a temporary file and a rename, after
// keeping the previous file as .bak; the file keeps its permissions.
void replaceSettings(const fs::path& path, const std::string& before, bool existed, const std::string& after,
                     WrittenFiles& written) {
  fs::path target = settingsTarget(path);
  mode_t mode = 0644;
  struct stat status;
  if (existed && stat(target.c_str(), &status) == 0) mode = status.st_mode & 07777;
  if (existed) writeFile(path.string() + ".bak", before, mode, written);
  writeFile(target, after, mode, written);
}

// The entry xscreensaver's list gets: its label in quotes (the one character
// that would end the quotes is left out) and the saver full screen, with the
// switch spelt as the daemon spells it when it starts a saver.
std::string programsEntry(const std::string& label, const std::string& saver) {
  std::string shown;
  for (char c : label)
    if (c != '"' && c != '\\' && c != '\n' && c != '\r') shown += c;
  return "\"" + shown + "\"  " + shellWord(saver) + " --root";
}

std::string waylandLines(const std::string& saver, uint32_t minutes) {
  std::string seconds = std::to_string(minutes * 60);
  std::string lockSeconds = std::to_string(minutes * 60 + 300);
  std::string command = shellWord(saver) + " /s";
  // swayidle -w waits for each command before it handles the next event, so
  // the saver goes to the background: the lock timeout and before-sleep
  // then fire while it runs, and the locker's surface covers it. -w stays
  // for before-sleep, which must not return before the lock is up.
  std::string background = shellWord(command + " &");
  return "Wayland: run the saver from the compositor's idle daemon. The saver does not lock:\n"
         "the locker runs on its own timeout and before sleep, over the saver.\n"
         "  sway (~/.config/sway/config):\n"
         "    exec swayidle -w timeout " + seconds + " " + background + " timeout " + lockSeconds +
         " 'swaylock -f' before-sleep 'swaylock -f'\n"
         "  Hyprland (~/.config/hypr/hypridle.conf; its listeners run apart):\n"
         "    general {\n"
         "        lock_cmd = pidof hyprlock || hyprlock\n"
         "        before_sleep_cmd = loginctl lock-session\n"
         "    }\n"
         "    listener {\n"
         "        timeout = " + seconds + "\n"
         "        on-timeout = " + command + " &\n"
         "    }\n"
         "    listener {\n"
         "        timeout = " + lockSeconds + "\n"
         "        on-timeout = loginctl lock-session\n"
         "    }\n";
}

std::string xsecurelockScript(const std::string& saver) {
  return "#!/bin/sh\n"
         "# XSecureLock starts its saver without arguments; this one runs full screen\n"
         "# in the window XSecureLock names in XSCREENSAVER_WINDOW.\n"
         "exec " + shellWord(saver) + " /s\n";
}

void parseInstallOptions(const Arguments& args, InstallOptions& options, bool install) {
  OptionReader reader(args);
  bool staged = false;
  std::string positional;
  while (reader.next()) {
    if (install && reader.is("--name")) options.name = reader.value();
    else if (install && reader.is("--idle")) options.idleMinutes = parseUnsigned(reader.value(), "--idle", 1, 1440);
    else if (reader.is("--system")) options.system = true;
    else if (reader.is("--prefix")) options.prefix = reader.value(), staged = true;
    else if (reader.is("--destdir")) options.destdir = reader.value(), staged = true;
    else if (!reader.isOption() && positional.empty()) positional = reader.current();
    else reader.unknown();
  }
  if (positional.empty()) throw UsageError(install ? "no saver given (install SAVER)" : "no name given (uninstall NAME)");
  if (install) options.saver = positional;
  else options.name = positional;
  if (staged && !options.system) throw UsageError("--prefix and --destdir go with --system");
}

// --system writes into the distribution's folders: without root (and
// without a staging folder) it would fail halfway, so it is refused first.
void checkSystemRights(const InstallOptions& options) {
  if (options.system && options.destdir.empty() && geteuid() != 0)
    throw std::runtime_error("--system installs for every user and needs root (run it with sudo)");
}

}  // namespace

int installCommand(const Arguments& args) {
  if (wantsHelp(args)) {
    std::fputs(installHelp, stdout);
    return exitSuccess;
  }
  InstallOptions options;
  parseInstallOptions(args, options, true);
  if (options.name.empty()) options.name = fs::path(options.saver).filename().string();
  checkName(options.name);
  std::string label = checkSaver(options.saver);
  checkSystemRights(options);
  InstallPlaces places = placesFor(options);

  // The new ~/.xscreensaver is worked out before anything is written, and
  // the file stays locked until its replacement is in place.
  bool settingsExisted = false;
  std::string before, after;
  size_t position = 0;
  SettingsLock lock;
  WrittenFiles written;
  try {
    if (!places.settingsFile.empty()) {
      lock = lockSettings(places.settingsFile, true);
      settingsExisted = !lock.created;
      if (settingsExisted) before = readText(lock.path);
      std::string systemList;
      std::error_code error;
      if (!settingsExisted && fs::exists("/etc/X11/app-defaults/XScreenSaver", error))
        systemList = systemProgramsValue(readText("/etc/X11/app-defaults/XScreenSaver"));
      try {
        after = withProgram(before, places.installedSaver, programsEntry(label, places.installedSaver), systemList,
                            position);
      } catch (const SettingsFileError& failure) {
        throw std::runtime_error(places.settingsFile.string() + ": " + failure.what() + "; nothing was changed");
      }
    }

    // The saver replaces an older one by a rename, so a saver running from
    // the old file carries on undisturbed.
    std::string saverBytes = readText(options.saver);
    writeFile(places.saver, saverBytes, 0755, written);
    writeFile(places.optionFile, optionFileText(options.name, label), 0644, written);
    writeFile(places.desktopEntry, desktopEntryText(label, places.installedSaver), 0644, written);
    writeFile(places.xsecurelockScript, xsecurelockScript(places.installedSaver), 0755, written);
    if (!places.settingsFile.empty() && after != before)
      replaceSettings(places.settingsFile, before, settingsExisted, after, written);
  } catch (const std::exception&) {
    // Half an install is worse than none: what this run wrote goes.
    takeBack(written);
    unlockSettings(lock, true);
    removeEmptyFolders(places, options.system);
    throw;
  }
  unlockSettings(lock, false);

  std::printf("Installed %s as %s\n", label.c_str(), places.saver.c_str());
  std::printf("  option file:   %s%s\n", places.optionFile.c_str(),
              options.system ? "" : " (xscreensaver-settings reads descriptions only of savers installed with --system)");
  std::printf("  desktop entry: %s\n", places.desktopEntry.c_str());
  if (!places.settingsFile.empty()) {
    std::printf("  xscreensaver:  entry %zu of the programs list in %s%s\n", position, places.settingsFile.c_str(),
                settingsExisted ? (" (the previous file is " + places.settingsFile.string() + ".bak)").c_str()
                                : " (new, with the system's savers)");
  } else {
    std::printf("  xscreensaver:  each user adds it to the programs list of ~/.xscreensaver (settings\n"
                "                 program, Advanced tab, or tessaloom-pack install as that user):\n"
                "                   %s\n",
                programsEntry(label, places.installedSaver).c_str());
  }
  std::error_code error;
  fs::path systemEntry = fs::path("/usr/share/applications/screensavers") / (options.name + ".desktop");
  if (!options.system && fs::exists(systemEntry, error))
    std::printf("  note:          %s is installed for every user too; this desktop entry hides it\n"
                "                 from MATE, which will not run a saver from your home\n",
                options.name.c_str());
  if (!options.system) {
    // Found by experiment with the daemons themselves: MATE's lists a
    // per-user entry but runs only programs in its engine folders
    // (/usr/libexec/xscreensaver among them), so the job gets no command.
    std::printf("  MATE:          its daemon runs only savers in the system's folders: for MATE,\n"
                "                 install with --system as root (sudo tessaloom-pack install --system %s)\n",
                shellWord(options.saver).c_str());
  }
  std::printf("XSecureLock:\n  XSECURELOCK_SAVER=%s xsecurelock\n", shellWord(places.installedScript).c_str());
  std::fputs(waylandLines(places.installedSaver, options.idleMinutes).c_str(), stdout);
  return exitSuccess;
}

int uninstallCommand(const Arguments& args) {
  if (wantsHelp(args)) {
    std::fputs(uninstallHelp, stdout);
    return exitSuccess;
  }
  InstallOptions options;
  parseInstallOptions(args, options, false);
  checkName(options.name);
  checkSystemRights(options);
  InstallPlaces places = placesFor(options);

  bool settingsExisted = false, removed = false;
  std::string before, after;
  SettingsLock lock;
  WrittenFiles written;
  try {
    if (!places.settingsFile.empty()) {
      lock = lockSettings(places.settingsFile, false);
      settingsExisted = lock.fd >= 0;
      if (settingsExisted) before = readText(lock.path);
      try {
        after = withoutProgram(before, places.installedSaver, removed);
      } catch (const SettingsFileError& failure) {
        throw std::runtime_error(places.settingsFile.string() + ": " + failure.what() + "; nothing was changed");
      }
    }
    std::vector<fs::path> files = {places.saver, places.optionFile, places.desktopEntry, places.xsecurelockScript};
    bool anyFile = false;
    std::error_code error;
    for (const fs::path& file : files) anyFile = anyFile || fs::is_regular_file(file, error);
    if (!anyFile && !removed)
      throw std::runtime_error(options.name + ": not installed (no " + places.saver.string() + ")");

    if (removed) replaceSettings(places.settingsFile, before, settingsExisted, after, written);
    for (const fs::path& file : files) {
      if (!fs::remove(file, error) && error)
        throw std::runtime_error(file.string() + ": cannot remove: " + error.message());
    }
  } catch (const std::exception&) {
    takeBack(written);
    unlockSettings(lock, false);
    throw;
  }
  unlockSettings(lock, false);
  removeEmptyFolders(places, options.system);
  std::printf("Uninstalled %s%s\n", options.name.c_str(),
              removed ? (" (its entry left " + places.settingsFile.string() + "; the previous file is " +
                         places.settingsFile.string() + ".bak)").c_str()
                      : "");
  return exitSuccess;
}
