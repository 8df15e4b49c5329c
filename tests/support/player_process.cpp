// Child processes of the real player for the end-to-end tests.
#include "tests/support/player_process.h"

#include "tools/pack/package_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

std::string playerPath() { return std::string(TESSALOOM_BINARY_DIR) + "/bin/tessaloom"; }

std::string writeSaverTo(const std::string& folder, const std::string& name, const std::vector<uint8_t>& package) {
  std::string path = folder + "/" + name;
  writeSaver(playerPath(), package, path);
  return path;
}

PlayerProcess::PlayerProcess(const std::string& program, const std::vector<std::string>& args,
                             const std::string& folder, const std::map<std::string, std::string>& env) {
  outPath = folder + "/stdout.txt";
  errPath = folder + "/stderr.txt";
  // Everything the child needs is prepared before fork.
  // The tests read the log from standard output, which is no terminal here.
  std::map<std::string, std::string> changes = env;
  changes.emplace("TESSALOOM_LOG_STDOUT", "1");
  // The player would run at SCHED_IDLE and starve whenever something else on
  // the machine keeps both cores busy; the tests check what it does, not how
  // it yields, so it keeps the test's priority.
  std::string preload = std::string(TESSALOOM_BINARY_DIR) + "/tests/libkeep_priority.so";
  bool realPriority = changes.count("TESSALOOM_TEST_PRIORITY") && changes["TESSALOOM_TEST_PRIORITY"] == "real";
  changes.erase("TESSALOOM_TEST_PRIORITY");
  if (!realPriority)
    changes["LD_PRELOAD"] = changes.count("LD_PRELOAD") ? preload + ":" + changes["LD_PRELOAD"] : preload;
  // AddressSanitizer wants its runtime first among the loaded libraries.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  changes["ASAN_OPTIONS"] = std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0";
  // SDL asks for the session bus as it starts. With no address, libdbus forks
  // to autolaunch one, and under AddressSanitizer that child can deadlock on
  // an allocator lock that the loading thread held at the fork. An address
  // where nothing listens is refused at once, as on a machine with no bus.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    changes.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder + "/no-session-bus");
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    std::string key = text.substr(0, text.find('='));
    if (!changes.count(key)) environment.push_back(text);
  }
  for (const auto& [key, value] : changes)
    if (!value.empty()) environment.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);

  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0) throw std::runtime_error("cannot create the output files in " + folder);
  pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out);
  close(err);
  if (pid < 0) throw std::runtime_error("fork failed");
}

PlayerProcess::~PlayerProcess() {
  if (running()) {
    kill(pid, SIGKILL);
    waitExit(5000);
  }
}

bool PlayerProcess::running() {
  if (exitCode != -1000) return false;
  int status = 0;
  pid_t done = waitpid(pid, &status, WNOHANG);
  if (done != pid) return true;
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return false;
}

bool PlayerProcess::waitExit(uint32_t timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (running()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int PlayerProcess::countLines(const std::string& line) const {
  std::string text = out();
  std::string wanted = line + "\r\n";
  int count = 0;
  for (size_t at = 0; (at = text.find(wanted, at)) != std::string::npos; at += wanted.size())
    if (at == 0 || text[at - 1] == '\n') ++count;
  return count;
}

bool PlayerProcess::waitForLines(const std::string& line, int count, uint32_t timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (countLines(line) < count) {
    if (std::chrono::steady_clock::now() > until || !running()) return countLines(line) >= count;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void PlayerProcess::signal(int number) { kill(pid, number); }

std::string PlayerProcess::out() const { return readFile(outPath); }
std::string PlayerProcess::err() const { return readFile(errPath); }
