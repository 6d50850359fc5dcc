#!/usr/bin/env bash
# The fuzz targets (fuzz/): builds them with clang, libFuzzer, ASan (with
# LeakSanitizer) and UBSan, and runs them.
#   tools/fuzz.sh                 regression: each target a fixed number of runs
#                                 from a fixed seed over its corpus (seconds)
#   tools/fuzz.sh --long SECONDS  each target SECONDS long, all in parallel; the
#                                 corpus grows in BUILD/corpus, crashes go to
#                                 BUILD/artifacts; prints runs, coverage, crashes
#   tools/fuzz.sh --seeds         rewrites fuzz/corpus with fresh fixtures
# BUILD is build/fuzz, or PENMARK_FUZZ_BUILD. Exits non-zero on any finding.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PENMARK_FUZZ_BUILD:-$root/build/fuzz}
targets=(certificate subject expiry display discovery)
regression_runs=${PENMARK_FUZZ_RUNS:-3000}

mode=regression
seconds=0
case "${1:-}" in
  "") ;;
  --long) mode=long; seconds=${2:?"--long needs a number of seconds"} ;;
  --seeds) mode=seeds ;;
  *) echo "usage: $0 [--long SECONDS | --seeds]" >&2; exit 2 ;;
esac

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

if [ "$mode" = seeds ]; then
  rm -rf "$root/fuzz/corpus"
  "$build/bin/penmark-fuzz-seeds" "$root/fuzz/corpus"
  find "$root/fuzz/corpus" -type f | wc -l | xargs echo "seeds written:"
  exit 0
fi

status=0
if [ "$mode" = regression ]; then
  # New inputs go to a scratch folder, never into the repository's corpus.
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  for t in "${targets[@]}"; do
    mkdir -p "$scratch/$t"
    start=$SECONDS
    if "$build/bin/${t}_fuzzer" -runs="$regression_runs" -seed=1 -max_len=65536 \
        -artifact_prefix="$scratch/" "$scratch/$t" "$root/fuzz/corpus/$t" >"$scratch/$t.log" 2>&1; then
      echo "fuzz $t: $(grep -o 'cov: [0-9]*' "$scratch/$t.log" | tail -1), $regression_runs runs in $((SECONDS - start)) s, clean"
    else
      echo "fuzz $t: FAILED"; tail -40 "$scratch/$t.log"; status=1
    fi
  done
  exit "$status"
fi

# Long run: every target at once, each with its own growing corpus.
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  "$build/bin/${t}_fuzzer" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t" "$root/fuzz/corpus/$t" \
    >"$build/$t-long.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  rc=0; wait "${pids[$i]}" || rc=$?
  runs=$(awk '/stat::number_of_executed_units/{print $2}' "$build/$t-long.log")
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$build/$t-long.log" | tail -1)
  crashes=$(find "$build/artifacts/$t" -type f | wc -l)
  echo "fuzz $t: ${runs:-?} runs in $seconds s, $cov, corpus $(find "$build/corpus/$t" -type f | wc -l), findings $crashes, exit $rc"
  [ "$rc" -eq 0 ] && [ "$crashes" -eq 0 ] || status=1
done
exit "$status"
