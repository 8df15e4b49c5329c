#!/bin/sh
# /p HWND: the saver opens a child window that fills the client area of a
# window made by a Win32 test program, draws frames in it, ignores input,
# and ends with exit code 0 when that window is destroyed.
. "$(dirname "$0")/common"
saver=$(make_saver scene)

start host "$window_tool" host hwnd.txt
until_true 120 test -s "$scratch/hwnd.txt" || fail "the host window did not open"
host=$(tr -d '\r\n' <"$scratch/hwnd.txt")

start preview "$saver" /p "$host"
child_fills_host() { [ "$(tool child "$host")" = "Tessaloom 400x300" ]; }
until_true 180 child_fills_host || fail "no 400x300 Tessaloom child in the host window ($(tool child "$host"))"
ok "the preview is a child window of the host, filling its 400x300 client area"

frames() { grep -c "^ScreenSaver::run()" "$scratch/ScreenSaver.log" 2>/dev/null || echo 0; }
some_frames() { [ "$(frames)" -ge 20 ]; }
until_true 180 some_frames || fail "the preview drew $(frames) frames"
screenshot "$shots/preview.png" 420x320+90+90
ok "the preview draws: $(frames) frames so far"

# Input belongs to the window that shows the preview, never ends it.
xdotool mousemove 300 250 click 1 key space
sleep 2
[ ! -s "$scratch/preview.rc" ] || fail "input ended the preview"

touch "$scratch/hwnd.txt.close"
code=$(finished preview 120)
[ "$code" = 0 ] || fail "the preview ended with exit code $code"
[ "$(finished host 60)" = 0 ] || fail "the host program failed"
grep -q "is gone" "$scratch/preview.out" || fail "the preview's output does not say its window went away"
ok "destroying the host window ends the preview with exit code 0"

# What the preview's window really holds, read back inside the saver: Wine
# shows an OpenGL child black on the X display, so the screenshot above
# cannot tell a drawn preview from a black one. The test build of the
# player logs the pixels of every tenth frame (glReadPixels before the
# swap): the preview's frames must be the demo, lit and shaded, at the
# window's size.
"$pack" demo --windows --player "$build/tests/tessaloom-fault.exe" --mode scene --log -o "$scratch/probe.scr" \
  >/dev/null 2>&1 || fail "cannot pack the demo on the test build of the player"
rm -f "$scratch/hwnd.txt" "$scratch/hwnd.txt.close" "$scratch/ScreenSaver.log"
start host "$window_tool" host hwnd.txt
until_true 120 test -s "$scratch/hwnd.txt" || fail "the second host window did not open"
host=$(tr -d '\r\n' <"$scratch/hwnd.txt")
export TESSALOOM_PROBE_PIXELS=1
start probe "$scratch/probe.scr" /p "$host"
unset TESSALOOM_PROBE_PIXELS
# The latest reading: WIDTHxHEIGHT LIT COLOURS.
reading() { grep -o "Frame pixels: .*" "$scratch/ScreenSaver.log" 2>/dev/null | tail -n 1 | tr -d '\r,' | awk '{ print $3, $4, $6 }'; }
drawn_in_preview() {
  set -- $(reading)
  [ $# -eq 3 ] && [ "$1" = 400x300 ] && [ "$2" -ge 60000 ] && [ "$3" -ge 200 ]
}
until_true 180 drawn_in_preview || fail "the preview's frames read back as: $(reading) (size, lit pixels, colours)"
set -- $(reading)
ok "the preview's window holds the demo: $1 pixels, $2 of them lit, $3 colours"
touch "$scratch/hwnd.txt.close"
[ "$(finished probe 120)" = 0 ] || fail "the probed preview did not end with exit code 0"
[ "$(finished host 60)" = 0 ] || fail "the second host program failed"
