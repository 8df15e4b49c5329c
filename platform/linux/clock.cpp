// The system's millisecond clock and sleep on POSIX.
#include "platform/system_clock.h"

#include <ctime>

uint32_t systemMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Unsigned arithmetic wraps every 2^32 ms, as the saver's clock arithmetic
  // expects of a millisecond counter.
  return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

uint32_t systemTickMilliseconds() { return systemMilliseconds(); }

void systemSleep(uint32_t ms) {
  timespec wait{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  // A signal cuts the sleep short; the loop that sleeps looks at the queue
  // next, which is where the signal's WM_CLOSE waits.
  nanosleep(&wait, nullptr);
}
