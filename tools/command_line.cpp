/*
 * Turns a subcommand's arguments into checked values and puts its output files in place.
 * OptionReader is a cursor over the arguments: next() must have returned true before the current
 * one is examined, and value() may move the cursor on by one. The text it yields goes to the parse
 * functions, which accept a whole string or throw UsageError. File output goes to a temporary file
 * that is renamed over the target only once it is completely written and closed.
 */
#include "tools/command_line.h"

#include "platform/console.h"
#include "platform/platform.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#ifdef _WIN32
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

bool wantsHelp(const Arguments& args) {
  for (const std::string& arg : args)
    if (arg == "-h" || arg == "--help") return true;
  return false;
}

bool OptionReader::next() {
  // index starts at size_t(-1), so the first step wraps round to 0.
  ++index;
  return index < args.size();
}

bool OptionReader::isOption() const {
  const std::string& arg = args[index];
  // A lone "-" counts as a positional argument.
  return arg.size() > 1 && arg[0] == '-';
}

bool OptionReader::is(const char* name) const {
  const std::string& arg = args[index];
  size_t length = std::strlen(name);
  // The character after the name decides: "--size" matches "--size=640x480" but not "--sizes".
  return arg.compare(0, length, name) == 0 && (arg.size() == length || arg[length] == '=');
}

std::string OptionReader::value() {
  const std::string& arg = args[index];
  size_t equals = arg.find('=');
  // Only the first '=' splits, so "--name=a=b" gives "a=b" and "--name=" an empty value.
  if (arg.rfind("--", 0) == 0 && equals != std::string::npos) return arg.substr(equals + 1);
  std::string name = arg;
  // Stepping on consumes the value, so call value() once per option. The next argument is taken
  // even if it starts with '-', which lets negative numbers through.
  if (!next()) throw UsageError("option " + name + " needs a value");
  return args[index];
}

void OptionReader::unknown() const {
  const std::string& arg = args[index];
  if (arg.size() > 1 && arg[0] == '-') throw UsageError("unknown option " + arg);
  throw UsageError("unexpected argument '" + arg + "'");
}

uint32_t parseUnsigned(const std::string& text, const char* what) { return parseUnsigned(text, what, 0, UINT32_MAX); }

uint32_t parseUnsigned(const std::string& text, const char* what, uint32_t lowest, uint32_t highest) {
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  // strtoull accepts a minus sign and wraps the result, and reads empty text as 0, so both are
  // refused here. The wide type lets 4294967296 fail the range check instead of becoming 0.
  if (text.empty() || text[0] == '-' || *end != 0 || errno == ERANGE || value < lowest || value > highest)
    throw UsageError(std::string(what) + " must be a whole number from " + std::to_string(lowest) + " to " +
                     std::to_string(highest) + ", not '" + text + "'");
  return uint32_t(value);
}

double parseNumber(const std::string& text, const char* what) {
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // strtod also reads "inf" and "nan", which isfinite turns away.
  if (text.empty() || *end != 0 || errno == ERANGE || !std::isfinite(value))
    throw UsageError(std::string(what) + " must be a number, not '" + text + "'");
  return value;
}

void parseSize(const std::string& text, int& width, int& height) {
  size_t x = text.find('x');
  if (x == std::string::npos) throw UsageError("size must be WIDTHxHEIGHT, not '" + text + "'");
  uint32_t w = parseUnsigned(text.substr(0, x), "width");
  // With "1x2x3" the height text is "2x3", which parseUnsigned refuses.
  uint32_t h = parseUnsigned(text.substr(x + 1), "height");
  if (w < 1 || h < 1 || w > 8192 || h > 8192)
    throw UsageError("size must be from 1x1 to 8192x8192, not '" + text + "'");
  width = int(w);
  height = int(h);
}

unsigned processId() {
#ifdef _WIN32
  return unsigned(_getpid());
#else
  return unsigned(::getpid());
#endif
}

bool makeExecutable(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return true;
#else
  return ::chmod(path.c_str(), 0755) == 0;
#endif
}

void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, int mode) {
#ifdef _WIN32
  // A name of its own per writer: two runs writing the same file at once
  // must not write into each other's temporary file. Windows keeps no
  // permissions bits to set.
  (void)mode;
  static unsigned counter = 0;
  std::string temporary = path + ".partial-" + std::to_string(processId()) + "-" +
                          std::to_string(++counter);
  FILE* file = openFile(temporary, "wb");
  if (!file) throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that the file is closed even after a short write; buffered bytes may
  // fail only here.
  written = (std::fclose(file) == 0) && written;
#else
  std::string temporary = path + ".partial-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
  if (mode < 0) {
    // The umask can be read only by setting it, so it is put back at once. With 022 the mode
    // becomes 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = int(0666 & ~mask);
  }
  bool written = ::fchmod(fd, mode_t(mode)) == 0;
  for (size_t at = 0; written && at < bytes.size();) {
    // write may take only part of the bytes, so the loop goes on from where it stopped.
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) at += size_t(n);
  }
  written = (::close(fd) == 0) && written;
#endif
  // Windows' rename refuses an existing target; the filesystem library's
  // replaces it on both systems.
  std::error_code renamed;
  // Saved before the calls below can overwrite errno.
  int error = errno;
  if (written) std::filesystem::rename(pathOf(temporary), pathOf(path), renamed);
  if (!written || renamed) {
    std::string reason = written ? renamed.message() : std::strerror(error);
    std::error_code ignored;
    std::filesystem::remove(pathOf(temporary), ignored);
    throw std::runtime_error(path + ": cannot write: " + reason);
  }
}
