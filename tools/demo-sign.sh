#!/usr/bin/env bash
# Signs the sample text through the real DLL under Wine with the demo token,
# prints the signature and verifies it with openssl against the demo CA.
#   tools/demo-sign.sh BUILD_DIR [--drive]
# Expects a built win32 or win64 tree and a running Wine set-up of that tree
# (tools/wine-env.sh).
# --drive: a program plays the person at the window (types the demo PIN,
# saves a picture, presses Sign); otherwise the person at the display does.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
drive=${2:-}
bin=$build/bin
demo=$build/demo

bash "$root/tools/demo-token.sh" "$demo/token"
host=$demo/host
mkdir -p "$host"
# The host's folder: the plug-in, and the demo token library as Ravelin.dll.
cp "$bin/Penmark.dll" "$bin/penmark-sign.exe" "$host/"
cp "$bin/Ravelin.dll" "$host/Ravelin.dll"
cat >"$demo/sample.txt" <<'TEXT'
Purchase order 2026-118
Deliver 40 reams of paper to the Penmark office.
Total: 212.00
TEXT
rm -f "$demo/signature.b64" "$demo/signature.der" "$demo/window.png" "$demo/window.bmp"
PENMARK_TEST_TOKEN=$(winepath -w "$demo/token/token.txt")
export PENMARK_TEST_TOKEN

person=
if [ "$drive" = --drive ]; then
  echo "The window is driven for you (PIN 123456)."
  wine "$bin/penmark-person.exe" --pin 123456 --screenshot "$(winepath -w "$demo/window.bmp")" &
  person=$!
else
  echo "Sign the sample text in the window: PIN 123456, then Sign."
fi
status=0
(cd "$host" && wine penmark-sign.exe --out "$(winepath -w "$demo/signature.b64")" \
  "$(winepath -w "$demo/sample.txt")") || status=$?
if [ -n "$person" ]; then wait "$person" || status=1; fi
if [ -f "$demo/window.bmp" ]; then
  convert "$demo/window.bmp" "$demo/window.png" && rm -f "$demo/window.bmp"
  echo "Picture of the signing window: $demo/window.png"
fi
[ "$status" -eq 0 ] || { echo "signing did not succeed (exit $status)"; exit 1; }

echo "Signature (base64 DER PKCS#7, detached):"
cat "$demo/signature.b64"
echo
base64 -d "$demo/signature.b64" >"$demo/signature.der"
echo "Verifying with openssl cms against the demo CA:"
openssl cms -verify -binary -inform DER -in "$demo/signature.der" -content "$demo/sample.txt" \
  -CAfile "$demo/token/ca.pem" -purpose any -out /dev/null
