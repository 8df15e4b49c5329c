// The real player run as a child process: a saver built from the player
// binary and a package, started with chosen switches, environment and working
// folder, its standard output and error kept in files.
#pragma once

#include "tests/support/files.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The tessaloom executable of this build.
std::string playerPath();

// Writes the player followed by package to folder/name and returns its path.
std::string writeSaverTo(const std::string& folder, const std::string& name, const std::vector<uint8_t>& package);

struct PlayerProcess {
  // Starts program with args in folder; env entries are added to (or, with
  // an empty value, removed from) the test's own environment. The player
  // keeps the test's priority unless env holds TESSALOOM_TEST_PRIORITY=real
  // (which is not passed on).
  PlayerProcess(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                const std::map<std::string, std::string>& env);
  ~PlayerProcess();  // kills the child if it still runs
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  // Waits up to timeoutMs for the exit; true when it exited (code in
  // exitCode, -signal when a signal ended it).
  bool waitExit(uint32_t timeoutMs);
  bool running();
  // Waits up to timeoutMs until standard output holds count lines equal to
  // line (without the CR LF).
  bool waitForLines(const std::string& line, int count, uint32_t timeoutMs);
  int countLines(const std::string& line) const;
  void signal(int number);

  std::string out() const;  // standard output so far
  std::string err() const;

  pid_t pid = -1;
  int exitCode = -1000;
  std::string outPath;
  std::string errPath;
};
