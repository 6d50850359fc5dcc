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
for flavour in win32 win64; do
  echo "== $flavour: configure and build"
  cmake --preset "$flavour" >/dev/null
  cmake --build --preset "$flavour" -j "$jobs"
done
echo "== static checks (native and win32-only sources)"
bash tools/tidy.sh build/native build/win32 || status=1

# One Wine set-up at a time, each flavour in its own prefix: win32's is 32-bit,
# win64's 64-bit (it runs the cross-architecture and package tests' 32-bit
# programs too).
trap wine_env_stop EXIT
for flavour in win32 win64; do
  echo "== $flavour: tests under Wine"
  wine_env_start "$root/build/$flavour"
  ctest --preset "$flavour" -j "$jobs" || status=1
  wine_env_stop
done

exit "$status"
