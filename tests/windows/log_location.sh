#!/bin/sh
# Windows starts a saver with its system folder as the current directory,
# where a user cannot write. Started there with logging on, the saver logs
# to %LOCALAPPDATA%\Tessaloom\ScreenSaver.log of the user instead, and the
# log's first line says why.
. "$(dirname "$0")/common"
saver=$(make_saver scene)
system=$(winepath -u 'C:\windows\system32' 2>/dev/null | tr -d '\r')
[ -d "$system" ] || fail "no system folder in the Wine prefix ($system)"
local_data=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')" 2>/dev/null | tr -d '\r')
[ -n "$local_data" ] || fail "the Wine prefix names no local application data folder"
log="$local_data/Tessaloom/ScreenSaver.log"
rm -f "$log"

# The tests run as root, to whom no folder is closed: a folder in the way of
# the file's name makes the system folder refuse the log just as well.
mkdir -p "$system/ScreenSaver.log"
trap 'rmdir "$system/ScreenSaver.log" 2>/dev/null || true' EXIT

rm -f "$scratch/system.rc"
(set +e; cd "$system" && wine "$saver" /s >"$scratch/system.out" 2>&1; echo $? >"$scratch/system.rc") &
until_true 180 grep -q "ScreenSaver::run()" "$log" || fail "no frame logged in $log; output ends: $(tail -n 3 "$scratch/system.out")"
sleep 1
xdotool key space
code=$(finished system 120)
[ "$code" = 0 ] || fail "the saver ended with exit code $code"
head -n 1 "$log" | grep -q "ScreenSaver.log cannot be created in the current folder: this log is .*Tessaloom.ScreenSaver.log" ||
  fail "the log's first line does not say where the log is: $(head -n 1 "$log")"
tail -n 1 "$log" | grep -q "^ScreenSaver::end()" || fail "the log does not end with ScreenSaver::end()"
ok "started in the system folder, the saver logs to $log"
