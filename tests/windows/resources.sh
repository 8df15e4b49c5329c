#!/bin/sh
# The player carries what Windows and Explorer read from a program file: a
# manifest (resource type 24) asking for the version 6 common controls and
# per-monitor DPI awareness v2, version information with the project's
# version, and an icon in every size Windows asks for, the largest as PNG.
# Read back from the built .scr with MinGW's windres and icoutils.
. "$(dirname "$0")/common"
scr=$build/bin/tessaloom.scr
windres=x86_64-w64-mingw32-windres
command -v $windres >/dev/null || fail "$windres is not installed"

# windres reads an executable's resources as a COFF file and writes them
# back as a resource script; the manifest comes out as bytes.
$windres -J coff -i "$scr" -O rc -o "$scratch/resources.rc" || fail "windres cannot read the resources of $scr"
rc=$scratch/resources.rc
text=$(tr -d '\n' <"$rc")

# The manifest's bytes, decoded from the script's quoted strings.
manifest=$(awk '/^1 24/,/^END/' "$rc" | sed -n 's/^ *"\(.*\)"[ ,]*$/\1/p' | tr -d '\n' | sed 's/\\r//g; s/\\n/ /g; s/\\t/ /g; s/""/"/g')
[ -n "$manifest" ] || fail "no manifest (resource 1 of type 24) in $scr"
for part in 'name="Microsoft.Windows.Common-Controls"' 'version="6.0.0.0"' 'PerMonitorV2, PerMonitor' \
  'true/pm' '<longPathAware' '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a'; do
  case $manifest in
    *"$part"*) ;;
    *) fail "the manifest lacks $part" ;;
  esac
done
ok "the manifest asks for common controls v6, per-monitor DPI awareness v2, long paths and Windows 10/11"

version=$(sed -n 's/^project(Tessaloom VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
case $text in
  *VERSIONINFO*) ;;
  *) fail "no VERSIONINFO in $scr" ;;
esac
for value in '"ProductName", "Tessaloom"' "\"FileVersion\", \"$version\"" "\"ProductVersion\", \"$version\"" \
  '"FileDescription", "Tessaloom 3D scene screen saver"'; do
  case $text in
    *"$value"*) ;;
    *) fail "the version information lacks $value" ;;
  esac
done
ok "VERSIONINFO names the product, version $version and a description"

grep -q 'RT_GROUP_ICON' "$rc" || fail "no icon group in $scr"
# The icon as Explorer gets it, read back with icoutils: every size Windows
# asks for, and the largest stored as PNG, not as a bitmap.
command -v wrestool >/dev/null && command -v icotool >/dev/null || fail "icoutils is not installed"
wrestool -x -t 14 "$scr" >"$scratch/player.ico" || fail "wrestool cannot read the icon of $scr"
sizes=$(icotool -l "$scratch/player.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\).*/\1x\2/p' | tr '\n' ' ' | sed 's/ $//')
[ "$sizes" = "16x16 20x20 24x24 32x32 40x40 48x48 64x64 256x256" ] || fail "the icon's sizes are $sizes"
# The directory entry of the 256-pixel image (its width byte is 0), and the
# first bytes of the image it points at.
bytes() { od -A n -t u1 -v -j "$1" -N "$2" "$scratch/player.ico" | tr -s ' \n' ' '; }
count=$(bytes 4 1)
signature=""
i=0
while [ $i -lt $count ]; do
  set -- $(bytes $((6 + 16 * i)) 16)
  if [ "$1" = 0 ]; then
    offset=$((${13} + ${14} * 256 + ${15} * 65536 + ${16} * 16777216))
    signature=$(bytes $offset 4)
  fi
  i=$((i + 1))
done
[ "$signature" = " 137 80 78 71 " ] || fail "the 256-pixel icon is not stored as PNG (it starts with$signature)"
ok "the player's icon has the sizes $sizes, 256 as PNG ($(wc -c <"$scratch/player.ico") bytes in all)"
