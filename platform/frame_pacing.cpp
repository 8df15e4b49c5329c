/*
 * frameStarted alone moves the due time that frameDue and untilFrameDue read; framePresented only
 * records a slow swap.
 */
#include "platform/frame_pacing.h"

uint64_t refreshPeriodUs(uint32_t refreshHz) {
  if (refreshHz < 20 || refreshHz > 1000) refreshHz = 60;
  // Half the divisor rounds to nearest: 60 Hz gives 1000030 / 60 = 16667, not 16666.
  return (1000000 + refreshHz / 2) / refreshHz;
}

bool frameDue(const FramePacing& pacing, uint64_t nowUs) {
  // Testing nowUs first keeps the unsigned subtraction from wrapping.
  return nowUs >= pacing.dueUs || pacing.dueUs - nowUs > 2 * pacing.periodUs;
}

uint64_t untilFrameDue(const FramePacing& pacing, uint64_t nowUs) {
  return frameDue(pacing, nowUs) ? 0 : pacing.dueUs - nowUs;
}

void frameStarted(FramePacing& pacing, uint64_t nowUs) {
  bool onTime = nowUs >= pacing.dueUs && nowUs - pacing.dueUs < 2 * pacing.periodUs;
  pacing.dueUs = (onTime ? pacing.dueUs : nowUs) + pacing.periodUs;
}

void framePresented(FramePacing& pacing, uint64_t swapStartUs, uint64_t swapEndUs) {
  // A clock set back mid-swap counts as no wait.
  pacing.swapWaits = swapEndUs >= swapStartUs && swapEndUs - swapStartUs >= pacing.periodUs / 4;
}
