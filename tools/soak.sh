#!/usr/bin/env bash
# The soak: N signing sessions in one host process through the real Penmark.dll
# under Wine with the demo token, driven as a person would (sign, cancel, a
# wrong then the right PIN, sign, over and over), and what the process grew by
# per session after the warm-up: heap bytes and blocks, GDI objects, windows
# and menus, kernel handles, threads (bench/SessionSoak.cpp). Exit 1 when a
# session ended otherwise than it should, anything grew, or a C_Initialize had
# no C_Finalize. It also tells where the (long, wrong) PIN is left in the host's
# memory after the sessions.
#
#   tools/soak.sh [--build WINDOWS-BUILD (build/win32, or build/win64)] [--sessions N] [--warmup W]
#
# Uses the running Wine set-up when WINEPREFIX is set (the test run's), or
# starts one of the build's own (BUILD/wine) and stops it after.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

build=$root/build/win32 sessions=200 warmup=8
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift ;;
    --sessions) sessions=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    *) echo "soak.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
exe=$build/bin/bench_soak/penmark-soak.exe
[ -f "$exe" ] || { echo "soak.sh: $exe is not built" >&2; exit 2; }

if [ -z "${WINEPREFIX:-}" ]; then
  . "$root/tools/wine-env.sh"
  trap wine_env_stop EXIT
  wine_env_start "$build"
fi

work=$build/soak
mkdir -p "$work"
bash "$root/tools/demo-token.sh" "$build/demo/token"
journal=$work/journal.txt
rm -f "$journal"

status=0
(cd "$(dirname "$exe")" &&
  PENMARK_TEST_TOKEN=$(winepath -w "$build/demo/token/token.txt" 2>/dev/null) \
    PENMARK_TEST_TOKEN_JOURNAL=$(winepath -w "$journal" 2>/dev/null) \
    wine "$exe" "$sessions" "$warmup" 123456 </dev/null) || status=1

touch "$journal"
initialized=$(grep -c '^C_Initialize .*rv=0x00000000' "$journal" || true)
finalized=$(grep -c '^C_Finalize .*rv=0x00000000' "$journal" || true)
echo "token library: $initialized C_Initialize, $finalized C_Finalize"
[ "$initialized" -gt 0 ] && [ "$initialized" = "$finalized" ] || status=1
exit "$status"
