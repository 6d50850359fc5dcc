#!/usr/bin/env bash
# The native part of tools/bench: signing cost against `openssl dgst -sha1` and
# against `openssl cms -sign` with the PKCS#11 engine, on a fresh SoftHSM2 token.
#
#   native.sh --bin BIN --work DIR [--sizes "LABEL:BYTES ..."] [--runs N] [--warmup W]
#             [--digest sha1|sha256] [--key rsa|ec]
#
# With --digest sha256 (the second interface's default) every command signs
# and digests with SHA-256; the table keeps its shape. With --key ec every
# command signs with the EC P-256 key of the token's second store (SHA-256
# only), (a) on the second interface's road (penmark-bench-sign's "ec").
#
# At the first size a fourth command, (p), runs (a) again with --phases, and a
# second table breaks its time down by phase (bench/SignPhases.h).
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

bin= work= runs=5 warmup=1 digest=sha1 keykind=rsa
sizes="1KiB:1024 10MiB:10485760 100MiB:104857600"
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$2; shift ;;
    --work) work=$2; shift ;;
    --sizes) sizes=$2; shift ;;
    --runs) runs=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --digest) digest=$2; shift ;;
    --key) keykind=$2; shift ;;
    *) echo "native.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ -n "$bin" ] && [ -n "$work" ] || { echo "native.sh: --bin and --work are needed" >&2; exit 2; }
case $digest in
  sha1) road= ;;
  sha256) road=sha256 ;;
  *) echo "native.sh: --digest is sha1 or sha256" >&2; exit 2 ;;
esac
case $keykind in
  rsa) keyname=RSA-2048 ;;
  ec)
    [ "$digest" = sha256 ] || { echo "native.sh: --key ec signs with sha256 only" >&2; exit 2; }
    road=ec keyname="EC P-256" ;;
  *) echo "native.sh: --key is rsa or ec" >&2; exit 2 ;;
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
export PKCS11_MODULE_PATH=$softhsm
if [ "$keykind" = ec ]; then
  export SOFTHSM2_CONF=$token/ec/softhsm2.conf
  key="pkcs11:token=Penmark%20SoftHSM%20EC;id=%01;type=private;pin-value=123456"
  signer=$token/ec/signer.pem
else
  export SOFTHSM2_CONF=$token/softhsm2.conf
  key="pkcs11:token=Penmark%20SoftHSM;id=%01;type=private;pin-value=123456"
  signer=$token/signer.pem
fi
tag=$keykind-$digest
phases=$work/phases-$tag.txt
rm -f "$phases"

# Texts of lines, as a person's documents are; the same bytes on every run.
line="I agree to the terms of this agreement, signed on the date written below."
plan=$work/plan-$tag.tsv
: >"$plan"
first=${sizes%% *} first=${first%%:*}
for size in $sizes; do
  label=${size%%:*} bytes=${size##*:}
  text=$work/text-$label.txt
  [ "$(stat -c %s "$text" 2>/dev/null || echo -1)" = "$bytes" ] || (yes "$line" || true) | head -c "$bytes" >"$text"
  printf '%s\t%s\ta\t%s\t%s\t%s\t%s%s\n' "$label" "$bytes" "$sign" "$text" 123456 "$work/a-$label.b64" "${road:+	$road}" >>"$plan"
  [ "$label" != "$first" ] ||
    printf '%s\t%s\tp\t%s\t--phases\t%s\t%s\t%s\t%s%s\n' "$label" "$bytes" "$sign" "$phases" "$text" 123456 "$work/p-$label.b64" "${road:+	$road}" >>"$plan"
  printf '%s\t%s\tb\topenssl\tdgst\t-%s\t%s\n' "$label" "$bytes" "$digest" "$text" >>"$plan"
  printf '%s\t%s\tc\topenssl\tcms\t-sign\t-binary\t-md\t'"$digest"'\t-nosmimecap\t-engine\tpkcs11\t-keyform\tengine\t-inkey\t%s\t-signer\t%s\t-certfile\t%s\t-in\t%s\t-outform\tDER\t-out\t%s\n' \
    "$label" "$bytes" "$key" "$signer" "$token/ca.pem" "$text" "$work/c-$label.der" >>"$plan"
done

results=$work/results-$tag.txt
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
base64 -d "$work/p-$first.b64" >"$work/p-$first.der"
verify "$work/p-$first.der" "$work/text-$first.txt"

echo "Signing a text on a SoftHSM2 token ($keyname, $digest), medians of $runs runs after $warmup warm-up round(s), commands alternating:"
echo "(a) penmark-bench-sign${road:+ $road}: the whole process: maps the text, binds the token library (bridge), discovery and signing through the signing core (certificate found, login, key, signature)"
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

# The breakdown of (p): the last `runs` lines of its phases file are the
# counted runs (the warm-up rounds come first).
echo
echo "Where (a) spends its time at $first: (p), the same command recording its phases, medians of $runs runs (ms):"
echo
tail -n "$runs" "$phases" | awk -v runs="$runs" -v first="$first" -v results="$results" '
  function median(name,   i, j, x, count, v) {
    count = 0
    for (i = 1; i <= NR; ++i) if ((i, name) in value) v[++count] = value[i, name]
    for (i = 2; i <= count; ++i) { x = v[i]; for (j = i - 1; j > 0 && v[j] > x; --j) v[j + 1] = v[j]; v[j + 1] = x }
    lo[name] = v[1]; hi[name] = v[count]
    return count % 2 ? v[(count + 1) / 2] : (v[count / 2] + v[count / 2 + 1]) / 2
  }
  function cell(name) { return sprintf("%.2f", median(name)) }
  function range(name) { median(name); return sprintf("%.2f-%.2f", lo[name], hi[name]) }
  function row(title, name, token, own) {
    printf "| %s | %s | %s | %s | %s |\n", title, cell(name), range(name), token, own
  }
  {
    for (i = 1; i <= NF; ++i) { split($i, kv, "="); value[NR, kv[1]] = kv[2] + 0 }
    split("start count fill chain finalize", list, " ")
    for (k in list) value[NR, list[k] "_own"] = value[NR, list[k]] - value[NR, list[k] "_token"]
    value[NR, "signing"] = value[NR, "sign"] - value[NR, "chain"] - value[NR, "check"]
    value[NR, "signing_own"] = value[NR, "signing"] - value[NR, "sign_token"]
    value[NR, "bridge"] = value[NR, "bridge_loading"] + value[NR, "bridge_sessions"] + value[NR, "bridge_slot_lists"]
  }
  END {
    if (NR != runs) { print "phases of " NR " runs, not " runs; exit 1 }
    while ((getline line < results) > 0) {
      split(line, f, " ")
      if (f[1] == first) total[f[3]] = f[4]
    }
    if (!("p" in total) || !("a" in total)) { print "no (p) or (a) row at " first; exit 1 }
    print "| phase | median | min-max | in the token library | ours |"
    print "|---|---|---|---|---|"
    printf "| process start to main: exec, dynamic loading, libcrypto and libstdc++ started ((p) less its main) | %.2f | | | |\n", total["p"] - median("main")
    row("text mapped, token library (the bridge) bound: the host'"'"'s part", "text", "", "")
    row("library start: C_Initialize", "start", cell("start_token"), cell("start_own"))
    row("discovery, count pass: every certificate read and parsed, policy and key kind", "count", cell("count_token"), cell("count_own"))
    row("discovery, fill pass: read again, entries made, key flags probed", "fill", cell("fill_token"), cell("fill_own"))
    row("signing: session, login, key, token digest and signature, the structure", "signing",
        sprintf("%s: login %s, key %s, digest %s, signature %s, others %s", cell("sign_token"), cell("login"),
                cell("key"), cell("digest"), cell("signature"), cell("other_calls")), cell("signing_own"))
    row("chain reading: the issuer lookups", "chain", cell("chain_token"), cell("chain_own"))
    row("self-check: SignatureMatchesCertificate", "check", "", cell("check"))
    row("C_Finalize", "finalize", cell("finalize_token"), cell("finalize_own"))
    row("output: base64, the signature file written: the host'"'"'s part", "output", "", "")
    printf "| the whole process, (p) | %.2f | | | |\n", total["p"]
    print ""
    printf "(p) against (a): %.2f ms against %.2f ms; main %s ms of it. libcrypto started by the core (InitialiseCryptoLibrary, every call): %s ms.\n",
      total["p"], total["a"], cell("main"), cell("crypto_init")
    printf "Of the token library'"'"'s time, the bridge'"'"'s: SoftHSM2 loaded %s ms (at C_Initialize), the sessions it keeps %s ms (C_Initialize, C_Finalize), the slot lists it filters %s ms (discovery); %s ms in all.\n",
      cell("bridge_loading"), cell("bridge_sessions"), cell("bridge_slot_lists"), cell("bridge")
  }' || failures=$((failures + 1))

if [ "$failures" -gt 0 ]; then
  echo "native.sh: $failures check(s) failed" >&2
  exit 1
fi
exit 0
