#!/bin/sh
# The scene dialog's live preview at 96 and at 144 DPI (150 %): the dialog
# grows with the DPI, and the preview grows with it, keeping the same share
# of the dialog and the same place beside its controls.
. "$(dirname "$0")/common"

desktop_key='HKCU\Control Panel\Desktop'
caption="Created with tessaloom.org"
saver=$(make_saver scene)
set_dpi() { wine reg add "$desktop_key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }
trap 'set_dpi 96' EXIT INT TERM

# measure DPI: opens /c at that DPI and prints the dialog's client width and
# height, the preview's left top right bottom in it, and the dialog's DPI.
measure() {
  set_dpi "$1"
  start "dialog-$1" "$saver" /c
  until_true 180 control_centre "$caption" 2 || fail "the dialog did not open at $1 DPI"
  # The preview opens as the dialog initialises; a moment for it to settle.
  sleep 3
  tool place "$caption" Tessaloom || fail "no live preview in the dialog at $1 DPI"
  click_control "$caption" 2
  code=$(finished "dialog-$1" 120)
  [ "$code" = 0 ] || fail "the dialog at $1 DPI ended with exit code $code"
}

set -- $(measure 96)
[ $# -eq 7 ] || fail "no place read at 96 DPI"
w96=$1 h96=$2 l96=$3 t96=$4 r96=$5 b96=$6
set -- $(measure 144)
[ $# -eq 7 ] || fail "no place read at 144 DPI"
w144=$1 h144=$2 l144=$3 t144=$4 r144=$5 b144=$6 dpi=$7
# The dialog's growth is the measure: the DPI that Wine reports for another
# process's window is not a sound measure (Wine 8 reports 96 for our
# per-monitor-aware dialog at 144), so it is printed, not judged.
[ $((w144 * 100 / w96)) -ge 140 ] ||
  fail "the dialog did not scale: $w96 x $h96 at 96 DPI, $w144 x $h144 at 144 (reported: $dpi)"
ok "the dialog grows from $w96 x $h96 to $w144 x $h144 pixels at 144 DPI (reported for the dialog: $dpi)"

# Each edge as thousandths of the dialog's client size, at both DPIs: equal
# within 2 % of the dialog.
for edge in "l $l96 $w96 $l144 $w144" "t $t96 $h96 $t144 $h144" "r $r96 $w96 $r144 $w144" "b $b96 $h96 $b144 $h144"; do
  set -- $edge
  at96=$(($2 * 1000 / $3))
  at144=$(($4 * 1000 / $5))
  difference=$((at96 > at144 ? at96 - at144 : at144 - at96))
  [ $difference -le 20 ] ||
    fail "the preview's $1 edge lies at $at96/1000 of the dialog at 96 DPI and at $at144/1000 at 144 DPI"
done
ok "the preview keeps its place and share of the dialog: ($l96,$t96)-($r96,$b96) at 96 DPI, ($l144,$t144)-($r144,$b144) at 144"
