#!/bin/sh
# Frames paced to the display under Wine: the logo demo names how its frames
# are paced in the log, and draws 60 a second on Xvfb's 60 Hz mode (the
# system's timer alone gives about 64 when a frame is quick, 32 when not).
# Measured in a /p preview of 400 x 300, whose frames stay cheap on a busy
# machine; its timer is paced as the full-screen one is. Then /s: the
# request to power the displays off (SC_MONITORPOWER 2) stops its frames,
# the request to power them on (-1) brings them back, and neither ends it.
. "$(dirname "$0")/common"
saver=$(make_saver logo)

start host "$window_tool" host hwnd.txt
until_true 120 test -s "$scratch/hwnd.txt" || fail "the host window did not open"
host=$(tr -d '\r\n' <"$scratch/hwnd.txt")
start pacing "$saver" /p "$host"

frames() { tr -d '\r' <"$scratch/${1:-pacing}.out" | grep -c '^ScreenSaver::run()$' || true; }
running() { [ "$(frames "$@")" -ge 10 ]; }
until_true 180 running || fail "/p drew no frames within 180 s; its output ends: $(tail -n 5 "$scratch/pacing.out")"
pacing=$(tr -d '\r' <"$scratch/pacing.out" | grep -m1 'Frame pacing: ' | sed 's/^\s*//' || true)
case "$pacing" in
  *"once per refresh"*) ;;
  *) fail "the log names no pacing to the display: '$pacing'" ;;
esac
ok "$pacing"

before=$(frames)
started=$(date +%s.%N)
sleep 4
after=$(frames)
ended=$(date +%s.%N)
fps=$(echo "($after - $before) / ($ended - $started)" | bc -l)
echo "$fps >= 57 && $fps <= 60.5" | bc -l | grep -q 1 || fail "$(printf '%.1f' "$fps") frames a second, not 60"
ok "$(printf '%.1f' "$fps") frames a second on a 60 Hz display"

touch "$scratch/hwnd.txt.close"
code=$(finished pacing 120)
[ "$code" = 0 ] || fail "the preview ended with exit code $code"

start saver "$saver" /s
until_true 180 running saver || fail "/s drew no frames within 180 s; its output ends: $(tail -n 5 "$scratch/saver.out")"
wine "$window_tool" syscommand Tessaloom 0xF170 2 || fail "no saver window to send SC_MONITORPOWER to"
sleep 1
before=$(frames saver)
sleep 2
dark=$(($(frames saver) - before))
wine "$window_tool" syscommand Tessaloom 0xF170 -1 || fail "no saver window to send SC_MONITORPOWER to"
sleep 1
before=$(frames saver)
sleep 2
back=$(($(frames saver) - before))
[ ! -s "$scratch/saver.rc" ] || fail "powering the displays off or on ended the saver"
[ "$dark" -eq 0 ] || fail "$dark frames in 2 s with the displays off"
[ "$back" -gt 5 ] || fail "only $back frames in 2 s after the displays came back"
ok "no frames in 2 s with the displays off, $back in 2 s after they came back"
xdotool key space
code=$(finished saver 120)
[ "$code" = 0 ] || fail "/s ended with exit code $code"
