#!/bin/sh
# /c shows each mode's dialog (screenshots in the build folder's
# screenshots/, and in docs/ with TESSALOOM_UPDATE_SCREENSHOTS=1), with its
# live preview, sliders that page by a tenth of their range, and the
# package's values; Cancel after a change leaves the registry as it was, OK
# after a change writes the new values (read back with `wine reg query`).
. "$(dirname "$0")/common"

short="Created with tessaloom.org"
long="Configure Screen Saver - $short"

registry() { wine reg query "$demo_key" 2>/dev/null | tr -d '\r' | sort; }

# open_dialog MODE CAPTION: starts /c and waits for the dialog.
open_dialog() {
  start "dialog-$1" "$(make_saver "$1")" /c
  until_true 180 control_centre "$2" 1 || fail "the $1 dialog did not open"
  # Time for the preview's first frames.
  sleep 3
}

# close_dialog MODE CAPTION ID: presses OK (1) or Cancel (2); exit code 0.
close_dialog() {
  click_control "$2" "$3"
  code=$(finished "dialog-$1" 120)
  [ "$code" = 0 ] || fail "the $1 dialog ended with exit code $code"
}

# dialog_shot MODE: the dialog as the screen shows it, into the build's
# screenshots/ and, with TESSALOOM_UPDATE_SCREENSHOTS=1, into docs/.
dialog_shot() {
  screenshot "$scratch/screen.png"
  convert "$scratch/screen.png" -trim +repage "$shots/dialog-$1.png"
  if [ "${TESSALOOM_UPDATE_SCREENSHOTS:-}" = 1 ]; then cp "$shots/dialog-$1.png" "$root/docs/windows-dialog-$1.png"; fi
}

# A trackbar clicked and moved to its far end with the End key.
slide_to_end() {
  click_control "$1" "$2"
  xdotool key End
}

expect_value() {
  value=$(registry_value "$1")
  [ "$value" = "$2" ] || fail "after OK, $1 is ${value:-missing} in the registry, not $2"
}

# --- dynamics (347): objects to the end and Bouncing with OK; size with Cancel
open_dialog dynamics "$long"
dialog_shot dynamics
page=$(tool text "$long" 1017)
case $page in
  *" page 100") ok "the objects slider reads \"$page\" (a tenth of 0..1000 per page)" ;;
  *) fail "the objects slider reads \"$page\"" ;;
esac
[ "$(registry_value objects)" = "" ] || [ "$(registry_value objects)" != 1000 ] || fail "objects is 1000 before any change"
before=$(registry)
slide_to_end "$long" 1007
close_dialog dynamics "$long" 2
[ "$(registry)" = "$before" ] || fail "Cancel changed the registry"
ok "dynamics dialog: Cancel after moving a slider leaves the registry"

open_dialog dynamics "$long"
slide_to_end "$long" 1017
click_control "$long" 1016
close_dialog dynamics "$long" 1
expect_value objects 1000
expect_value type 0
ok "dynamics dialog: OK stores objects 1000 and type 0 (Bouncing)"

# --- logo (348): rotation to the end with OK
open_dialog logo "$long"
dialog_shot logo
slide_to_end "$long" 1009
close_dialog logo "$long" 1
expect_value rotation 1000
# What the dynamics dialog stored under the same name stays.
expect_value objects 1000
ok "logo dialog: OK stores rotation 1000 and keeps the other mode's values"

# --- scene (346): the next camera with OK
open_dialog scene "$short"
dialog_shot scene
camera=$(registry_value camera)
click_control "$short" 1015
xdotool key Down Return
close_dialog scene "$short" 1
expect_value camera $((${camera:-0} + 1))
ok "scene dialog: OK stores the camera picked in the list ($((${camera:-0} + 1)))"

echo "$name: registry after the dialogs:"
registry
