#!/bin/sh
# Every key and button ends /s with exit code 0, as Windows' own savers end:
# Alt alone and F10 (which Windows sends as system keys), the wheel up and
# down and left and right, and a side button (X buttons 4 to 9 in X11's
# numbering, as Wine maps them).
. "$(dirname "$0")/common"
saver=$(make_saver scene)

frames() { grep -c "^ScreenSaver::run()" "$scratch/ScreenSaver.log" 2>/dev/null || echo 0; }
running() { [ "$(frames)" -ge 3 ]; }

for input in "key alt" "key F10" "click 4" "click 6" "click 8"; do
  tag=$(echo "$input" | tr ' ' '-')
  rm -f "$scratch/ScreenSaver.log"
  start "$tag" "$saver" /s
  until_true 180 running || fail "$input: /s drew $(frames) frames within 180 s"
  # A moment more, so that the input meets a saver that is fully running.
  sleep 1
  xdotool $input
  code=$(finished "$tag" 60)
  [ "$code" = 0 ] || fail "$input: /s ended with exit code $code"
  grep -q "Screensaver interrupted" "$scratch/ScreenSaver.log" || fail "$input: the log does not say the saver was interrupted"
  ok "$input ends /s with exit code 0"
done
