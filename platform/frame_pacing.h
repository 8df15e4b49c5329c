// When the next frame of a window may start, so that frames come at most once
// per refresh of the display they show on and evenly spaced. Plain
// arithmetic over a microsecond clock, shared by both backends; they feed it
// the display's refresh and the times their swaps took.
#pragma once

#include <cstdint>

struct FramePacing {
  uint64_t periodUs = 16667;  // one refresh of the display
  uint64_t dueUs = 0;  // the next frame may start from here
  bool swapWaits = false;  // the last swap took a quarter of a refresh or more
};

// One refresh at refreshHz; a display that reports no rate (0) or one past
// reason is taken for 60 Hz.
uint64_t refreshPeriodUs(uint32_t refreshHz);

// Whether a frame may start at nowUs. A clock that has gone back by more than
// two refreshes (a test's settable clock set again) finds one due at once.
bool frameDue(const FramePacing& pacing, uint64_t nowUs);
// Microseconds from nowUs until the next frame is due; 0 when it is due.
uint64_t untilFrameDue(const FramePacing& pacing, uint64_t nowUs);

// A frame starts at nowUs: the next one is due one refresh after this one
// was, keeping the cadence when the loop woke late (a busy machine: the
// next frame then comes sooner, and the rate holds); one refresh from now
// when it is two refreshes late or more (frames that take longer than that,
// or none asked for a while), never a burst of catching up.
void frameStarted(FramePacing& pacing, uint64_t nowUs);

// The frame's swap ran from swapStartUs to swapEndUs: one of a quarter of a
// refresh or more waited for the display (or was slow), which the log tells.
// It does not move the next frame sooner: a slow swap that never waits for a
// vertical blank (a software renderer's copy under load) would otherwise let
// frames come faster than the refresh. Where the swap does wait, frames that
// come due a little before each blank are simply held by it until then.
void framePresented(FramePacing& pacing, uint64_t swapStartUs, uint64_t swapEndUs);
