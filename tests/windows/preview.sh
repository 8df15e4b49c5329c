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
