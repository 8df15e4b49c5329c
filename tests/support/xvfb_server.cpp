// Xvfb for the windowed tests.
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// True when a client can connect to the display and the server answers.
bool answers(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return false;
  XSync(connection, False);
  XCloseDisplay(connection);
  return true;
}

}  // namespace

XvfbServer::XvfbServer(const std::string& screen) {
  // Two servers started at the same moment by test programs running side by
  // side can both settle on one display number, and the loser takes the
  // winner's socket with it. A server that does not answer its own number is
  // stopped and started afresh.
  for (int attempt = 0; attempt < 5 && display.empty(); ++attempt) {
    int ready[2];
    if (pipe(ready) != 0) return;
    server = fork();
    if (server == 0) {
      close(ready[0]);
      std::string fd = std::to_string(ready[1]);
      // -noreset: by default the server resets whenever its last client
      // leaves, and a client that connects meanwhile has its connection
      // reset; the check below is such a last client, and so is every player.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    readyPipe = ready[0];
    // The number arrives once the server accepts connections; Xvfb dies of
    // SIGPIPE if the pipe closes before it has written the newline, so the
    // pipe stays open until the end.
    std::string number;
    char c = 0;
    while (server > 0 && read(readyPipe, &c, 1) == 1 && c != '\n') number += c;
    if (!number.empty() && answers(":" + number)) {
      display = ":" + number;
      return;
    }
    stop();
    usleep(100000 * (attempt + 1));
  }
}

void XvfbServer::stop() {
  if (server > 0) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }
  server = -1;
  if (readyPipe >= 0) close(readyPipe);
  readyPipe = -1;
}

XvfbServer::~XvfbServer() { stop(); }
