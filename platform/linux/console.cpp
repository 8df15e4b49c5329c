// Console programs here: arguments and output are bytes already, and there is
// no console window of a program's own.
#include "platform/console.h"

#include <cstdio>

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepareConsole() {}

bool consoleOfItsOwn() { return false; }

void hideConsole() {}

void tellUser(const std::string& title, const std::string& text, bool) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

bool askUser(const std::string&, const std::string&) { return false; }

bool windowsSystem() { return false; }
