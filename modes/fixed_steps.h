// Motion that the saver moved by one step a frame, when its loop woke on the
// 64 Hz tick of the system it was written for, moves in fixed steps at that
// rate of real time instead, whatever the display's refresh, and frames show
// it between the last two steps: the same motion at 30, 60, 144 or 240
// frames a second. The dynamics mode's world and the logo mode's drift step
// so.
#pragma once

#include <cstdint>

inline constexpr uint32_t motionStepsPerSecond = 64;

// How many steps the state ms milliseconds after step 0 began needs: frames
// at ms show the motion between the states after the last two of them,
// motionBlendAt(ms) of the way.
inline uint32_t motionStepsAt(uint32_t ms) { return uint32_t(uint64_t(ms) * motionStepsPerSecond / 1000) + 1; }
inline double motionBlendAt(uint32_t ms) { return double(uint64_t(ms) * motionStepsPerSecond % 1000) / 1000.0; }
// The first millisecond at which step `step` (counting from 0) is taken.
inline uint32_t motionStepStart(uint32_t step) {
  return uint32_t((uint64_t(step) * 1000 + motionStepsPerSecond - 1) / motionStepsPerSecond);
}
