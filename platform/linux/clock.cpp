// The system's millisecond clock and sleep on POSIX.
#include "platform/system_clock.h"
#include "platform/linux/window_table.h"

#include <ctime>

uint32_t systemMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Unsigned arithmetic wraps every 2^32 ms, as the saver's clock arithmetic
  // expects of a millisecond counter.
  return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

uint32_t systemTickMilliseconds() { return systemMilliseconds(); }

uint64_t systemMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

void systemSleep(uint32_t ms) {
  // The loop's naps end when a paced frame is due, or frames would fall on a
  // grid of its nap instead of the display's refresh.
  uint64_t us = untilPacedFrame(uint64_t(ms) * 1000);
  timespec wait{time_t(us / 1000000), long(us % 1000000) * 1000L};
  // A signal cuts the sleep short; the loop that sleeps looks at the queue
  // next, which is where the signal's WM_CLOSE waits.
  nanosleep(&wait, nullptr);
}
