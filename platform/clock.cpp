// The millisecond clocks and Sleep.
#include "platform/platform.h"

#include <ctime>

namespace {

bool clockSet = false;
uint32_t setMs = 0;

}  // namespace

uint32_t timeGetTime() {
  if (clockSet) return setMs;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Unsigned arithmetic wraps every 2^32 ms, as the saver's clock arithmetic
  // expects of a millisecond counter.
  return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

uint32_t GetTickCount() { return timeGetTime(); }

void setClock(uint32_t ms) {
  clockSet = true;
  setMs = ms;
}

void advanceClock(uint32_t ms) { setMs += ms; }

void useRealClock() { clockSet = false; }

void Sleep(uint32_t ms) {
  if (clockSet) {
    setMs += ms;
    return;
  }
  timespec wait{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  // A signal cuts the sleep short; the loop that sleeps looks at the queue
  // next, which is where the signal's WM_CLOSE waits.
  nanosleep(&wait, nullptr);
}
