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
# The dialog opens GTK 3 when it shows, so no linker sees it.
dpkg-deb -f "$deb" Recommends | grep -q libgtk-3-0 || fail "Recommends does not name GTK 3"
dpkg-deb -f "$deb" Homepage | grep -q . && fail "a Homepage the project does not have"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/tessaloom/copyright >"$work/copyright"
for notice in "Copyright: 2027 The Tessaloom developers" "License: Expat" "Russell L. Smith" "License: libpng" \
  "Jean-loup Gailly and Mark Adler" "mingw-w64 project"; do
  grep -qF "$notice" "$work/copyright" || fail "the copyright lacks '$notice'"
done

# Built hardened and stripped as Debian builds its own packages.
if command -v lintian >/dev/null 2>&1; then
  lintian --allow-root -I "$deb" >"$work/lintian" 2>&1 || true
  for tag in hardening-no-fortify-functions hardening-no-bindnow hardening-no-relro binary-has-unneeded-section; do
    grep -q "$tag" "$work/lintian" && fail "lintian: $(grep "$tag" "$work/lintian" | head -1)"
  done
fi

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
[ "$("$work/unpacked/usr/bin/tessaloom-pack" --version)" = "tessaloom-pack $(dpkg-deb -f "$deb" Version)" ] ||
  fail "tessaloom-pack --version does not name the package's version"
[ "$("$work/unpacked/usr/libexec/tessaloom/tessaloom" --version)" = "tessaloom $(dpkg-deb -f "$deb" Version)" ] ||
  fail "tessaloom --version does not name the package's version"

# Installed and removed by dpkg into a root of its own: a saver that
# install --system added and uninstall --system took out again leaves
# nothing behind once the package is removed, and dpkg warns of nothing.
root=$work/dpkg-root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
: >"$root/var/lib/dpkg/status"
dpkg_in_root() { dpkg --root="$root" --log=/dev/null --force-depends --force-not-root "$@"; }
dpkg_in_root -i "$deb" >/dev/null 2>&1 || fail "dpkg could not install the package"
"$root/usr/bin/tessaloom-pack" install --system --destdir "$root" --name robot "$work/triangle" >/dev/null ||
  fail "install --system into the package's folders failed"
"$root/usr/bin/tessaloom-pack" uninstall --system --destdir "$root" robot >/dev/null ||
  fail "uninstall --system failed"
dpkg_in_root --remove tessaloom >"$work/remove.log" 2>&1 || fail "dpkg could not remove the package: $(cat "$work/remove.log")"
grep -qi "warning" "$work/remove.log" && fail "removing the package warned: $(grep -i warning "$work/remove.log")"
left=$(find "$root" -mindepth 1 -not -path "$root/var" -not -path "$root/var/*")
[ -z "$left" ] || fail "left after the package was removed: $left"
echo "package_deb_test: $(basename "$deb") passes"
