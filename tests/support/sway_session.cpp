// Headless sway, through the script the shell tests share.
#include "tests/support/sway_session.h"

#include "tests/support/process_list.h"

#include <cstdio>
#include <cstdlib>

namespace {

const std::string script = std::string(TESSALOOM_SOURCE_DIR) + "/tests/support/sway-headless";

}  // namespace

// Collects the script's KEY=VALUE lines in locals and fills the members only once a positive PID
// and a display have both arrived, so a failed start leaves waylandDisplay empty and server at -1.
SwaySession::SwaySession(int outputs, std::vector<std::string> configLines, const SwaySession* inside) {
  std::string command = script + " start --outputs " + std::to_string(outputs);
  for (const std::string& line : configLines) command += " --config " + shellQuoted(line);
  if (inside) {
    // An outer session that did not start has no display to nest in, so this one stays unstarted
    // too.
    if (inside->waylandDisplay.empty()) return;
    // The full socket path, because a bare display name would be looked up in XDG_RUNTIME_DIR.
    command += " --inside " + shellQuoted(inside->runtimeDir + "/" + inside->waylandDisplay);
  }
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return;
  char line[512];
  std::string display, runtime, ipc;
  int pid = -1;
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // Splits at the first equals sign, so a value may hold more: A=b=c gives b=c.
    size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    std::string key = text.substr(0, equals), value = text.substr(equals + 1);
    if (key == "WAYLAND_DISPLAY") display = value;
    if (key == "XDG_RUNTIME_DIR") runtime = value;
    if (key == "SWAYSOCK") ipc = value;
    if (key == "PID") pid = std::atoi(value.c_str());
  }
  pclose(pipe);
  if (pid > 0 && !display.empty()) {
    waylandDisplay = display;
    runtimeDir = runtime;
    swaysock = ipc;
    server = pid;
  }
}

SwaySession::~SwaySession() { stop(); }

// Resetting server makes a second call, such as the destructor's, do nothing.
void SwaySession::stop() {
  if (server > 0) {
    std::string command = script + " stop " + std::to_string(server);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "sway-headless stop %d failed\n", int(server));
  }
  server = -1;
  waylandDisplay.clear();
}

// The shell parses arguments as they stand, so callers quote them; output is discarded, leaving
// only the status.
int SwaySession::swaymsg(const std::string& arguments) const {
  return std::system(("SWAYSOCK=" + shellQuoted(swaysock) + " swaymsg " + arguments + " >/dev/null 2>&1").c_str());
}
