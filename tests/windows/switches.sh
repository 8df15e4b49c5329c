#!/bin/sh
# /a exits at once with 0 and opens nothing; a player without a package, or
# a preview parent that names no window, tells the user in a message box and
# exits with a non-zero code, never a crash.
. "$(dirname "$0")/common"
saver=$(make_saver scene)

start password "$saver" /a
code=$(finished password 120)
[ "$code" = 0 ] || fail "/a exited with $code"
[ ! -e "$scratch/ScreenSaver.log" ] || fail "/a wrote a log"
ok "/a exits with 0 and writes nothing"

# message_box TAG WHAT: the box is there, is screenshotted, and Enter on
# it (the pointer over its OK button, as the keyboard follows the pointer
# here) closes it; the program then ends with a non-zero code that is not a
# crash's.
message_box() {
  until_true 180 control_centre Tessaloom 1 || fail "$2: no message box"
  sleep 1
  screenshot "$scratch/screen.png"
  convert "$scratch/screen.png" -trim +repage "$shots/$1.png"
  xdotool mousemove $(control_centre Tessaloom 1) key Return
  code=$(finished "$1" 120)
  # Crashes end with 0xC0000005 and kin; Wine reports their low byte.
  case $code in
    0) fail "$2: exit code 0" ;;
    5 | 253 | 139 | 134) fail "$2: crashed (exit code $code)" ;;
  esac
  ok "$2: a message box, then exit code $code"
}

cp "$build/bin/tessaloom.scr" "$scratch/bare.scr"
start bare "$scratch/bare.scr" /s
message_box bare "a saver without a package"

start nowindow "$saver" /p 12345
message_box nowindow "/p with a handle that names no window"
