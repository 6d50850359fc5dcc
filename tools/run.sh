#!/usr/bin/env bash
# The run command: installs what is missing, builds the product DLL and loads it
# in a small host under Wine, which lists the DLL's exports.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash tools/setup.sh
. tools/common.sh
. tools/wine-env.sh
PENMARK_OPENSSL_MINGW=$(penmark_openssl_prefix)
export PENMARK_OPENSSL_MINGW

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target Penmark penmark-list-exports

# A person's own display is used when there is one; otherwise Xvfb.
export PENMARK_DISPLAY=${DISPLAY:-}
trap wine_env_stop EXIT
wine_env_start "$root/build/win32"
wine "$root/build/win32/bin/penmark-list-exports.exe" Penmark.dll
