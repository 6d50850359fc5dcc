#!/usr/bin/env bash
# The Wine part of tools/bench: signing sessions through the real Penmark.dll on
# the test token library, their moments from the host and from the token's
# timestamped journal, the peak memory of a session over a large text, and the
# token calls of discovery per slot and per certificate.
#
#   session.sh --build WIN32-BUILD --work DIR [--runs N] [--warmup W] [--memory LABEL:BYTES] [--no-profile]
#
# Unless --no-profile, one more session runs under `perf record` to count the
# CPU time spent inside Penmark.dll.
#
# Needs the build's penmark-bench-session.exe and a running Wine set-up
# (tools/wine-env.sh: WINEPREFIX, DISPLAY). Every signature is verified with
# `openssl cms -verify`. Exit 1 when a session fails or a signature does not
# verify; a goal missed is printed, not an error.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

build= work= runs=5 warmup=1 memory="64MiB:67108864" profile=1
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift ;;
    --work) work=$2; shift ;;
    --runs) runs=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --memory) memory=$2; shift ;;
    --no-profile) profile=0 ;;
    *) echo "session.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ -n "$build" ] && [ -n "$work" ] || { echo "session.sh: --build and --work are needed" >&2; exit 2; }
exe=$build/bin/bench_session/penmark-bench-session.exe
[ -f "$exe" ] || { echo "session.sh: $exe is not built" >&2; exit 2; }
[ -n "${WINEPREFIX:-}" ] || { echo "session.sh: no Wine set-up (tools/wine-env.sh)" >&2; exit 2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)

# The worker's fixed pause before it initialises the token library
# (kEnumerationPauseMilliseconds).
pause_ms=2000
line="I agree to the terms of this agreement, signed on the date written below."
text_of() { # LABEL BYTES: a text file of lines, made once
  local file=$work/text-$1.txt
  [ "$(stat -c %s "$file" 2>/dev/null || echo -1)" = "$2" ] || (yes "$line" || true) | head -c "$2" >"$file"
  echo "$file"
}
windows() { winepath -w "$1" 2>/dev/null; }

# session TOKEN-DIR TEXT TAG [profile]: one session; its figures in $work/TAG.fig,
# its journal in $work/TAG.journal.
session() {
  local token=$1 text=$2 tag=$3 profile=${4:-}
  local fig=$work/$tag.fig journal=$work/$tag.journal sig=$work/$tag.b64
  rm -f "$fig" "$journal" "$sig"
  local -a run=(wine "$exe" "$(windows "$text")" 123456 "$(windows "$fig")" "$(windows "$sig")")
  [ -n "$profile" ] && run=(perf record -q -e cpu-clock -F 4000 -o "$work/$tag.perf" -- "${run[@]}")
  if ! (cd "$(dirname "$exe")" &&
    PENMARK_TEST_TOKEN=$(windows "$token/token.txt") PENMARK_TEST_TOKEN_JOURNAL=$(windows "$journal") \
      PENMARK_TEST_TOKEN_JOURNAL_TIME=1 "${run[@]}" </dev/null >"$work/$tag.out" 2>&1); then
    echo "session.sh: session $tag failed:" >&2
    cat "$work/$tag.out" "$fig" >&2 2>/dev/null || true
    return 1
  fi
  base64 -d "$sig" >"$work/$tag.der"
  openssl cms -verify -binary -inform DER -in "$work/$tag.der" -content "$text" -CAfile "$token/ca.pem" \
    -purpose any -out /dev/null 2>/dev/null || { echo "session.sh: $tag does not verify" >&2; return 1; }
}

# Moments of one session in ms: pause init_to_ready click_to_return wall token person.
moments() { # TAG
  awk -F= 'FNR == NR { f[$1] = $2; next }
    /^C_/ {
      t = e = 0
      n = split($0, w, " ")
      for (i = 2; i <= n; ++i) { split(w[i], kv, "="); if (kv[1] == "time") t = kv[2]; if (kv[1] == "end") e = kv[2] }
      if (w[1] == "C_Initialize" && init == 0) init = t
      token += e - t
    }
    END {
      printf "%.1f %.1f %.1f %.1f %.1f %.1f\n", (init - f["t_call"]) / 1000, (f["t_ready"] - init) / 1000,
        (f["t_return"] - f["t_click"]) / 1000, (f["t_return"] - f["t_call"]) / 1000, token / 1000,
        (f["t_click"] - f["t_ready"]) / 1000
    }' "$work/$1.fig" "$work/$1.journal"
}

# Token calls of a session by phase: start pass1 pass2 window sign.
phases() { # TAG
  awk -v click="$(sed -n 's/^t_click=//p' "$work/$1.fig")" '
    /^C_|^T_|^RVC_/ {
      split($2, kv, "="); t = kv[2]
      if (t >= click) phase = 5
      else if ($1 == "C_GetSlotList") phase = (lists++ == 0) ? 2 : 3
      else if ($1 == "C_GetTokenInfo" && phase == 3) phase = 4
      else if (phase == 0) phase = 1
      ++count[phase]
    }
    END { printf "%d %d %d %d %d\n", count[1], count[2], count[3], count[4], count[5] }' "$work/$1.journal"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for config in 1-1 2-1 1-2; do
  bash "$here/session-token.sh" "$work/token-$config" "${config%-*}" "${config#*-}"
done
small=$(text_of 1KiB 1024)

: >"$work/moments.txt"
for i in $(seq 1 $((warmup + runs))); do
  session "$work/token-1-1" "$small" "small-$i"
  [ "$i" -gt "$warmup" ] && moments "small-$i" >>"$work/moments.txt"
done
column_median() { awk -v c="$1" '{ print $c }' "$work/moments.txt" | median; }
pause=$(column_median 1) ready=$(column_median 2) sign=$(column_median 3) wall=$(column_median 4)
token=$(column_median 5) person=$(column_median 6)
rest=$(awk -v w="$wall" -v p="$pause_ms" -v t="$token" -v q="$person" 'BEGIN { printf "%.1f", w - p - t - q }')

# Our own instructions: a profile of one more session, the samples that fall
# inside Penmark.dll's image (its OpenSSL and C++ runtime are linked into it).
ours="no profile (perf not available)"
[ "$profile" -eq 1 ] || ours="not asked for"
if [ "$profile" -eq 1 ] && command -v perf >/dev/null && perf record -q -e cpu-clock -o /dev/null true 2>/dev/null; then
  session "$work/token-1-1" "$small" profile yes
  base=$(sed -n 's/^plugin_base=//p' "$work/profile.fig") size=$(sed -n 's/^plugin_size=//p' "$work/profile.fig")
  profile_wall=$(moments profile | awk '{ print $4 }')
  ours=$(perf script -i "$work/profile.perf" -F ip 2>/dev/null |
    perl -lane 'BEGIN { ($b, $s) = @ARGV[0, 1]; @ARGV = () } $n++; $h = hex($F[0]); $m++ if $h >= $b && $h < $b + $s;
      END { printf "%.1f ms of CPU in Penmark.dll = %.2f %% of the session'"'"'s %.0f ms\n", $m / 4, 100 * $m / 4 / '"$profile_wall"', '"$profile_wall"' }' \
      "$base" "$size" 2>/dev/null)
fi

mem_label=${memory%%:*} mem_bytes=${memory##*:}
session "$work/token-1-1" "$(text_of "$mem_label" "$mem_bytes")" memory
peak=$(sed -n 's/^peak=//p' "$work/memory.fig") before=$(sed -n 's/^peak_before=//p' "$work/memory.fig")
small_peak=$(sed -n 's/^peak=//p' "$work/small-$((warmup + runs)).fig")
mem_moments=$(moments memory)

echo "Signing sessions of Penmark.dll under Wine on the test token library (1 reader, 1 identity certificate and its CA), medians of $runs sessions of a 1 KiB text after $warmup warm-up:"
echo
echo "| moment | ms |"
echo "|---|---|"
echo "| export call -> C_Initialize (the worker's fixed ${pause_ms} ms pause and the window's start) | $pause |"
echo "| C_Initialize -> the table in the window (discovery, seen by the host) | $ready |"
echo "| Sign click -> the export returns | $sign |"
echo "| whole session, export call -> return | $wall |"
echo "| in the token library (sum of the journal's call times) | $token |"
echo "| the person (table seen -> Sign clicked) | $person |"
echo "| the rest: our code, Wine's windows and journal writes | $rest |"
echo
awk -v r="$rest" -v w="$wall" 'BEGIN { printf "goal our code < 5 %% of a 1 KiB session: upper bound (the rest) %.1f %% of the wall time\n", 100 * r / w }'
echo "  profile: $ours"
echo
awk -v p="$peak" -v b="$before" -v s="$small_peak" -v t="$mem_bytes" -v l="$mem_label" -v m="$mem_moments" 'BEGIN {
  mib = 1048576; split(m, x, " ")
  printf "Session over a %s text: peak working set %.0f MiB = %.2fx the text (the host with its text before the call: %.0f MiB; a 1 KiB session: %.0f MiB); window shown with the text after %.0f ms\n", l, p / mib, p / t, b / mib, s / mib, x[1] + x[2]
  printf "goal peak < 3x the text: %s\n", p < 3 * t ? "met" : "MISSED"
}'
echo
echo "Discovery cost: token calls of each pass (from the journal), and what a reader or a certificate adds:"
echo
read -r s11 p11 q11 w11 g11 <<<"$(phases small-$((warmup + runs)))"
session "$work/token-2-1" "$small" slots2
session "$work/token-1-2" "$small" certs2
read -r s21 p21 q21 w21 g21 <<<"$(phases slots2)"
read -r s12 p12 q12 w12 g12 <<<"$(phases certs2)"
echo "| pass | 1 reader, 1 certificate | 2 readers, 1 certificate each | 1 reader, 2 certificates | per reader | per further certificate | fixed |"
echo "|---|---|---|---|---|---|---|"
row() { # NAME A B C: a reader costs B - A, a certificate more on a card C - A
  echo "| $1 | $2 | $3 | $4 | $(($3 - $2)) | $(($4 - $2)) | $((2 * $2 - $3)) |"
}
row "start (C_Initialize, RVC_SetProperty)" "$s11" "$s21" "$s12"
row "pass 1: count" "$p11" "$p21" "$p12"
row "pass 2: collect" "$q11" "$q21" "$q12"
row "the table shown (labels, PIN-pad check)" "$w11" "$w21" "$w12"
row "Sign: login, key, chain, signature, end" "$g11" "$g21" "$g12"
echo
echo "(every card holds the CA's certificate besides its own: a reader is one with a card of one certificate of the kind and the CA; the Sign pass reads the chosen card only)"
