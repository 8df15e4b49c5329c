#!/bin/sh
# /s: the demo drawn full screen and lit (a screenshot of the X display
# holds thousands of colours, not a flat fill), then ended by a key press,
# and in a second run by moving the mouse; both end with exit code 0. The
# running saver ignores the system's request to start a saver, and lets the
# request to power the display off through.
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
    # SC_SCREENSAVE, then SC_MONITORPOWER (to the system's default handling).
    wine "$window_tool" syscommand Tessaloom 0xF140 || fail "no saver window to send SC_SCREENSAVE to"
    wine "$window_tool" syscommand Tessaloom 0xF170 || fail "no saver window to send SC_MONITORPOWER to"
    sleep 1
    [ ! -s "$scratch/saver.rc" ] || fail "a system command ended the saver"
    grep -q "WM_SYSCOMMAND SC_SCREENSAVE): already running" "$scratch/ScreenSaver.log" ||
      fail "the log does not say that SC_SCREENSAVE was ignored"
    ok "a running saver ignores SC_SCREENSAVE and runs on after SC_MONITORPOWER"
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
