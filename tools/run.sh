#!/usr/bin/env bash
# The run command: installs what is missing, builds the plug-in and signs a
# sample text through the real DLL under Wine with the demo token (PIN 123456),
# then prints the signature and verifies it with openssl against the demo CA.
# With a display the person at it uses the window; without one, the window
# runs on Xvfb, is driven for you, and a picture of it is saved.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

. tools/common.sh
. tools/wine-env.sh
penmark_prepare

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target Penmark penmark-sign penmark-person ravelin_token

drive=
[ -n "${DISPLAY:-}" ] || drive=--drive
export PENMARK_DISPLAY=${DISPLAY:-}
trap wine_env_stop EXIT
wine_env_start "$root/build/win32"
bash tools/demo-sign.sh "$root/build/win32" $drive
