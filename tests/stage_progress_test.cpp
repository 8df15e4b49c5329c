// Progress within pack's stages: silent for a short stage off a terminal,
// so logs and tests keep their lines; lines once a stage runs long; one
// line rewritten in place, then cleared, on a terminal.
#include "tools/pack/stage_progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string shown(StageProgress& progress, void (*steps)(StageProgress&)) {
  FILE* file = std::tmpfile();
  progress.out = file;
  steps(progress);
  std::string text(size_t(std::ftell(file)), '\0');
  std::rewind(file);
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

void halfThenAll(StageProgress& progress) {
  showProgress(progress, 50, 100, "faces");
  showProgress(progress, 100, 100, "faces");
  endStage(progress);
}

TEST(StageProgress, ShownOnlyWhenLongOrOnATerminal) {
  StageProgress brief = startStage("building geometry", false);
  brief.terminal = false;
  EXPECT_EQ(shown(brief, halfThenAll), "") << "a short stage adds no lines";

  StageProgress quiet = startStage("reading", true);
  quiet.terminal = true;
  quiet.terminalAfter = 0;
  EXPECT_EQ(shown(quiet, halfThenAll), "");

  StageProgress slow = startStage("building geometry", false);
  slow.terminal = false;
  slow.firstAfter = slow.every = 0;
  EXPECT_EQ(shown(slow, halfThenAll),
            "building geometry: 50% (50 of 100 faces)\nbuilding geometry: 100% (100 of 100 faces)\n");

  StageProgress terminal = startStage("compressing", false);
  terminal.terminal = true;
  terminal.terminalAfter = 0;
  terminal.terminalEvery = 1e9;
  EXPECT_EQ(shown(terminal, halfThenAll), "\rcompressing: 50% (50 of 100 faces)\033[K\r\033[K")
      << "rewritten no more often than asked, cleared at the end";
}

}  // namespace
