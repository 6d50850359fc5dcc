#!/usr/bin/env bash
# The native part of tools/bench: signing cost against `openssl dgst -sha1` and
# against `openssl cms -sign` with the PKCS#11 engine, on a fresh SoftHSM2 token.
#
#   native.sh --bin BIN --work DIR [--sizes "LABEL:BYTES ..."] [--runs N] [--warmup W]
#             [--digest sha1|sha256]
#
# With --digest sha256 (the second interface's default) every command signs
# and digests with SHA-256; the table keeps its shape.
#
# BIN is a native build's bin folder (softhsm/penmark-bench-sign beside the
# bridge softhsm/Ravelin.dll, and penmark-bench-run). The token, the texts and
# the signatures go to DIR. Prints the table and the goals. The last signature
# of (a) and of (c) at each size is verified with `openssl cms -verify`. Exit 1
# when a command fails, a signature does not verify or a row is missing (a goal
# missed is printed, not an error); 77 when the engine is not installed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

bin= work= runs=5 warmup=1 digest=sha1
sizes="1KiB:1024 10MiB:10485760 100MiB:104857600"
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$2; shift ;;
    --work) work=$2; shift ;;
    --sizes) sizes=$2; shift ;;
    --runs) runs=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --digest) digest=$2; shift ;;
    *) echo "native.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ -n "$bin" ] && [ -n "$work" ] || { echo "native.sh: --bin and --work are needed" >&2; exit 2; }
case $digest in
  sha1) digest_arg= ;;
  sha256) digest_arg=sha256 ;;
  *) echo "native.sh: --digest is sha1 or sha256" >&2; exit 2 ;;
esac

softhsm=${PENMARK_SOFTHSM_MODULE:-/usr/lib/softhsm/libsofthsm2.so}
engine=$(openssl version -e | sed -n 's/^ENGINESDIR: "\(.*\)"$/\1/p')/pkcs11.so
if [ ! -f "$engine" ]; then
  echo "native.sh: no PKCS#11 engine at $engine (Debian package libengine-pkcs11-openssl)" >&2
  exit 77
fi
sign=$bin/softhsm/penmark-bench-sign
for f in "$sign" "$bin/softhsm/Ravelin.dll" "$bin/penmark-bench-run"; do
  [ -e "$f" ] || { echo "native.sh: $f is not built" >&2; exit 2; }
done

mkdir -p "$work"
work=$(cd "$work" && pwd)
token=$work/token
bash "$root/tests/softhsm/make-token.sh" "$token" >/dev/null
export SOFTHSM2_CONF=$token/softhsm2.conf PKCS11_MODULE_PATH=$softhsm
key="pkcs11:token=Penmark%20SoftHSM;id=%01;type=private;pin-value=123456"

# Texts of lines, as a person's documents are; the same bytes on every run.
line="I agree to the terms of this agreement, signed on the date written below."
plan=$work/plan.tsv
: >"$plan"
for size in $sizes; do
  label=${size%%:*} bytes=${size##*:}
  text=$work/text-$label.txt
  [ "$(stat -c %s "$text" 2>/dev/null || echo -1)" = "$bytes" ] || (yes "$line" || true) | head -c "$bytes" >"$text"
  printf '%s\t%s\ta\t%s\t%s\t%s\t%s%s\n' "$label" "$bytes" "$sign" "$text" 123456 "$work/a-$label.b64" "${digest_arg:+	$digest_arg}" >>"$plan"
  printf '%s\t%s\tb\topenssl\tdgst\t-%s\t%s\n' "$label" "$bytes" "$digest" "$text" >>"$plan"
  printf '%s\t%s\tc\topenssl\tcms\t-sign\t-binary\t-md\t'"$digest"'\t-nosmimecap\t-engine\tpkcs11\t-keyform\tengine\t-inkey\t%s\t-signer\t%s\t-certfile\t%s\t-in\t%s\t-outform\tDER\t-out\t%s\n' \
    "$label" "$bytes" "$key" "$token/signer.pem" "$token/ca.pem" "$text" "$work/c-$label.der" >>"$plan"
done

results=$work/results.txt
"$bin/penmark-bench-run" --warmup "$warmup" --runs "$runs" "$plan" 2>"$work/run.err" >"$results" || {
  cat "$work/run.err" >&2
  exit 1
}

failures=0
verify() {
  if ! openssl cms -verify -binary -inform DER -in "$1" -content "$2" -CAfile "$token/ca.pem" \
    -purpose any -out /dev/null 2>/dev/null; then
    echo "native.sh: $1 does not verify over $2" >&2
    failures=$((failures + 1))
  fi
}
for size in $sizes; do
  label=${size%%:*}
  base64 -d "$work/a-$label.b64" >"$work/a-$label.der"
  verify "$work/a-$label.der" "$work/text-$label.txt"
  verify "$work/c-$label.der" "$work/text-$label.txt"
done

echo "Signing a text on a SoftHSM2 token (RSA-2048, $digest), medians of $runs runs after $warmup warm-up round(s), commands alternating:"
echo "(a) penmark-bench-sign: the whole process: maps the text, binds the token library (bridge), discovery and signing through the signing core (certificate found, login, key, signature)"
echo "(b) openssl dgst -$digest of the file"
echo "(c) openssl cms -sign -binary -md $digest -nosmimecap, libp11 engine on the same key, signer and CA certificates included"
echo
awk -v sizes="$sizes" -v runs="$runs" -v digest="$digest" '
  { ms[$1, $3] = $4; lo[$1, $3] = $5; hi[$1, $3] = $6; kib[$1, $3] = $7; bytes[$1] = $2; n[$1, $3] = $8 }
  function fmt(v) { return v >= 100 ? sprintf("%.0f", v) : sprintf("%.1f", v) }
  END {
    print "| text | (a) ours | (b) dgst -" digest " | (c) cms -sign, engine | a/b | a/c | (a) peak memory |"
    print "|---|---|---|---|---|---|---|"
    count = split(sizes, list, " ")
    rows = 0; abMet = ""; acMet = 1; largest = ""
    for (i = 1; i <= count; ++i) {
      split(list[i], part, ":"); s = part[1]
      if (!((s, "a") in ms) || !((s, "b") in ms) || !((s, "c") in ms) || n[s, "a"] != runs) continue
      ++rows
      ab = ms[s, "a"] / ms[s, "b"]; ac = ms[s, "a"] / ms[s, "c"]
      mib = kib[s, "a"] / 1024
      share = bytes[s] >= 1048576 ? sprintf(" (%.2fx the text)", kib[s, "a"] * 1024 / bytes[s]) : ""
      printf "| %s | %s ms | %s ms | %s ms | %.2f | %.2f | %.1f MiB%s |\n", s, fmt(ms[s, "a"]), fmt(ms[s, "b"]), fmt(ms[s, "c"]), ab, ac, mib, share
      if (ac >= 1.0) acMet = 0
      largest = s; largestAb = ab
    }
    print ""
    if (rows == 0) { print "no complete row"; exit 1 }
    printf "goal a/b <= 1.05 at the largest text (%s): %.2f, %s\n", largest, largestAb, largestAb <= 1.05 ? "met" : "MISSED"
    printf "goal a/c < 1.0 at every size: %s\n", acMet ? "met" : "MISSED"
    if (rows != count) { print "rows missing"; exit 1 }
  }' "$results" || failures=$((failures + 1))
echo "(ranges, min-max ms: $(awk '{printf "%s %s %s-%s; ", $1, $3, $5, $6}' "$results"))"

if [ "$failures" -gt 0 ]; then
  echo "native.sh: $failures check(s) failed" >&2
  exit 1
fi
exit 0
