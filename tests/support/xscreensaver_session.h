// The real xscreensaver daemon on a test's X server, as an unprivileged user
// with a home of the test's choosing: the C++ side of the
// tests/support/xscreensaver-session script.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct SessionRun {
  int exitCode = -1;
  std::string out, err;
};

// Runs program with args as the session's user, with HOME set to home and
// DISPLAY to display (before or after the daemon starts). notes is a folder
// for the run's output files.
SessionRun runAsSessionUser(const std::string& display, const std::string& home,
                            const std::vector<std::string>& command, const std::string& notes);

struct XscreensaverSession {
  // Starts the daemon and waits until it answers; daemon stays -1 (and
  // error says why) when it could not start.
  XscreensaverSession(const std::string& display, const std::string& home);
  ~XscreensaverSession();  // stops the daemon and the savers it runs
  XscreensaverSession(const XscreensaverSession&) = delete;
  XscreensaverSession& operator=(const XscreensaverSession&) = delete;

  // xscreensaver-command with args, as the user (e.g. {"-select", "3"}).
  SessionRun command(const std::vector<std::string>& args) const;
  std::string log() const;  // the daemon's verbose log so far
  void stop();

  std::string display, home;
  pid_t daemon = -1;
  std::string logPath;
  std::string error;
};
