#!/bin/sh
# The three dialogs at 96 and at 144 DPI (150 %): the controls added beside
# the others (the Monitors label and list, the Smooth edges
# checkbox) are each as wide as their texts in the dialog's font, measured
# with GetTextExtentPoint32W (a list by its longest entry, a checkbox with
# its box). Esc and the close button each act as Cancel: after a change,
# the dialog ends with exit code 0 and the registry stays as it was.
. "$(dirname "$0")/common"

desktop_key='HKCU\Control Panel\Desktop'
short="Created with tessaloom.org"
long="Configure Screen Saver - $short"
set_dpi() { wine reg add "$desktop_key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }
trap 'set_dpi 96' EXIT INT TERM
registry() { wine reg query "$demo_key" 2>/dev/null | tr -d '\r' | sort; }

for mode in scene dynamics logo; do
  saver=$(make_saver $mode)
  caption=$long
  [ $mode = scene ] && caption=$short
  for dpi in 96 144; do
    set_dpi $dpi
    tag=$mode-$dpi
    start "$tag" "$saver" /c
    until_true 180 control_centre "$caption" 2 || fail "the $mode dialog did not open at $dpi DPI"
    # The lists fill as the dialog initialises: measured once they have.
    until_true 30 tool fit "$caption" text:Monitors 1018 1019 ||
      fail "the $mode dialog at $dpi DPI cuts a text short: $(tool fit "$caption" text:Monitors 1018 1019 | tr '\n' ';')"
    ok "$mode dialog at $dpi DPI: $(tool fit "$caption" text:Monitors 1018 1019 | tr '\n' ';')"

    # A change that Cancel must throw away, then Esc at 96 DPI and the close
    # button at 144.
    before=$(registry)
    click_control "$caption" 1019
    if [ $dpi = 96 ]; then
      xdotool key Escape
      how="Esc"
    else
      status=0
      tool close "$caption" || status=$?
      [ $status = 2 ] && fail "the $mode dialog has no close button (no system menu)"
      [ $status = 0 ] || fail "no $mode dialog to close"
      how="the close button"
    fi
    code=$(finished "$tag" 60)
    [ "$code" = 0 ] || fail "$how ended the $mode dialog with exit code $code"
    [ "$(registry)" = "$before" ] || fail "$how on the $mode dialog changed the registry"
    ok "$how cancels the $mode dialog"
  done
done
