/*
 * Drives an xscreensaver daemon by running a shell script once per action. Each action becomes a
 * quoted command line whose output goes to two files, which are read back into a SessionRun with
 * the exit code. The constructor takes the daemon's pid and log path from the start action's
 * output, and stop() later hands that pid back to the script.
 */
#include "tests/support/xscreensaver_session.h"

#include "tests/support/files.h"
#include "tests/support/process_list.h"

#include <sys/wait.h>

#include <cstdlib>
#include <regex>

namespace {

std::string script() { return std::string(TESSALOOM_SOURCE_DIR) + "/tests/support/xscreensaver-session"; }

SessionRun runScript(const std::string& display, const std::vector<std::string>& args, const std::string& notes) {
  std::string command = "DISPLAY=" + shellQuoted(display) + " " + shellQuoted(script());
  for (const std::string& arg : args) command += " " + shellQuoted(arg);
  // The names are fixed, so a later run with the same notes folder overwrites these files. The
  // folder must exist, or the shell's redirection fails and the script does not run.
  std::string out = notes + "/session.out", err = notes + "/session.err";
  int status = std::system((command + " >" + shellQuoted(out) + " 2>" + shellQuoted(err)).c_str());
  SessionRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFile(out);
  run.err = readFile(err);
  return run;
}

// Beside the home, where the script keeps the session's own files.
std::string notesOf(const std::string& home) { return home + ".session"; }

}  // namespace

SessionRun runAsSessionUser(const std::string& display, const std::string& home,
                            const std::vector<std::string>& command, const std::string& notes) {
  std::vector<std::string> args = {"as", home};
  args.insert(args.end(), command.begin(), command.end());
  return runScript(display, args, notes);
}

XscreensaverSession::XscreensaverSession(const std::string& display, const std::string& home)
    : display(display), home(home) {
  std::string folder = scratchFolder("xscreensaver-session");
  SessionRun run = runScript(display, {"start", display, home}, folder);
  std::smatch pid, log;
  // The matches point into run.out, so run must outlive them. The dot does not match a newline, so
  // the log path ends with its line.
  if (run.exitCode != 0 || !std::regex_search(run.out, pid, std::regex("PID=([0-9]+)")) ||
      !std::regex_search(run.out, log, std::regex("LOG=(.*)"))) {
    error = run.err;
    return;
  }
  daemon = pid_t(std::stoi(pid[1].str()));
  logPath = log[1].str();
}

XscreensaverSession::~XscreensaverSession() { stop(); }

SessionRun XscreensaverSession::command(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"command", home};
  all.insert(all.end(), args.begin(), args.end());
  return runScript(display, all, notesOf(home));
}

std::string XscreensaverSession::log() const { return readFile(logPath); }

void XscreensaverSession::stop() {
  // The script's result is ignored, and a daemon that never started is skipped.
  if (daemon > 0) runScript(display, {"stop", std::to_string(daemon)}, notesOf(home));
  daemon = -1;
}
