#!/bin/sh
# /s: the demo drawn full screen and lit (a screenshot of the X display
# holds thousands of colours, not a flat fill), then ended by a key press,
# and in a second run by moving the mouse; both end with exit code 0.
. "$(dirname "$0")/common"
saver=$(make_saver scene)

drawn() {
  screenshot "$scratch/saver.png" && [ "$(colours "$scratch/saver.png")" -gt 1000 ]
}

for ending in key mouse; do
  rm -f "$scratch/ScreenSaver.log"
  start saver "$saver" /s
  until_true 180 drawn || fail "/s drew nothing lit within 180 s ($(colours "$scratch/saver.png") colours on screen)"
  ok "/s draws the demo: $(colours "$scratch/saver.png") colours on the screen"
  [ $ending = key ] && cp "$scratch/saver.png" "$shots/saver.png"
  # A few more frames, so that input meets a saver that is fully running.
  sleep 2
  if [ $ending = key ]; then
    xdotool key space
  else
    for x in 100 300 500 700 900 1100; do
      xdotool mousemove $x 400
      sleep 0.3
    done
  fi
  code=$(finished saver 120)
  [ "$code" = 0 ] || fail "/s ended by the $ending with exit code $code"
  grep -q "Screensaver interrupted" "$scratch/ScreenSaver.log" || fail "the log does not say the $ending interrupted the saver"
  ok "the $ending ends /s with exit code 0"
done
