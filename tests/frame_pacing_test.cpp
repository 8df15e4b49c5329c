#include "platform/frame_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A loop over a simulated clock: it sleeps until a frame is due, spends
// costInRefreshes drawing, then swaps. With vsync the swap returns at the
// display's next refresh (refreshes at whole multiples of the period), else
// after swapInRefreshes (a software renderer's copy).
// Returns the times the frames started.
std::vector<uint64_t> frameStarts(uint32_t refreshHz, double costInRefreshes, bool vsync, double swapInRefreshes,
                                  int frames) {
  FramePacing pacing;
  pacing.periodUs = refreshPeriodUs(refreshHz);
  uint64_t period = pacing.periodUs;
  uint64_t cost = uint64_t(costInRefreshes * double(period));
  uint64_t now = 1000000;
  std::vector<uint64_t> starts;
  while (int(starts.size()) < frames) {
    if (!frameDue(pacing, now)) {
      now += untilFrameDue(pacing, now);
      continue;
    }
    starts.push_back(now);
    frameStarted(pacing, now);
    now += cost;
    uint64_t swapStart = now;
    if (vsync)
      now = (now / period + 1) * period;
    else
      now += uint64_t(swapInRefreshes * double(period));
    framePresented(pacing, swapStart, now);
  }
  return starts;
}

std::vector<uint64_t> intervals(const std::vector<uint64_t>& starts) {
  std::vector<uint64_t> gaps;
  for (size_t i = 1; i < starts.size(); ++i) gaps.push_back(starts[i] - starts[i - 1]);
  return gaps;
}

TEST(FramePacing, FramesComeOncePerRefreshEvenlyOrAsFastAsTheyCanBeDrawn) {
  struct Case {
    double cost;  // in refreshes
    bool vsync;
    double interval;  // expected, in refreshes
    double swap = 0;  // without vsync
  };
  for (uint32_t hz : {60u, 75u, 120u, 144u, 240u}) {
    for (Case c : {Case{0.05, false, 1}, Case{0.7, false, 1}, Case{1.5, false, 1.5}, Case{3.2, false, 3.2},
                   Case{0.1, false, 1, 0.5},
                   Case{0.05, true, 1}, Case{0.7, true, 1}, Case{1.5, true, 2}}) {
      uint64_t period = refreshPeriodUs(hz);
      std::vector<uint64_t> gaps = intervals(frameStarts(hz, c.cost, c.vsync, c.swap, 40));
      // The first frames find the display's phase; from then on every gap is
      // the same.
      gaps.erase(gaps.begin(), gaps.begin() + 2);
      uint64_t expected = uint64_t((c.interval + (c.interval > 1 ? c.swap : 0)) * double(period));
      for (uint64_t gap : gaps)
        ASSERT_NEAR(double(gap), double(expected), 2.0)
            << hz << " Hz, frames of " << c.cost << " refreshes" << (c.vsync ? " with vsync" : "");
    }
  }
}

TEST(FramePacing, RatesTheDisplayCannotHaveAreSixtyHertz) {
  EXPECT_EQ(refreshPeriodUs(60), 16667u);
  EXPECT_EQ(refreshPeriodUs(144), 6944u);
  for (uint32_t hz : {0u, 1u, 19u, 5000u}) EXPECT_EQ(refreshPeriodUs(hz), 16667u) << hz;
}

TEST(FramePacing, ALateLoopKeepsTheCadenceAndALongGapStartsAfresh) {
  FramePacing pacing;
  pacing.periodUs = 10000;
  frameStarted(pacing, 50000);
  EXPECT_EQ(pacing.dueUs, 60000u);
  // Woken 3 ms late, then 13 ms: the next is still due on the beat.
  frameStarted(pacing, 63000);
  EXPECT_EQ(pacing.dueUs, 70000u);
  frameStarted(pacing, 83000);
  EXPECT_EQ(pacing.dueUs, 80000u);
  EXPECT_TRUE(frameDue(pacing, 83100));
  // Two refreshes late: afresh from now.
  frameStarted(pacing, 100000);
  EXPECT_EQ(pacing.dueUs, 110000u);
  // Nothing asked for a second: one refresh from now, no burst of catching up.
  frameStarted(pacing, 1070500);
  EXPECT_EQ(pacing.dueUs, 1080500u);
  EXPECT_FALSE(frameDue(pacing, 1079000));
  EXPECT_EQ(untilFrameDue(pacing, 1079000), 1500u);
  // A clock set back (a test's) is not waited for.
  EXPECT_TRUE(frameDue(pacing, 5000));
}

}  // namespace
