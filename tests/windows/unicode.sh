#!/bin/sh
# A saver in a folder and under a name outside the ANSI code page (Cyrillic
# and CJK), on a path longer than the 260 characters of MAX_PATH: /s finds
# its own package, draws, and ends on a click with exit code 0; /c opens its
# dialog, and OK stores the settings under the usual key, named by the
# package's saver name as before.
. "$(dirname "$0")/common"
deep=$scratch
for level in 1 2 3; do
  deep="$deep/Длинная папка $level $(printf '%080d' 0)"
done
folder="$deep/Заставки 雪"
mkdir -p "$folder"
saver="$folder/Танец человека.scr"
cp "$(make_saver scene)" "$saver"

drawn() {
  screenshot "$scratch/unicode.png" && [ "$(colours "$scratch/unicode.png")" -gt 1000 ]
}
start unicode "$saver" /s
until_true 180 drawn || fail "/s drew nothing lit within 180 s; its output ends: $(tail -n 3 "$scratch/unicode.out")"
sleep 2
xdotool mousemove 640 360 click 1
code=$(finished unicode 120)
[ "$code" = 0 ] || fail "/s of $saver ended with exit code $code: $(tail -n 3 "$scratch/unicode.out")"
ok "/s of a saver named in Cyrillic and CJK, on a path past 260 characters, draws and ends on a click with exit code 0"

wine reg delete "$demo_key" /f >/dev/null 2>&1 || true
caption="Created with tessaloom.org"
start unicode-dialog "$saver" /c
until_true 180 control_centre "$caption" 1 || fail "the dialog of $saver did not open"
click_control "$caption" 1
code=$(finished unicode-dialog 120)
[ "$code" = 0 ] || fail "/c of $saver ended with exit code $code"
[ -n "$(registry_value camera)" ] || fail "OK stored no camera under $demo_key"
ok "/c of it opens its dialog, and OK stores its settings under $demo_key"
