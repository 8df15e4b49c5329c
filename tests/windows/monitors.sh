#!/bin/sh
# /s on two monitors side by side (Wine on Xorg's dummy driver, a 16:9
# primary and a 4:3 monitor right of it): both are drawn, each at its own
# aspect; input on the second monitor ends the saver; span and primary-only
# show what they say; the dialog opens on the monitor of the window that
# started it; a display mode chosen in the dialog changes the primary alone
# and comes back, at the saver's end and at logoff or shutdown; a monitor switched off while the saver runs
# leaves it running or ending with 0. The saver's log names its DPI
# awareness, per-monitor v2 from the player's manifest.
. "$(dirname "$0")/common"
xorg_dummy=$root/tests/support/xorg-dummy
[ -x "$xorg_dummy" ] || { echo "$name: skipped: no $xorg_dummy"; exit 77; }

left=1920x1080@0,0+1280x720
right=1440x1080@1920,0
desktop="#3366cc"
server=$("$xorg_dummy" start "$left" "$right") || { echo "$name: skipped: Xorg with the dummy driver did not start"; exit 77; }
set -- $server
dummy_display=$1
dummy_pid=$2
outer_display=$DISPLAY

# A running wineserver keeps the monitors it started with: it is stopped
# before the prefix moves to the two-monitor display, and again before it
# goes back, so later scripts find the single display they expect.
wineserver -k 2>/dev/null || true
export DISPLAY=$dummy_display
finish() {
  status=$?
  wine reg delete "$demo_key" /f >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  "$xorg_dummy" stop "$dummy_pid" 2>/dev/null || true
  DISPLAY=$outer_display wineserver -p 2>/dev/null || true
  exit $status
}
trap finish EXIT INT TERM


# Share of a crop's pixels in the desktop's colour, in percent.
desktop_share() { convert "$1" -fill black +opaque "$desktop" -fill white -opaque "$desktop" -format "%[fx:int(mean*100)]" info:; }
# The box round the lit pixels of a crop: WIDTH HEIGHT LEFT TOP (empty when
# nothing is lit).
lit_box() {
  [ "$(convert "$1" -colorspace gray -threshold 15% -format "%[fx:maxima]" info:)" = 1 ] || return 0
  convert "$1" -colorspace gray -threshold 15% -format "%@" info: | tr 'x+' '  '
}
# The crop of RandR monitor N (0 the primary) as it is now: WxH+X+Y. Wine
# moves the second monitor next to the primary when the primary's mode
# changes.
monitor_crop() {
  xrandr --listmonitors | awk -v n="$1:" '$1 == n { split($3, g, "[/x+]"); print g[1] "x" g[3] "+" g[5] "+" g[6] }'
}
# round FILE WHAT: the lit shape in FILE is as wide as it is tall (within
# 4 %), as a sphere seen through a camera of the view's own aspect is.
round() {
  set -- "$1" "$2" $(lit_box "$1")
  [ $# -eq 6 ] && [ "$3" -gt 50 ] || fail "$2: no sphere drawn"
  [ $(($3 * 100 / $4)) -ge 96 ] && [ $(($3 * 100 / $4)) -le 104 ] || fail "$2: the sphere is $3 x $4 pixels, not round"
  ok "$2: the sphere is round ($3 x $4 pixels)"
}

sphere_saver() {
  # A unit sphere, faces outward (the poles' rows without their collapsed
  # halves); the camera looks at it from a fixed place and frames it in the
  # middle of every view.
  awk 'BEGIN {
    pi = 3.14159265; n = 48; m = 24
    for (j = 0; j <= m; j++) for (i = 0; i < n; i++) {
      t = pi * j / m; p = 2 * pi * i / n
      printf "v %f %f %f\n", sin(t) * cos(p), cos(t), sin(t) * sin(p)
    }
    for (j = 0; j < m; j++) for (i = 0; i < n; i++) {
      a = j * n + i + 1; b = j * n + (i + 1) % n + 1
      if (j > 0) printf "f %d %d %d\n", a, b, b + n
      if (j < m - 1) printf "f %d %d %d\n", a, b + n, a + n
    }
  }' >"$scratch/sphere.obj"
  "$pack" pack "$scratch/sphere.obj" --windows --still --log --ambient 1,1,1 --name "Tessaloom Demo" \
    -o "$scratch/sphere.scr" >/dev/null 2>&1 || fail "cannot pack the sphere"
  echo "$scratch/sphere.scr"
}

set_layout() { wine reg add "$demo_key" /v monitorLayout /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }

# run_until_drawn TAG SAVER: starts /s and waits until the primary shows
# something lit.
run_until_drawn() {
  rm -f "$scratch/ScreenSaver.log"
  start "$1" "$2" /s
  # The desktop's own colour counts as lit: the saver's window is there once
  # none of it shows.
  drawn() {
    screenshot "$scratch/$1-primary.png" "$(monitor_crop 0)" && [ "$(desktop_share "$scratch/$1-primary.png")" -eq 0 ] &&
      [ -n "$(lit_box "$scratch/$1-primary.png")" ]
  }
  until_true 180 drawn "$1" || fail "$1: /s drew nothing on the primary within 180 s"
  # A few more frames, so that every view has been drawn.
  sleep 2
  screenshot "$scratch/$1-primary.png" "$(monitor_crop 0)"
  screenshot "$scratch/$1-second.png" "$(monitor_crop 1)"
}

ends_with_zero() {
  code=$(finished "$1" 120)
  [ "$code" = 0 ] || fail "$1: ended by $2 with exit code $code"
  ok "$1: $2 ends /s with exit code 0"
}

# The manifest is a resource of plain text in the player.
grep -q "<dpiAwareness[^>]*>PerMonitorV2" "$build/bin/tessaloom.scr" ||
  fail "the player carries no manifest with per-monitor v2 DPI awareness"
ok "the player's manifest declares per-monitor v2 DPI awareness"

monitors=$(tool monitors)
[ "$(echo "$monitors" | wc -l)" = 2 ] || fail "Wine does not see two monitors: $monitors"

# --- each monitor: the demo drawn on both; mouse moves on the second end it
demo=$(make_saver scene)
set_layout 0
run_until_drawn demo "$demo"
for crop in primary second; do
  share=$(desktop_share "$scratch/demo-$crop.png")
  colours=$(colours "$scratch/demo-$crop.png")
  [ "$share" -eq 0 ] && [ "$colours" -gt 1000 ] ||
    fail "the $crop monitor shows $share % desktop colour and $colours colours, not the scene"
  ok "the $crop monitor shows the scene shaded ($colours colours)"
done
cp "$scratch/demo-primary.png" "$shots/monitors-primary.png"
cp "$scratch/demo-second.png" "$shots/monitors-second.png"
# Wine 8 reports per-monitor v1 and v2 alike; Windows 10 and later say v2.
awareness=$(grep -o "DPI awareness: .*" "$scratch/ScreenSaver.log" | tr -d '\r')
case "$awareness" in
  "DPI awareness: per-monitor"*) ok "the log says: $awareness" ;;
  *) fail "the log does not say the saver runs per-monitor DPI aware: ${awareness:-no such line}" ;;
esac
# Wine merges motion events that queue up while it is busy, so the pointer
# keeps moving (over the second monitor only) until the saver has seen its
# sixth move.
moves=0
while [ ! -s "$scratch/demo.rc" ] && [ $moves -lt 120 ]; do
  xdotool mousemove $((2000 + moves % 6 * 200)) $((300 + moves % 2 * 400))
  moves=$((moves + 1))
  sleep 0.4
done
ends_with_zero demo "mouse moves on the second monitor ($moves of them)"

# --- each monitor: a sphere round on the 16:9 and on the 4:3; a click on
# the second ends it
sphere=$(sphere_saver)
run_until_drawn each "$sphere"
round "$scratch/each-primary.png" "each monitor, 16:9 primary"
round "$scratch/each-second.png" "each monitor, 4:3 second"
xdotool mousemove 2600 300 click 1
ends_with_zero each "a click on the second monitor"

# --- the dialog opens centred on the monitor of the window that started it:
# the primary for /c alone, the second for a window there
caption="Created with tessaloom.org"
start host "$window_tool" host hwnd.txt 2200 200
until_true 120 test -s "$scratch/hwnd.txt" || fail "the host window did not open"
host=$(tr -d '\r\n' <"$scratch/hwnd.txt")
for owner in "" ":$host"; do
  start dialog "$demo" "/c$owner"
  until_true 180 control_centre "$caption" 2 || fail "/c$owner: no dialog"
  set -- $(tool monitorof "$caption")
  [ $# -eq 6 ] || fail "/c$owner: no monitor for the dialog"
  if [ -z "$owner" ]; then expected="0 0 1920 1080" where="the primary"; else expected="1920 0 3360 1080" where="the second monitor"; fi
  [ "$1 $2 $3 $4" = "$expected" ] || fail "/c$owner: the dialog is on the monitor $1 $2 $3 $4, not on $where"
  dx=$(($5 - ($1 + $3) / 2)) dy=$(($6 - ($2 + $4) / 2))
  [ ${dx#-} -le 2 ] && [ ${dy#-} -le 2 ] || fail "/c$owner: the dialog's middle is at $5 $6, not in the middle of $where"
  ok "/c$owner: the dialog opens centred on $where"
  tool close "$caption" || fail "/c$owner: the dialog could not be closed"
  [ "$(finished dialog 60)" = 0 ] || fail "/c$owner: the dialog did not end with exit code 0"
done
touch "$scratch/hwnd.txt.close"
[ "$(finished host 60)" = 0 ] || fail "the host program failed"

# --- span: one picture over the bounding box, its middle at the box's
set_layout 1
run_until_drawn span "$sphere"
screenshot "$scratch/span.png"
set -- $(lit_box "$scratch/span.png")
[ $# -eq 4 ] || fail "span: nothing drawn"
round "$scratch/span.png" "span"
middle=$(($3 + $1 / 2))
[ $middle -gt 1630 ] && [ $middle -lt 1730 ] || fail "span: the sphere's middle is at x $middle, not at 1680"
ok "span: one sphere in the middle of the 3360-pixel box"
xdotool key space
ends_with_zero span "a key"

# --- primary only, at a chosen mode of the primary: the second black and at
# its own mode; both as before afterwards
set_layout 2
wine reg add "$demo_key" /v width /t REG_DWORD /d 1280 /f >/dev/null 2>&1
wine reg add "$demo_key" /v height /t REG_DWORD /d 720 /f >/dev/null 2>&1
wine reg add "$demo_key" /v bitDepth /t REG_DWORD /d 32 /f >/dev/null 2>&1
wine reg add "$demo_key" /v refreshRate /t REG_DWORD /d 0 /f >/dev/null 2>&1
run_until_drawn primary "$sphere"
modes=$(xrandr --listmonitors | tr -d '\r')
echo "$modes" | grep -q "DUMMY0 1280/" || fail "the chosen mode is not on the primary: $modes"
echo "$modes" | grep -q "DUMMY1 1440/" || fail "the second monitor's mode changed: $modes"
ok "the chosen 1280x720 is on the primary alone"
round "$scratch/primary-primary.png" "primary only, at 1280x720"
[ -z "$(lit_box "$scratch/primary-second.png")" ] && [ "$(desktop_share "$scratch/primary-second.png")" -eq 0 ] ||
  fail "primary only: the second monitor is not black"
ok "primary only: the second monitor is black"
xdotool key space
ends_with_zero primary "a key"
modes=$(xrandr --listmonitors | tr -d '\r')
echo "$modes" | grep -q "DUMMY0 1920/" || fail "the primary's mode did not come back: $modes"
ok "the primary is back at 1920x1080"

# --- logging off or shutting down (WM_QUERYENDSESSION, and in a second run
# WM_ENDSESSION alone, as a test program sends them) brings the primary's
# mode back at once, while the saver still runs
primary_back() { xrandr --listmonitors | grep -q "DUMMY0 1920/"; }
for message in "WM_QUERYENDSESSION 0x0011 0" "WM_ENDSESSION 0x0016 1"; do
  set -- $message
  run_until_drawn endsession "$sphere"
  primary_back && fail "$1: the chosen mode is not on the primary before it"
  tool send Tessaloom "$2" "$3" >/dev/null || fail "$1: no saver window to send it to"
  until_true 30 primary_back || fail "$1: the primary's mode did not come back: $(xrandr --listmonitors | tr -d '\r')"
  ok "$1 brings the primary's 1920x1080 back"
  xdotool key space
  ends_with_zero endsession "a key after $1"
done
wine reg delete "$demo_key" /f >/dev/null 2>&1 || true

# --- a monitor switched off while the saver runs
set_layout 0
run_until_drawn unplug "$sphere"
xrandr --output DUMMY1 --off
sleep 3
if [ -s "$scratch/unplug.rc" ]; then
  [ "$(cat "$scratch/unplug.rc")" = 0 ] || fail "switching the second monitor off ended /s with $(cat "$scratch/unplug.rc")"
  ok "switching the second monitor off ended /s with exit code 0"
else
  screenshot "$scratch/unplug-after.png" "$(monitor_crop 0)"
  round "$scratch/unplug-after.png" "still drawn after the second monitor went"
  xdotool key space
  ends_with_zero unplug "a key after the second monitor went"
fi
