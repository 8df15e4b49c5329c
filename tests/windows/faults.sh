#!/bin/sh
# How runs end when something goes wrong, with the test build of the player
# that puts faults in on purpose (tests/fault_player.cpp):
#  - an error thrown from a frame ends the saver in order (window closed,
#    display reset, log ended) before the message box that reports it, and
#    the exit code says so;
#  - a preview whose window is destroyed while its package still loads logs
#    that and exits with 0, without a message box.
. "$(dirname "$0")/common"
fault_player=$build/tests/tessaloom-fault.exe
[ -f "$fault_player" ] || fail "$fault_player is not built"
"$pack" demo --windows --player "$fault_player" --mode scene --log -o "$scratch/faulty.scr" >/dev/null 2>&1 ||
  fail "cannot pack the demo on the fault player"

# --- an error from inside the run loop
export TESSALOOM_FAULT=run
start run "$scratch/faulty.scr" /s
unset TESSALOOM_FAULT
until_true 180 control_centre Tessaloom 1 || fail "no message box after the fault; output ends: $(tail -n 3 "$scratch/run.out")"
# While the box is up: the saver is already over.
grep -q "Ending after an error: fault injected in frame 3" "$scratch/ScreenSaver.log" || fail "the log does not name the error"
# end() closes the window that is still open: its lines come after end's own.
after_end=$(sed -n '/^ScreenSaver::end()/,$p' "$scratch/ScreenSaver.log")
for line in "ScreenSaver::windowHandler(WM_CLOSE)" "Resetting display" "OpenGL context destroyed"; do
  case $after_end in
    *"$line"*) ;;
    *) fail "the log lacks \"$line\" after ScreenSaver::end() before the message box" ;;
  esac
done
wine "$window_tool" exists Tessaloom Tessaloom && fail "the saver window is still open under the message box"
xdotool mousemove $(control_centre Tessaloom 1) key Return
code=$(finished run 120)
[ "$code" = 4 ] || fail "the faulty saver ended with exit code $code, not 4"
ok "an error in a frame: window closed, display reset and log ended before the message box; exit code 4"

# --- a preview whose window goes away while the package loads
start host "$window_tool" host hwnd.txt
until_true 120 test -s "$scratch/hwnd.txt" || fail "the host window did not open"
host=$(tr -d '\r\n' <"$scratch/hwnd.txt")
export TESSALOOM_FAULT_HOLD=hold.go
start held "$scratch/faulty.scr" /p "$host"
unset TESSALOOM_FAULT_HOLD
until_true 180 grep -q "Loading held" "$scratch/held.out" || fail "the preview did not start loading"
touch "$scratch/hwnd.txt.close"
[ "$(finished host 60)" = 0 ] || fail "the host program failed"
touch "$scratch/hold.go"
code=$(finished held 120)
[ "$code" = 0 ] || fail "the preview whose window went away ended with exit code $code"
grep -q "Preview parent window $host is gone" "$scratch/held.out" || fail "the preview's output does not say its window went away"
ok "a preview whose window is destroyed during loading exits with 0 and no message box"
