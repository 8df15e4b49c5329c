// tessaloom-pack install / uninstall as users run them: the built tool in a
// child process with a home of the test's own, then the real daemons that
// read what it wrote: xscreensaver (as an unprivileged user on Xvfb) and
// XSecureLock.
#include "tests/support/ci.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/process_list.h"
#include "tests/support/xscreensaver_session.h"
#include "tests/support/xvfb_server.h"
#include "tools/install/saver_install.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int exitCode = -1;
  std::string out, err;
};

std::string tool() { return std::string(TESSALOOM_BINARY_DIR) + "/bin/tessaloom-pack"; }

// Runs a shell command line, its output kept.
ToolRun runShell(const std::string& command, const std::string& folder) {
  std::string out = folder + "/run.out", err = folder + "/run.err";
  int status = std::system((command + " >" + shellQuoted(out) + " 2>" + shellQuoted(err)).c_str());
  ToolRun result;
  // A status that is no normal exit becomes -1, which matches neither the 0 nor the 1 that the
  // tests expect, so such a run cannot pass for a success or for a refusal.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readFile(out);
  result.err = readFile(err);
  return result;
}

// The tool with HOME set to home and no XDG_DATA_HOME of the test's.
ToolRun runTool(const std::string& home, const std::vector<std::string>& args, const std::string& folder) {
  // The tests look for the desktop entry under home's .local/share, so a value of XDG_DATA_HOME
  // inherited from the caller is removed before the tool sees it.
  std::string command = "env -u XDG_DATA_HOME HOME=" + shellQuoted(home) + " " + shellQuoted(tool());
  for (const std::string& arg : args) command += " " + shellQuoted(arg);
  return runShell(command, folder);
}

// Every file and folder under root with its bytes and permissions: what
// "nothing changed" is checked against.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // The mode is the entry's own, a link's and not its target's, written in decimal: a file with
    // mode 0644 becomes "420:" and its bytes, a folder with mode 0755 becomes "493/". A changed
    // mode, a changed byte and an added or removed name each make two maps unequal.
    std::string mode = std::to_string(int(entry.symlink_status().permissions()));
    files[entry.path().string()] = mode + (entry.is_regular_file() ? ":" + readFile(entry.path().string()) : "/");
  }
  return files;
}

// Four entries in different forms: a plain one, two disabled by a leading dash, one of these with
// a visual and a name, and a last one that has no continuation after its \n. A blank line and
// another setting follow, so a new entry has to go into the middle of the file.
const std::string handEdited =
    "# XScreenSaver Preferences File\n"
    "timeout:\t0:10:00\n"
    "! disabled a few\n"
    "programs:\t\t\t\\\n"
    "\t\t\t\tmaze --root\t\t\t\\n\\\n"
    "-  \t\tdeco --root    -delay 5 \\n\\\n"
    "  - GL:  \"My Pipes\"  pipes --root   \\n\\\n"
    "\t\t\t\txlyap --root\t\t\t\t    \\n\n"
    "\n"
    "pointerHysteresis: 10\n";

void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Each test gets a folder with a saver file and an empty home inside it. Because home lies in the
// folder, one snapshot of the folder covers the saver, the settings and what was installed under
// home.
class SaverInstall : public ::testing::Test {
protected:
  void SetUp() override {
    folder = freshFolder("install");
    home = folder + "/home";
    fs::create_directories(home);
    saver = writeSaverTo(folder, "robot", smallPackage());
  }

  std::string folder, home, saver;
};

TEST_F(SaverInstall, InstallsEveryPieceAndUninstallLeavesTheRestAsItWas) {
  writeText(home + "/.xscreensaver", handEdited);
  std::string installed = home + "/.local/libexec/tessaloom/robot";

  ToolRun run = runTool(home, {"install", saver}, folder);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("entry 5 of the programs list"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("XSECURELOCK_SAVER=" + home + "/.local/libexec/tessaloom/xsecurelock/robot xsecurelock"),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("exec swayidle -w timeout 300 '" + installed + " /s &' timeout 600 'swaylock -f'"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("on-timeout = " + installed + " /s &"), std::string::npos) << run.out;

  EXPECT_EQ(readFile(installed), readFile(saver));
  EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_NE(readFile(home + "/.local/libexec/tessaloom/robot.xml").find("name=\"robot\""), std::string::npos);
  EXPECT_NE(readFile(home + "/.local/share/applications/screensavers/robot.desktop")
                .find("Exec=\"" + installed + "\" -root"),
            std::string::npos);
  EXPECT_EQ(readFile(home + "/.local/libexec/tessaloom/xsecurelock/robot"),
            "#!/bin/sh\n"
            "# XSecureLock starts its saver without arguments; this one runs full screen\n"
            "# in the window XSecureLock names in XSCREENSAVER_WINDOW.\n"
            "exec " + installed + " /s\n");
  EXPECT_EQ(readFile(home + "/.xscreensaver.bak"), handEdited);
  // Only the one entry is new: the user's last line gets the continuation.
  std::string settings = readFile(home + "/.xscreensaver");
  std::string expected = handEdited;
  std::string last = "xlyap --root\t\t\t\t    \\n";
  expected.insert(expected.find(last) + last.size(), "\\\n  \"MyScreenSaver\"  " + installed + " --root  \\n");
  EXPECT_EQ(settings, expected);
  std::vector<std::string> entries = programsEntries(settings, findProgramsList(settings));
  ASSERT_EQ(entries.size(), 5u);

  // A second install replaces the first in place.
  run = runTool(home, {"install", saver}, folder);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(readFile(home + "/.xscreensaver"), settings);

  run = runTool(home, {"uninstall", "robot"}, folder);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(readFile(home + "/.xscreensaver"), handEdited);
  for (const char* gone : {"/.local/libexec/tessaloom", "/.local/share/applications/screensavers/robot.desktop"})
    EXPECT_FALSE(fs::exists(home + gone)) << gone;
}

TEST_F(SaverInstall, HomeWithAQuoteKeepsOneEntryThatRunsTheSaver) {
  std::string quoted = folder + "/o'brien";
  writeText(quoted + "/.xscreensaver", handEdited);
  std::string installed = quoted + "/.local/libexec/tessaloom/robot";
  for (int run = 0; run < 2; ++run) ASSERT_EQ(runTool(quoted, {"install", saver}, folder).exitCode, 0);
  std::string settings = readFile(quoted + "/.xscreensaver");
  std::vector<std::string> entries = programsEntries(settings, findProgramsList(settings));
  ASSERT_EQ(entries.size(), 5u) << settings;
  EXPECT_EQ(entryProgram(entries[4]), installed);
  // The daemon's command, run by the shell as the daemon would, finds it.
  std::string command = parseEntry(entries[4]).command;
  EXPECT_EQ(runShell("set -- " + command + "; test -x \"$1\"", folder).exitCode, 0) << command;
  ASSERT_EQ(runTool(quoted, {"uninstall", "robot"}, folder).exitCode, 0);
  EXPECT_EQ(readFile(quoted + "/.xscreensaver"), handEdited);
}

TEST_F(SaverInstall, LinkedSettingsFileStaysALink) {
  writeText(folder + "/dotfiles/xscreensaver", handEdited);
  fs::create_symlink(folder + "/dotfiles/xscreensaver", home + "/.xscreensaver");
  ASSERT_EQ(runTool(home, {"install", saver}, folder).exitCode, 0);
  // Writing a new file and renaming it over .xscreensaver would put a plain file in the link's
  // place and leave the user's real settings behind, so both the link and its target are checked.
  EXPECT_TRUE(fs::is_symlink(home + "/.xscreensaver"));
  EXPECT_NE(readFile(folder + "/dotfiles/xscreensaver").find("tessaloom/robot --root"), std::string::npos);
}

TEST_F(SaverInstall, BadInputIsRefusedAndNothingChanges) {
  writeText(folder + "/bare", std::string(reinterpret_cast<const char*>(smallPackage().data()), smallPackage().size()));
  writeText(folder + "/notes.txt", "not a saver\n");
  std::string windowsLike = readFile(saver);
  // MZ is how a Windows executable begins. The other bytes are those of the good saver, so the
  // refusal can only come from these two.
  windowsLike[0] = 'M', windowsLike[1] = 'Z';
  writeText(folder + "/windows-like", windowsLike);
  writeText(home + "/.xscreensaver", handEdited);
  // Installed once, so that uninstall has something it could break.
  ASSERT_EQ(runTool(home, {"install", saver, "--name", "kept"}, folder).exitCode, 0);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string settings;  // ~/.xscreensaver for the case; empty: as installed
    const char* message;
  };
  const Case cases[] = {
      {"name leaving the folder", {"install", saver, "--name", "../escape"}, "", "would leave"},
      {"name with a slash", {"install", saver, "--name", "a/b"}, "", "would leave"},
      {"hidden name", {"install", saver, "--name", ".robot"}, "", "would leave"},
      {"bare package", {"install", folder + "/bare"}, "", "bare package"},
      {"text file", {"install", folder + "/notes.txt"}, "", "not a saver"},
      {"not a Linux saver", {"install", folder + "/windows-like"}, "", "not a Linux saver"},
      {"missing saver", {"install", folder + "/none"}, "", "no saver there"},
      {"settings not parsed", {"install", saver}, "timeout: 1\nnonsense here\n", "line 2"},
      {"uninstall leaving the folder", {"uninstall", "../kept"}, "", "would leave"},
      {"uninstall of a stranger", {"uninstall", "stranger"}, "", "not installed"},
      {"uninstall, settings not parsed", {"uninstall", "kept"}, "programs: a\nprograms: b\n", "second programs"},
  };
  std::string installedSettings = readFile(home + "/.xscreensaver");
  for (const Case& c : cases) {
    writeText(home + "/.xscreensaver", c.settings.empty() ? installedSettings : c.settings);
    auto before = snapshot(folder);
    ToolRun run = runTool(home, c.args, folder);
    EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    // The run's own output files are the only change.
    auto after = snapshot(folder);
    // The comma joins two erases, one on each map, so both snapshots lose the same two names;
    // erasing a name that is not there does nothing.
    for (const char* output : {"/run.out", "/run.err"}) before.erase(folder + output), after.erase(folder + output);
    EXPECT_EQ(before, after) << c.what;
  }
}

// Real processes started together on one home: each waits for the other's
// lock, so no entry is lost and no run trips over another's temporary file.
TEST_F(SaverInstall, InstallsAtOnceKeepEveryEntry) {
  writeText(home + "/.xscreensaver", handEdited);
  const int runs = 12;
  // command is completed by the run's number, unless numbered is false.
  auto together = [&](const std::string& command, bool numbered = true) {
    std::string script;
    for (int i = 0; i < runs; ++i)
      script += "(env -u XDG_DATA_HOME HOME=" + shellQuoted(home) + " " + shellQuoted(tool()) + " " + command +
                (numbered ? std::to_string(i) : "") + " >/dev/null 2>>" + shellQuoted(folder + "/errors") +
                "; echo $? >>" + shellQuoted(folder + "/codes") + ") & ";
    fs::remove(folder + "/codes");
    return runShell(script + "wait", folder);
  };
  ASSERT_EQ(together("install " + shellQuoted(saver) + " --name robot").exitCode, 0);
  std::string allSucceeded;
  for (int i = 0; i < runs; ++i) allSucceeded += "0\n";
  EXPECT_EQ(readFile(folder + "/codes"), allSucceeded) << readFile(folder + "/errors");
  std::string settings = readFile(home + "/.xscreensaver");
  std::vector<std::string> entries = programsEntries(settings, findProgramsList(settings));
  ASSERT_EQ(entries.size(), size_t(4 + runs)) << settings;
  std::set<std::string> programs;
  for (const std::string& e : entries) programs.insert(entryProgram(e));
  for (int i = 0; i < runs; ++i)
    EXPECT_EQ(programs.count(home + "/.local/libexec/tessaloom/robot" + std::to_string(i)), 1u) << i;
  for (const auto& entry : fs::recursive_directory_iterator(home))
    EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();

  ASSERT_EQ(together("uninstall robot").exitCode, 0);
  settings = readFile(home + "/.xscreensaver");
  EXPECT_EQ(programsEntries(settings, findProgramsList(settings)),
            programsEntries(handEdited, findProgramsList(handEdited)));

  // The same saver installed by every run at once: all succeed, one entry.
  ASSERT_EQ(together("install " + shellQuoted(saver) + " --name same", false).exitCode, 0);
  EXPECT_EQ(readFile(folder + "/codes"), allSucceeded) << readFile(folder + "/errors");
  settings = readFile(home + "/.xscreensaver");
  entries = programsEntries(settings, findProgramsList(settings));
  EXPECT_EQ(entries.size(), 5u) << settings;
  EXPECT_EQ(readFile(home + "/.local/libexec/tessaloom/same"), readFile(saver));
}

// A run that fails after writing the saver's files (here the backup of
// ~/.xscreensaver cannot be written) leaves the home as it found it.
TEST_F(SaverInstall, FailedInstallTakesBackWhatItWrote) {
  writeText(home + "/.xscreensaver", handEdited);
  fs::create_directories(home + "/.xscreensaver.bak/in-the-way");
  // An older install of the same name, which must come back as it was.
  writeText(home + "/.local/libexec/tessaloom/robot", "older saver");
  auto before = snapshot(home);
  ToolRun run = runTool(home, {"install", saver}, folder);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(".xscreensaver.bak"), std::string::npos) << run.err;
  EXPECT_EQ(snapshot(home), before);

  // Without a settings file the run makes one to lock it; that goes too.
  fs::remove(home + "/.xscreensaver");
  fs::create_directories(home + "/.local/libexec/tessaloom/xsecurelock/robot");  // a folder where the script goes
  before = snapshot(home);
  EXPECT_EQ(runTool(home, {"install", saver}, folder).exitCode, 1);
  EXPECT_EQ(snapshot(home), before);
}

TEST_F(SaverInstall, SystemInstallGoesToTheDistributionsFolders) {
  std::string stage = folder + "/stage";
  ToolRun run = runTool(home, {"install", saver, "--system", "--destdir", stage}, folder);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("each user adds it to the programs list"), std::string::npos) << run.out;
  EXPECT_EQ(readFile(stage + "/usr/libexec/xscreensaver/robot"), readFile(saver));
  EXPECT_TRUE(fs::exists(stage + "/usr/share/xscreensaver/config/robot.xml"));
  // The stage folder is only where the files are put for now: the Exec path leaves it out and
  // names the saver's place on the final system.
  EXPECT_NE(readFile(stage + "/usr/share/applications/screensavers/robot.desktop")
                .find("Exec=\"/usr/libexec/xscreensaver/robot\" -root"),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(home)) << "a system install leaves the user's files alone";

  run = runTool(home, {"uninstall", "robot", "--system", "--destdir", stage}, folder);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(stage + "/usr/libexec/xscreensaver/robot"));
  EXPECT_FALSE(fs::exists(stage + "/usr/share/applications/screensavers/robot.desktop"));
}

// ------------------------------------------------------------ real daemons

class SaverUnderDaemons : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/xscreensaver") || !fs::exists("/usr/bin/xsecurelock"))
      SKIP_OR_FAIL_IN_CI("xscreensaver or xsecurelock not installed (scripts/install-deps installs them)");
    ASSERT_FALSE(xvfb.display.empty());
    folder = freshFolder("install-daemon");
    fs::permissions(folder, fs::perms(0755));
    home = folder + "/home";
    saver = writeSaverTo(folder, "robot", smallPackage());
    installed = home + "/.local/libexec/tessaloom/robot";
  }

  // tessaloom-pack as the session's unprivileged user.
  SessionRun toolAsUser(const std::vector<std::string>& args) {
    std::vector<std::string> command = {tool()};
    command.insert(command.end(), args.begin(), args.end());
    return runAsSessionUser(xvfb.display, home, command, folder);
  }

  XvfbServer xvfb{"1024x768x24"};
  std::string folder, home, saver, installed;
};

TEST_F(SaverUnderDaemons, XscreensaverRunsTheInstalledSaverFromAnEmptyHome) {
  SessionRun run = toolAsUser({"install", saver});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::smatch number;
  // The match points into run.out, so number has to be used before run is assigned again for the
  // uninstall.
  ASSERT_TRUE(std::regex_search(run.out, number, std::regex("entry ([0-9]+) of the programs list"))) << run.out;
  std::string afterInstall = readFile(home + "/.xscreensaver");
  std::vector<std::string> entries = programsEntries(afterInstall, findProgramsList(afterInstall));
  EXPECT_GT(entries.size(), 100u) << "the system's savers stay in the list";
  // Entries are counted from 1, so the last one's number equals the size of the list.
  EXPECT_EQ(std::to_string(entries.size()), number[1].str()) << "ours comes last";

  XscreensaverSession daemon(xvfb.display, home);
  ASSERT_GT(daemon.daemon, 0) << daemon.error;
  ASSERT_EQ(daemon.command({"-select", number[1].str()}).exitCode, 0);
  // The daemon fades out first: seconds, more under load.
  std::vector<std::string> saverCommand = {installed, "--root"};
  ASSERT_TRUE(waitFor([&] { return !processesRunning(saverCommand).empty(); }, 60000)) << daemon.log();
  pid_t saverPid = processesRunning(saverCommand).front();
  // Still running a moment later: it took the daemon's window and its package.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(kill(saverPid, 0), 0) << daemon.log();
  EXPECT_NE(daemon.log().find("forked \"" + installed + " --root\""), std::string::npos);

  ASSERT_EQ(daemon.command({"-deactivate"}).exitCode, 0);
  EXPECT_TRUE(waitFor([&] { return processesRunning(saverCommand).empty(); }, 30000));

  run = toolAsUser({"uninstall", "robot"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(installed));
  // The file as install wrote it, less the one line it added (and the
  // continuation that joined it to the list).
  size_t line = afterInstall.find("  \"MyScreenSaver\"  " + installed);
  ASSERT_NE(line, std::string::npos);
  std::string expected = afterInstall;
  // The two characters before line are the backslash and line break that install put in. With line
  // at 100 and its line break at 160, 62 characters go from 98 on, and the break at 160 stays to
  // end the entry before.
  expected.erase(line - 2, afterInstall.find('\n', line) - (line - 2));
  EXPECT_EQ(readFile(home + "/.xscreensaver"), expected);
}

// The entry as the daemon reads it, from a home whose path holds a quote:
// the shell's quoting survives the file's escapes, and the daemon runs the
// saver at its real path.
TEST_F(SaverUnderDaemons, XscreensaverRunsTheSaverFromAHomeWithAQuote) {
  home = folder + "/o'brien";
  installed = home + "/.local/libexec/tessaloom/robot";
  SessionRun run = toolAsUser({"install", saver});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::smatch number;
  ASSERT_TRUE(std::regex_search(run.out, number, std::regex("entry ([0-9]+) of the programs list"))) << run.out;

  XscreensaverSession daemon(xvfb.display, home);
  ASSERT_GT(daemon.daemon, 0) << daemon.error;
  ASSERT_EQ(daemon.command({"-select", number[1].str()}).exitCode, 0);
  std::vector<std::string> saverCommand = {installed, "--root"};
  EXPECT_TRUE(waitFor([&] { return !processesRunning(saverCommand).empty(); }, 60000)) << daemon.log();
  ASSERT_EQ(daemon.command({"-deactivate"}).exitCode, 0);
  EXPECT_TRUE(waitFor([&] { return processesRunning(saverCommand).empty(); }, 30000));
}

TEST_F(SaverUnderDaemons, XsecurelockRunsTheWrittenScript) {
  SessionRun run = toolAsUser({"install", saver});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string script = home + "/.local/libexec/tessaloom/xsecurelock/robot";
  ASSERT_NE(run.out.find("XSECURELOCK_SAVER=" + script), std::string::npos) << run.out;

  // XSecureLock as the user, as a session would run it; SIGTERM unlocks.
  pid_t locker = fork();
  if (locker == 0) {
    std::string out = folder + "/xsecurelock.log";
    // With exec the wrapper takes over the shell's process, so locker is the wrapper's own process
    // id and the SIGTERM below does not stop at a shell in between.
    std::string command = "exec " + shellQuoted(std::string(TESSALOOM_SOURCE_DIR) + "/tests/support/xscreensaver-session") +
                          " as " + shellQuoted(home) + " env XSECURELOCK_SAVER=" + shellQuoted(script) +
                          " xsecurelock >" + shellQuoted(out) + " 2>&1";
    setenv("DISPLAY", xvfb.display.c_str(), 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit ends the child at once, without running the test
    // program's exit handlers or flushing its copied buffers a second time.
    _exit(127);
  }
  ASSERT_GT(locker, 0);
  std::vector<std::string> saverCommand = {installed, "/s"};
  // The result is kept and not asserted here: an assertion that fails returns from the test, and
  // the locker must first be ended and reaped.
  bool started = waitFor([&] { return !processesRunning(saverCommand).empty(); }, 30000);
  if (started) {
    pid_t saverPid = processesRunning(saverCommand).front();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(kill(saverPid, 0), 0) << "the saver ended by itself: " << readFile(folder + "/xsecurelock.log");
  }
  kill(locker, SIGTERM);
  waitpid(locker, nullptr, 0);
  ASSERT_TRUE(started) << readFile(folder + "/xsecurelock.log");
  EXPECT_TRUE(waitFor([&] { return processesRunning(saverCommand).empty(); }, 10000))
      << "XSecureLock ends its saver when it ends";
}

// ------------------------------------------------------------ MATE

// MATE's daemon as a user runs it: its own session bus, its settings in a
// key file, the saver chosen by its desktop entry's id. It runs only
// programs in its engine folders, so the saver is installed with --system
// (under a name of the test's own, taken out again at the end).
class SaverUnderMate : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/mate-screensaver"))
      SKIP_OR_FAIL_IN_CI("mate-screensaver not installed (scripts/install-deps installs it)");
    if (geteuid() != 0) GTEST_SKIP() << "install --system needs root";
    ASSERT_FALSE(xvfb.display.empty());
    folder = freshFolder("install-mate");
    fs::permissions(folder, fs::perms(0755));
    home = folder + "/home";
    name = "tessaloom-test-" + std::to_string(getpid());
    ASSERT_EQ(runShell(shellQuoted(tool()) + " demo -o " + shellQuoted(folder + "/" + name), folder).exitCode, 0);
    fs::permissions(folder + "/" + name, fs::perms(0755));
  }

  void TearDown() override {
    if (session > 0) {
      kill(-session, SIGTERM);
      waitpid(session, nullptr, 0);
    }
    if (installed) runShell(shellQuoted(tool()) + " uninstall --system " + name, folder);
  }

  // The daemon with theme chosen, activated once it answers; its debug log
  // goes to the home.
  void startDaemon(const std::string& theme) {
    std::string script = folder + "/mate-session";
    std::ofstream(script) << "#!/bin/sh\n"
                             "export GSETTINGS_BACKEND=keyfile\n"
                             "gsettings set org.mate.screensaver mode single\n"
                             "gsettings set org.mate.screensaver themes \"['" << theme << "']\"\n"
                             "gsettings set org.mate.screensaver lock-enabled false\n"
                             "mate-screensaver --no-daemon --debug >\"$HOME/mate.log\" 2>&1 &\n"
                             "until mate-screensaver-command --query >/dev/null 2>&1; do sleep 0.1; done\n"
                             "mate-screensaver-command --activate\n"
                             "wait\n";
    fs::permissions(script, fs::perms(0755));
    session = fork();
    if (session == 0) {
      setsid();
      setenv("DISPLAY", xvfb.display.c_str(), 1);
      std::string command = "exec " + shellQuoted(std::string(TESSALOOM_SOURCE_DIR) + "/tests/support/xscreensaver-session") +
                            " as " + shellQuoted(home) + " dbus-run-session -- " + shellQuoted(script) + " >" +
                            shellQuoted(folder + "/session.log") + " 2>&1";
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(session, 0);
  }

  XvfbServer xvfb{"800x600x24"};
  std::string folder, home, name;
  pid_t session = -1;
  bool installed = false;
};

TEST_F(SaverUnderMate, SystemInstallIsDrawnAndAPerUserInstallSaysSo) {
  // As the user: installed, and told that MATE needs --system. (Under
  // another name: a user's entry hides the system's one of the same name.)
  SessionRun run =
      runAsSessionUser(xvfb.display, home, {tool(), "install", folder + "/" + name, "--name", "mine"}, folder);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("install --system"), std::string::npos) << run.out;

  ToolRun system = runShell(shellQuoted(tool()) + " install --system " + shellQuoted(folder + "/" + name), folder);
  ASSERT_EQ(system.exitCode, 0) << system.err;
  installed = true;
  std::string saver = "/usr/libexec/xscreensaver/" + name;
  startDaemon("screensavers-" + name);

  std::vector<std::string> command = {saver, "-root"};
  ASSERT_TRUE(waitFor([&] { return !processesRunning(command).empty(); }, 60000))
      << readFile(home + "/mate.log") << readFile(folder + "/session.log");
  // The scene is drawn: a shaded 3D scene has many colours where the
  // daemon's own window is one.
  std::string shot = folder + "/shot.png";
  std::string count = "import -display " + xvfb.display + " -window root " + shellQuoted(shot) + " && convert " +
                      shellQuoted(shot) + " -format %k info:";
  ToolRun shotRun;
  bool drawn = waitFor(
      [&] {
        shotRun = runShell(count, folder);
        return shotRun.exitCode == 0 && std::atoi(shotRun.out.c_str()) > 50;
      },
      30000);
  EXPECT_TRUE(drawn) << shotRun.out << " colours; " << shotRun.err;
  EXPECT_EQ(readFile(home + "/mate.log").find("No command set for job"), std::string::npos);
}

}  // namespace
