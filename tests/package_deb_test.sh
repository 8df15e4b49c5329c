#!/bin/sh
# The Debian package end to end: scripts/package-deb builds it from this
# build (lintian finds no errors, or the script fails), it lists everything
# it must carry, and the tool unpacked from it packs a scene with the player
# it finds in the unpacked tree, without --player.
#
#   package_deb_test.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-package-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

fail() {
  echo "package_deb_test: $*" >&2
  exit 1
}

deb=$("$source_dir/scripts/package-deb" "$build" "$work") || fail "scripts/package-deb failed"
[ -f "$deb" ] || fail "no package at '$deb'"
case "$(basename "$deb")" in tessaloom_*_amd64.deb | tessaloom_*_"$(dpkg --print-architecture)".deb) ;;
*) fail "unexpected package name $(basename "$deb")" ;;
esac

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for path in \
  ./usr/bin/tessaloom-pack \
  ./usr/bin/tessaloom-studio \
  ./usr/share/applications/org.tessaloom.Studio.desktop \
  ./usr/share/metainfo/org.tessaloom.Studio.metainfo.xml \
  ./usr/share/man/man1/tessaloom-studio.1.gz \
  ./usr/libexec/tessaloom/tessaloom \
  ./usr/libexec/xscreensaver/tessaloom-demo \
  ./usr/share/xscreensaver/config/tessaloom-demo.xml \
  ./usr/share/applications/screensavers/tessaloom-demo.desktop \
  ./usr/share/man/man1/tessaloom-pack.1.gz \
  ./usr/share/man/man6/tessaloom.6.gz \
  ./usr/share/doc/tessaloom/copyright \
  ./usr/share/doc/tessaloom/changelog.gz; do
  grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done
dpkg-deb -f "$deb" Depends | grep -q libsdl2 || fail "Depends does not name SDL2: $(dpkg-deb -f "$deb" Depends)"

# The demo is registered with its installed path, as the distribution's
# savers are.
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/applications/screensavers/tessaloom-demo.desktop |
  grep -qx 'Exec="/usr/libexec/xscreensaver/tessaloom-demo" -root' || fail "the demo's desktop entry names another path"

mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
cat >"$work/triangle.obj" <<'OBJ'
v 0 0 0
v 1 0 0
v 0 1 0
f 1 2 3
OBJ
"$work/unpacked/usr/bin/tessaloom-pack" pack "$work/triangle.obj" -o "$work/triangle" --quiet ||
  fail "the unpacked tool could not pack a scene without --player"
"$work/unpacked/usr/bin/tessaloom-pack" inspect "$work/triangle" >/dev/null || fail "the packed saver does not read back"
echo "package_deb_test: $(basename "$deb") passes"
