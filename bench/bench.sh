#!/usr/bin/env bash
# tools/bench: builds what the benchmark needs (optimised, without sanitizers)
# and prints its tables: the native signing cost (native.sh) and the sessions
# of each DLL under Wine (session.sh), the 32-bit (x86) one and the 64-bit
# (x64) one, in tables of the same shape. Options (defaults in brackets):
#   --runs N [11]  --warmup W [2]   runs of each native command, and warm-up rounds
#   --session-runs N [5]            1 KiB sessions under Wine (after one warm-up)
#   --no-wine                       the native part only
#   --build DIR [build/bench]       build and work folders
#   --jobs J [number of CPUs]       parallel build jobs
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

runs=11 warmup=2 session_runs=5 wine=1 build=$root/build/bench jobs=$(nproc)
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --session-runs) session_runs=$2; shift ;;
    --no-wine) wine=0 ;;
    --build) build=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    *) echo "tools/bench: unknown option $1 (see bench/README.md)" >&2; exit 2 ;;
  esac
  shift
done
mkdir -p "$build"
build=$(cd "$build" && pwd)

bash tools/setup.sh
. tools/common.sh

echo "== native: build (Release, no sanitizers) in $build/native" >&2
cmake -S . -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENMARK_SANITIZE=OFF >/dev/null
cmake --build "$build/native" -j "$jobs" --target penmark-bench-sign penmark-bench-run softhsm_bridge >/dev/null
echo "== native: signing cost" >&2
status=0
# The same table for each interface's digest with the RSA key: SHA-1 (the
# first), SHA-256 (the second's default); then the EC P-256 key on the second
# interface's road.
first=1
for table in rsa:sha1 rsa:sha256 ec:sha256; do
  [ "$first" -eq 1 ] || echo
  first=0
  bash bench/native.sh --bin "$build/native/bin" --work "$build/native/bench" --runs "$runs" \
    --warmup "$warmup" --key "${table%%:*}" --digest "${table##*:}" || status=$?
done
if [ "$status" -eq 77 ]; then
  echo "tools/bench: the native part needs openssl's PKCS#11 engine (Debian package libengine-pkcs11-openssl)" >&2
  status=1
fi
[ "$wine" -eq 1 ] || exit "$status"

PENMARK_OPENSSL_MINGW=$(penmark_openssl_prefix win32)
PENMARK_OPENSSL_MINGW64=$(penmark_openssl_prefix win64)
export PENMARK_OPENSSL_MINGW PENMARK_OPENSSL_MINGW64
. tools/wine-env.sh
trap wine_env_stop EXIT
for flavour in win32 win64; do
  arch=$([ "$flavour" = win32 ] && echo x86 || echo x64)
  echo >&2
  echo "== $flavour: build in $build/$flavour" >&2
  cmake --preset "$flavour" -B "$build/$flavour" >/dev/null
  cmake --build "$build/$flavour" -j "$jobs" --target penmark-bench-session >/dev/null
  echo "== $flavour: sessions under Wine" >&2
  wine_env_start "$build/$flavour"
  echo
  echo "### $arch: the $flavour Penmark.dll"
  echo
  bash bench/session.sh --build "$build/$flavour" --work "$build/$flavour/bench" --runs "$session_runs" \
    --warmup 1 || status=1
  wine_env_stop
done
exit "$status"
