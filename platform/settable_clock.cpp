// The millisecond clocks and Sleep, over the system's own, with the clock
// that tests and headless renders set: while set, both clocks read it and
// move only by advanceClock and Sleep.
#include "platform/platform.h"
#include "platform/system_clock.h"

namespace {

bool clockSet = false;
uint32_t setMs = 0;
uint64_t setUs = 0;

}  // namespace

uint32_t timeGetTime() { return clockSet ? setMs : systemMilliseconds(); }
uint32_t GetTickCount() { return clockSet ? setMs : systemTickMilliseconds(); }

void setClock(uint32_t ms) {
  clockSet = true;
  setMs = ms;
  setUs = uint64_t(ms) * 1000;
}

void advanceClock(uint32_t ms) {
  setMs += ms;
  setUs += uint64_t(ms) * 1000;
}

uint64_t microsecondClock() { return clockSet ? setUs : systemMicroseconds(); }

void useRealClock() { clockSet = false; }

void Sleep(uint32_t ms) {
  if (clockSet) {
    advanceClock(ms);
    return;
  }
  systemSleep(ms);
}
