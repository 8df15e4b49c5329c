// Option parsing shared by the subcommands of tessaloom-pack. A mistake on the
// command line throws UsageError; the entry point prints it as one line with
// a pointer to the subcommand's --help and exits with code 2.
#pragma once

#include "tools/commands.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Exit codes of every subcommand.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;  // bad input, a file that cannot be read or written
inline constexpr int exitUsage = 2;  // a mistake on the command line

// True when -h or --help stands among the arguments.
bool wantsHelp(const Arguments& args);

// Walks the arguments of one subcommand. Options may be given as
// "--name value" or "--name=value"; everything not starting with '-' is a
// positional argument.
struct OptionReader {
  explicit OptionReader(const Arguments& args) : args(args) {}

  // Moves to the next argument; false at the end.
  bool next();
  bool isOption() const;
  // True when the current argument is this option (with or without "=value").
  bool is(const char* name) const;
  // The option's value: after '=' or the following argument.
  std::string value();
  const std::string& current() const { return args[index]; }
  [[noreturn]] void unknown() const;

  const Arguments& args;
  size_t index = size_t(-1);
};

// Whole-string conversions; what names the value in the error message.
uint32_t parseUnsigned(const std::string& text, const char* what);
// The same, refused outside lowest..highest, with that range in the message.
uint32_t parseUnsigned(const std::string& text, const char* what, uint32_t lowest, uint32_t highest);
double parseNumber(const std::string& text, const char* what);
// "640x480"
void parseSize(const std::string& text, int& width, int& height);

// This process's id, for temporary names of its own.
unsigned processId();
// Makes a written saver executable (Linux: 0755); Windows has nothing to set.
bool makeExecutable(const std::string& path);

// Writes bytes to path through a temporary file of its own in the same
// folder, so that a failed write never leaves a half-written file under the
// final name. mode is the file's permissions; -1 gives 0666 less the umask.
// Throws std::runtime_error naming the file.
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, int mode = -1);
