// The run's plain-text trace: one line per event, indented with tabs by
// nesting depth, ended by CR LF, in a file between open and close (flushed
// after every line), and on standard output when that is a terminal or
// TESSALOOM_LOG_STDOUT=1 asks for it. A daemon's standard output is a file
// that lives long (~/.xsession-errors, the journal), and a line per frame
// would fill it.
#pragma once

#include <cstdint>
#include <string>

struct Log {
  // Formats one line with printf's rules (the format is checked at compile
  // time: pass outside text as an argument of "%s", never as the format). A
  // line longer than 1,023 bytes is cut there.
  static void message(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Opens one more indentation level.
  static void pushIndent();
  // Closes the innermost level; with none open, logs
  // "Log::popIndent() - Error no indent level to pop" and changes nothing.
  static void popIndent();
  // Creates (or truncates) the file in binary mode. A file that is still open
  // is closed first, so a second open never leaks the earlier stream. A file
  // that cannot be created leaves the lines on standard output alone, and
  // open returns false. fileName is UTF-8.
  static bool open(const std::string& fileName);
  static void close();

  // The current depth (the top of the indentation stack, 0 when empty).
  static uint32_t depth();
};
