#!/bin/sh
# A saver signed with Authenticode after packing (osslsigncode, with a test
# certificate made here by openssl): inspect finds its package before the
# signature, and /s draws and ends with exit code 0 under Wine. The unsigned
# saver is left as it was and reads as before.
. "$(dirname "$0")/common"
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (scripts/install-deps)"
saver=$(make_saver scene)
cp "$saver" "$scratch/unsigned-before.scr"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tessaloom test signer" \
  -keyout "$scratch/key.pem" -out "$scratch/cert.pem" >"$scratch/openssl.log" 2>&1 ||
  fail "openssl could not make a test certificate: $(tail -n 3 "$scratch/openssl.log")"
osslsigncode sign -certs "$scratch/cert.pem" -key "$scratch/key.pem" -n "Tessaloom demo" \
  -in "$saver" -out "$scratch/signed.scr" >"$scratch/sign.log" 2>&1 || fail "osslsigncode sign: $(cat "$scratch/sign.log")"
cmp -s "$saver" "$scratch/unsigned-before.scr" || fail "signing changed the unsigned saver"

"$pack" inspect "$scratch/signed.scr" >"$scratch/inspect.txt" 2>&1 || fail "inspect cannot read the signed saver: $(cat "$scratch/inspect.txt")"
grep -q "+ signature [0-9,]* bytes)" "$scratch/inspect.txt" || fail "inspect does not see the signature: $(head -n 1 "$scratch/inspect.txt")"
"$pack" inspect "$saver" | head -n 1 >"$scratch/inspect-unsigned.txt"
grep -q "signature" "$scratch/inspect-unsigned.txt" && fail "inspect sees a signature on the unsigned saver"
ok "inspect reads the signed saver's package: $(head -n 1 "$scratch/inspect.txt" | sed 's/^[^:]*: //')"

# Signing appends and sets two header fields (the checksum and the pointer
# to the table): the unsigned saver's bytes stay as they are in front.
size=$(stat -c %s "$saver")
changed=$(cmp -l -n "$size" "$saver" "$scratch/signed.scr" | wc -l)
[ "$changed" -le 12 ] || fail "signing changed $changed bytes of the saver, not only the PE header's checksum and table pointer"
ok "the signed saver is the unsigned one, byte for byte, but for $changed header bytes, then the signature"

drawn() {
  screenshot "$scratch/signed.png" && [ "$(colours "$scratch/signed.png")" -gt 1000 ]
}
start signed "$scratch/signed.scr" /s
until_true 180 drawn || fail "the signed saver drew nothing lit within 180 s; its output ends: $(tail -n 3 "$scratch/signed.out")"
sleep 2
xdotool key space
code=$(finished signed 120)
[ "$code" = 0 ] || fail "the signed saver ended with exit code $code"
ok "the signed saver draws under Wine and ends with exit code 0"
