#!/usr/bin/env bash
# Builds the integrator's package: build/dist/penmark-VERSION.zip.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
. tools/common.sh
penmark_prepare
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target Penmark penmark-sign ravelin_token
bash tools/make-dist.sh "$root/build/win32" "$root/build/dist"
