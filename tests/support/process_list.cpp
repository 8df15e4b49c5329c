/*
 * Finds processes and their processor time through Linux's /proc, and runs shell commands for
 * their output.
 */
#include "tests/support/process_list.h"

#include "tests/support/files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

std::vector<pid_t> processesRunning(const std::vector<std::string>& commandLine) {
  std::string wanted;
  // /proc ends each word of a command line with a NUL, the last one too, so the wanted text must
  // end in one as well.
  for (const std::string& word : commandLine) wanted += word + '\0';
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and the read: it reads empty.
    if (readFile(entry.path().string() + "/cmdline") == wanted) found.push_back(pid_t(std::stoi(name)));
  }
  return found;
}

ProcessTime processTime(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or a ')', so the fields are
  // counted from the last ')'.
  size_t close = text.rfind(')');
  ProcessTime time;
  unsigned long long user = 0, system = 0;
  if (close == std::string::npos ||
      std::sscanf(text.c_str() + close + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &time.state,
                  &user, &system) != 3)
    return ProcessTime{};
  time.ticks = user + system;
  return time;
}

std::string shellQuoted(const std::string& word) {
  std::string out = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped one and
  // opens them again: a'b becomes 'a'\''b'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}
