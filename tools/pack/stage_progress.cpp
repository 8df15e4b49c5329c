/*
 * Times and prints a stage's progress: startStage sets the clock and the kind of output,
 * showProgress drops calls that come too soon after the last line, and endStage wipes the
 * terminal's line. The caller's StageProgress carries all state between them.
 */
#include "tools/pack/stage_progress.h"

#include <unistd.h>

StageProgress startStage(const std::string& stage, bool quiet) {
  StageProgress progress;
  progress.stage = stage;
  progress.quiet = quiet;
  progress.terminal = isatty(fileno(progress.out));
  progress.started = progress.lastShown = std::chrono::steady_clock::now();
  return progress;
}

void showProgress(StageProgress& progress, uint64_t done, uint64_t total, const char* unit) {
  // Comes before the quiet and time checks, so the observer misses no step; a total of 0 has no
  // share to tell.
  if (progress.observe && total > 0) progress.observe(double(done) / double(total));
  if (progress.quiet) return;
  auto now = std::chrono::steady_clock::now();
  auto seconds = [](auto span) { return std::chrono::duration<double>(span).count(); };
  if (progress.terminal) {
    if (seconds(now - progress.started) < progress.terminalAfter ||
        (progress.shown && seconds(now - progress.lastShown) < progress.terminalEvery))
      return;
  } else if (seconds(now - progress.started) < progress.firstAfter ||
             (progress.shown && seconds(now - progress.lastShown) < progress.every)) {
    return;
  }
  std::string text = progress.stage + ": ";
  // Rounds down: 199 of 200 with unit "faces" reads "99% (199 of 200 faces)".
  if (total > 0) text += std::to_string(done * 100 / total) + "%";
  if (unit) text += (total > 0 ? " (" : "") + std::to_string(done) + (total > 0 ? " of " + std::to_string(total) : "") +
                    " " + unit + (total > 0 ? ")" : "");
  // The new text may be shorter than the old, so the line's remainder is erased after it.
  if (progress.terminal) std::fprintf(progress.out, "\r%s\033[K", text.c_str());
  else std::fprintf(progress.out, "%s\n", text.c_str());
  std::fflush(progress.out);
  progress.shown = true;
  progress.lastShown = now;
}

void endStage(StageProgress& progress) {
  if (progress.observe) progress.observe(1);
  // A stage too quick to have shown a line leaves the terminal untouched.
  if (progress.terminal && progress.shown) std::fprintf(progress.out, "\r\033[K");
  progress.shown = false;
}
