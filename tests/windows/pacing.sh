#!/bin/sh
# Frames paced to the display under Wine: /s of the logo demo names how its
# frames are paced in the log, and draws 60 a second on Xvfb's 60 Hz mode
# (the system's timer alone gives about 64 when a frame is quick).
. "$(dirname "$0")/common"
saver=$(make_saver logo)
# Smooth edges off: llvmpipe's 4 samples at this size cost more than a
# refresh, and the frames would be as slow as their drawing.
wine reg add "$demo_key" /v smoothEdges /t REG_DWORD /d 0 /f >/dev/null 2>&1
trap 'wine reg delete "$demo_key" /v smoothEdges /f >/dev/null 2>&1 || true' EXIT

frames() { tr -d '\r' <"$scratch/pacing.out" | grep -c '^ScreenSaver::run()$' || true; }
running() { [ "$(frames)" -ge 10 ]; }

start pacing "$saver" /s
until_true 180 running || fail "/s drew no frames within 180 s; its output ends: $(tail -n 5 "$scratch/pacing.out")"
pacing=$(tr -d '\r' <"$scratch/pacing.out" | grep -m1 '^\s*Frame pacing: ' | sed 's/^\s*//' || true)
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
printf '%s: %.1f frames a second\n' "$name" "$fps"
echo "$fps >= 57 && $fps <= 60.5" | bc -l | grep -q 1 || fail "$(printf '%.1f' "$fps") frames a second, not 60"
ok "$(printf '%.1f' "$fps") frames a second on a 60 Hz display"

xdotool key space
code=$(finished pacing 120)
[ "$code" = 0 ] || fail "/s ended with exit code $code"
