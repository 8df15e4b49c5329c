// Finding the processes a daemon started, by their command line, and
// waiting for a condition without a fixed sleep.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The processes whose command line is exactly these words.
std::vector<pid_t> processesRunning(const std::vector<std::string>& commandLine);

// A process's state letter and the processor time it has used (user and
// system), in clock ticks; state 0 when it is gone.
struct ProcessTime {
  char state = 0;
  unsigned long long ticks = 0;
};
ProcessTime processTime(pid_t pid);

// A word for /bin/sh, in single quotes.
std::string shellQuoted(const std::string& word);

// What a shell command prints on standard output (empty when it cannot run).
std::string commandOutput(const std::string& command);

// Polls ready() every 100 ms until it holds or timeoutMs have passed.
template <typename Ready>
bool waitFor(Ready ready, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ready();
}
