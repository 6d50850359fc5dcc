#!/usr/bin/env bash
# The run command: installs what is missing, builds the plug-in and signs a
# sample text through the real DLL under Wine with the demo token, then prints
# the signature and verifies it with openssl against the demo CA.
# With a display the person at it uses the window (the demo PIN is 123456);
# without one, the window is driven on Xvfb and a picture of it is saved.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash tools/setup.sh
. tools/common.sh
. tools/wine-env.sh
PENMARK_OPENSSL_MINGW=$(penmark_openssl_prefix)
export PENMARK_OPENSSL_MINGW

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target Penmark penmark-sign penmark-person ravelin_token

bin=$root/build/win32/bin
demo=$root/build/demo
bash tools/demo-token.sh "$demo/token"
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
rm -f "$demo/signature.b64" "$demo/signature.der" "$demo/window.png"

headless=0
if [ -z "${DISPLAY:-}" ]; then headless=1; fi
export PENMARK_DISPLAY=${DISPLAY:-}
trap wine_env_stop EXIT
wine_env_start "$root/build/win32"
export PENMARK_TEST_TOKEN=$(winepath -w "$demo/token/token.txt")

person=
if [ "$headless" = 1 ]; then
  echo "No display: the window runs on Xvfb and is driven for you (PIN 123456)."
  wine "$bin/penmark-person.exe" --pin 123456 --screenshot "$(winepath -w "$demo/window.bmp")" &
  person=$!
else
  echo "Sign the sample text in the window: choose the certificate, PIN 123456, Sign."
fi
status=0
(cd "$host" && wine penmark-sign.exe --out "$(winepath -w "$demo/signature.b64")" \
  "$(winepath -w "$demo/sample.txt")") || status=$?
if [ -n "$person" ]; then wait "$person" || true; fi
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
