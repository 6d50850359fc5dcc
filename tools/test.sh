#!/usr/bin/env bash
# The test command: installs what is missing, builds both flavours and runs every
# test. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

. tools/common.sh
. tools/wine-env.sh
penmark_prepare

jobs=$(nproc)
status=0

echo "== native: configure and build"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
echo "== native: tests"
ctest --preset native -j "$jobs" || status=1
echo "== native: fuzz regression"
bash tools/fuzz.sh || status=1
echo "== win32: configure and build"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
echo "== static checks (native and win32-only sources)"
bash tools/tidy.sh build/native build/win32 || status=1

echo "== win32: tests under Wine"
trap wine_env_stop EXIT
wine_env_start "$root/build/win32"
ctest --preset win32 -j "$jobs" || status=1
wine_env_stop

exit "$status"
