#!/bin/sh
# /a exits at once with 0 and opens nothing; a player without a package, or
# a preview parent that names no window, tells the user in a message box and
# exits with a non-zero code, never a crash. The saver's own path given
# unquoted, spaces and dashes in it, is passed over before the switch.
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

# The command line as Screen Saver Settings may give it: the saver's own
# path unquoted, in a folder whose name holds a space and a dash, which
# must not read as the switch.
folder="$scratch/My Screen-Savers"
mkdir -p "$folder"
cp "$saver" "$folder/Demo.scr"
path=$(winepath -w "$folder/Demo.scr" | tr -d '\r')
frames() { grep -c "^ScreenSaver::run()" "$scratch/ScreenSaver.log" 2>/dev/null || echo 0; }
running() { [ "$(frames)" -ge 3 ]; }
caption="Created with tessaloom.org"
for form in "/c" "" "/c:0" "quoted /c" "/a" "/S" "-s"; do
  case $form in
    "") line=$path line_name="the unquoted path alone" ;;
    "quoted "*) line="\"$path\" ${form#quoted }" line_name="the quoted path then ${form#quoted }" ;;
    *) line="$path $form" line_name="the unquoted path then $form" ;;
  esac
  rm -f "$scratch/ScreenSaver.log"
  start line "$window_tool" run "$path" "$line"
  case $form in
    /a)
      what="exits at once"
      ;;
    /S | -s)
      until_true 180 running || fail "$line_name: no full-screen saver ($(frames) frames)"
      sleep 1
      xdotool key space
      what="runs full screen"
      ;;
    *)
      until_true 180 control_centre "$caption" 2 || fail "$line_name: no dialog; output ends: $(tail -n 3 "$scratch/line.out")"
      # The full-screen form of begin names the parent alone.
      if grep -q "ScreenSaver::begin(parentWindowHandle:[0-9]*)" "$scratch/ScreenSaver.log" 2>/dev/null; then
        fail "$line_name: ran full screen"
      fi
      xdotool key Escape
      what="shows the dialog"
      ;;
  esac
  code=$(finished line 120)
  [ "$code" = 0 ] || fail "$line_name: exit code $code"
  case $form in /a) [ ! -e "$scratch/ScreenSaver.log" ] || fail "$line_name: wrote a log" ;; esac
  ok "$line_name $what, exit code 0"
done
