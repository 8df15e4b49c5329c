// Xvfb for the windowed tests.
#include "tests/support/xvfb_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::XvfbServer(const std::string& screen) {
  int ready[2];
  if (pipe(ready) != 0) return;
  server = fork();
  if (server == 0) {
    close(ready[0]);
    std::string fd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           static_cast<char*>(nullptr));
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
  if (!number.empty()) display = ":" + number;
}

XvfbServer::~XvfbServer() {
  if (server > 0) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }
  if (readyPipe >= 0) close(readyPipe);
}
