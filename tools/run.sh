#!/usr/bin/env bash
# The run command: installs what is missing, builds the plug-in in both
# flavours and signs a sample text through each real DLL (32-bit, then 64-bit)
# under Wine with the demo token (PIN 123456), printing each signature and
# verifying it with openssl against the demo CA. With a display the person at
# it uses the window, once per DLL; without one, the window runs on Xvfb, is
# driven for you, and a picture of it is saved.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

. tools/common.sh
. tools/wine-env.sh
penmark_prepare

for flavour in win32 win64; do
  cmake --preset "$flavour" >/dev/null
  cmake --build --preset "$flavour" -j "$(nproc)" --target Penmark penmark-sign penmark-person ravelin_token
done

drive=
[ -n "${DISPLAY:-}" ] || drive=--drive
export PENMARK_DISPLAY=${DISPLAY:-}
trap wine_env_stop EXIT
for flavour in win32 win64; do
  echo "== the $flavour Penmark.dll"
  wine_env_start "$root/build/$flavour"
  bash tools/demo-sign.sh "$root/build/$flavour" $drive
  wine_env_stop
done
