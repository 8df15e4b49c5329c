// Headless sway for Wayland tests, started through tests/support/sway-headless
// (which shell tests use too) and stopped at the end. Clients reach it with
// WAYLAND_DISPLAY and XDG_RUNTIME_DIR set to the values here; swaymsg with
// SWAYSOCK.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct SwaySession {
  // outputs: HEADLESS-1 ... HEADLESS-N, 1280x720 each; configLines are added
  // to sway's configuration (e.g. "output HEADLESS-2 scale 2"). waylandDisplay
  // stays empty when sway cannot be started (the reason went to standard
  // error). Does not touch the environment. With `inside`, the outputs are
  // WL-1 ... WL-N instead, windows of that session's compositor: each has
  // frames only while the outer compositor shows its window.
  explicit SwaySession(int outputs = 1, std::vector<std::string> configLines = {},
                       const SwaySession* inside = nullptr);
  ~SwaySession();
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  void stop();
  // Runs swaymsg with these arguments against this session; its exit code.
  int swaymsg(const std::string& arguments) const;

  std::string waylandDisplay;
  std::string runtimeDir;
  std::string swaysock;
  pid_t server = -1;
};
