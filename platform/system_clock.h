// What each backend gives the settable clock (settable_clock.cpp): the
// system's own millisecond counters and sleep. Private to platform/.
#pragma once

#include <cstdint>

// The counter behind timeGetTime, wrapping as an unsigned 32-bit value.
uint32_t systemMilliseconds();
// The counter behind GetTickCount (the same one where the system has one).
uint32_t systemTickMilliseconds();
void systemSleep(uint32_t ms);
// A monotonic microsecond counter that does not wrap.
uint64_t systemMicroseconds();

// Microseconds on the system's counter, or on the settable clock while it is
// set (its milliseconds as microseconds, moved by advanceClock and Sleep):
// what frame pacing reads, so that tests on the settable clock pace too.
uint64_t microsecondClock();
