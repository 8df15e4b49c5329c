#!/bin/sh
# The player carries what Windows and Explorer read from a program file: a
# manifest (resource type 24) asking for the version 6 common controls and
# per-monitor DPI awareness v2, version information with the project's
# version, and an icon. Read back from the built .scr with MinGW's windres.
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
ok "the player has an icon"
