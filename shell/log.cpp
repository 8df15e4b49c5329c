#include "shell/log.h"

#include "platform/platform.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

FILE* file = nullptr;
std::vector<uint32_t> indentStack;

// Decided at each line, so that a test can ask for the copy in-process.
bool echoesToStandardOutput() {
  const char* asked = std::getenv("TESSALOOM_LOG_STDOUT");
  if (asked && std::strcmp(asked, "1") == 0) return true;
  return isatty(fileno(stdout)) != 0;
}

}  // namespace

void Log::message(const char* format, ...) {
  // vsnprintf never writes past the buffer: a longer line is cut at 1,023
  // bytes rather than overrunning it.
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);

  bool echo = echoesToStandardOutput();
  for (uint32_t tab = 0; tab < depth(); ++tab) {
    if (file) std::fputc('\t', file);
    if (echo) std::fputc('\t', stdout);
  }
  if (file) {
    std::fprintf(file, "%s\r\n", text);
    std::fflush(file);
  }
  if (!echo) return;
  std::fprintf(stdout, "%s\r\n", text);
  // Whoever reads our standard output (a terminal, a test) sees each line as
  // it happens, also when the process is ended from outside.
  std::fflush(stdout);
}


void Log::pushIndent() { indentStack.push_back(indentStack.empty() ? 1 : indentStack.back() + 1); }

void Log::popIndent() {
  if (indentStack.empty()) {
    message("Log::popIndent() - Error no indent level to pop");
    return;
  }
  indentStack.pop_back();
}

bool Log::open(const std::string& fileName) {
  close();
  file = openFile(fileName, "wb");
  return file != nullptr;
}

void Log::close() {
  if (!file) return;
  std::fclose(file);
  file = nullptr;
}

uint32_t Log::depth() { return indentStack.empty() ? 0 : indentStack.back(); }
