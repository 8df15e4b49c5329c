// The floor of the player's start: a bare SDL program that opens a 1280 x 720
// OpenGL window, clears it and swaps one frame, at the player's idle
// priority. It prints "frame" at the point where the player writes its first
// "ScreenSaver::run()" line (the frame's work is queued, the swap comes
// next), so bench/first_frame.py times both programs alike.
#include "floor_window.h"

#include <sched.h>

int main() {
  sched_param idle{};
  sched_setscheduler(0, SCHED_IDLE, &idle);
  FloorWindow floor;
  if (!openFloorWindow("bare_context", floor)) return 1;
  showClearedFrame(floor);
  return 0;
}
