// Xorg with the dummy driver, through the script the shell tests share.
#include "tests/support/xorg_server.h"

#include <cstdio>
#include <cstdlib>

namespace {

const std::string script = std::string(TESSALOOM_SOURCE_DIR) + "/tests/support/xorg-dummy";

std::string outputArgument(const XorgOutput& output) {
  // For example, 1920x1080 at the origin with one extra mode gives "1920x1080@0,0+1280x720".
  std::string argument = output.mode + "@" + std::to_string(output.x) + "," + std::to_string(output.y);
  for (const std::string& mode : output.extraModes) argument += "+" + mode;
  return argument;
}

}  // namespace

XorgServer::XorgServer(std::vector<XorgOutput> outputs) {
  std::string command = script + " start";
  // The single quotes make each output one shell word; a mode must therefore contain no single
  // quote itself.
  for (const XorgOutput& output : outputs) command += " '" + outputArgument(output) + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return;
  char line[128] = {};
  bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  char number[64] = {};
  int pid = -1;
  // Expects one line such as ":5 1234". The width 63 leaves room for the terminating NUL, and
  // unless both fields parse, display stays empty and server -1.
  if (read && std::sscanf(line, "%63s %d", number, &pid) == 2 && number[0] == ':') {
    display = number;
    server = pid;
  }
}

XorgServer::~XorgServer() { stop(); }

void XorgServer::stop() {
  if (server > 0) {
    std::string command = script + " stop " + std::to_string(server);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "xorg-dummy stop %d failed\n", int(server));
  }
  // Clearing the pid keeps the destructor from running the script again after an explicit stop().
  server = -1;
  display.clear();
}
