// Progress within a long stage of pack, on standard error. On a terminal
// one line is rewritten in place as the stage goes; elsewhere (a log file,
// a test) a line is written only every so often once the stage has run that
// long, so that the output of a short pack stays as it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

struct StageProgress {
  std::string stage;  // "reading", "compressing", ...
  bool quiet = false;
  FILE* out = stderr;
  bool terminal = false;  // set from out by startStage
  double firstAfter = 10;  // seconds before the first line when not on a terminal
  double every = 10;  // seconds between lines when not on a terminal
  double terminalAfter = 0.5;  // seconds before the terminal's line: a quick stage does not flash
  double terminalEvery = 0.2;  // seconds between rewrites of the terminal's line
  std::chrono::steady_clock::time_point started, lastShown;
  bool shown = false;  // a line is on the terminal, to be cleared
  // Told the stage's share done (0 to 1) at every step and 1 at its end,
  // quiet or not and however short: for a progress bar (see importer.h).
  std::function<void(double share)> observe;
};

StageProgress startStage(const std::string& stage, bool quiet);
// done of total, in the unit named ("faces", "MiB"); total 0 shows done alone.
void showProgress(StageProgress& progress, uint64_t done, uint64_t total, const char* unit = nullptr);
// Clears the terminal's progress line; the stage is done.
void endStage(StageProgress& progress);
