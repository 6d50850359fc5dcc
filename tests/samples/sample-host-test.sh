#!/usr/bin/env bash
# The sample host's exit codes and output, with a person (penmark-person)
# answering the window: a signature made, Cancel, and no token library.
set -u
bin=$1
work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run=$here/../../tools/wine-run.sh
passed=0
failed=0
check() {  # check WHAT EXPECTED_EXIT EXPECTED_LINE EXIT OUTPUT
  if [ "$4" = "$2" ] && grep -qF "$3" <<<"$5"; then
    passed=$((passed + 1))
  else
    echo "FAIL: $1: exit $4 (expected $2), output: $5"
    failed=$((failed + 1))
  fi
}

rm -rf "$work"
mkdir -p "$work/with" "$work/without"
bash "$here/../../tools/demo-token.sh" "$work/token" >/dev/null
cp "$bin/Penmark.dll" "$bin/penmark-sign.exe" "$work/with/"
cp "$bin/Ravelin.dll" "$work/with/"
cp "$bin/Penmark.dll" "$bin/penmark-sign.exe" "$work/without/"
printf 'A text to sign.\r\n' >"$work/text.txt"
PENMARK_TEST_TOKEN=$(winepath -w "$work/token/token.txt")
export PENMARK_TEST_TOKEN
text=$(winepath -w "$work/text.txt")

# sign FOLDER PERSON_ARGS... : runs the sample with a person at the window,
# with the sample's own options in sample_args.
sample_args=()
sign() {
  local folder=$1
  shift
  if [ $# -gt 0 ]; then "$run" "$bin/penmark-person.exe" "$@" >/dev/null 2>&1 & fi
  local person=$!
  output=$(cd "$work/$folder" && "$run" ./penmark-sign.exe "${sample_args[@]}" \
    --out "$(winepath -w "$work/sig.b64")" "$text" 2>&1)
  status=$?
  [ $# -gt 0 ] && wait "$person"
}

sign with --pin 123456
check "signature made" 0 "result: 0 (RC_OK)" "$status" "$output"
if [ -s "$work/sig.b64" ] && base64 -d "$work/sig.b64" >"$work/sig.der" &&
  openssl cms -verify -binary -inform DER -in "$work/sig.der" -content "$work/text.txt" \
    -CAfile "$work/token/ca.pem" -purpose any -out /dev/null 2>/dev/null; then
  passed=$((passed + 1))
else
  echo "FAIL: the signature written does not verify"
  failed=$((failed + 1))
fi

# The second interface: SHA-256, the signature in the plug-in's memory.
rm -f "$work/sig.b64" "$work/sig.der"
sample_args=(--digest sha256)
sign with --pin 123456
sample_args=()
check "signature made with SHA-256" 0 "result: 0 (RC_OK)" "$status" "$output"
if [ -s "$work/sig.b64" ] && base64 -d "$work/sig.b64" >"$work/sig.der" &&
  openssl cms -verify -binary -inform DER -in "$work/sig.der" -content "$work/text.txt" \
    -CAfile "$work/token/ca.pem" -purpose any -out /dev/null 2>/dev/null &&
  openssl cms -cmsout -print -inform DER -in "$work/sig.der" 2>/dev/null |
  grep -q "algorithm: sha256"; then
  passed=$((passed + 1))
else
  echo "FAIL: the SHA-256 signature written does not verify or names another digest"
  failed=$((failed + 1))
fi

# RSASSA-PSS on request.
rm -f "$work/sig.b64" "$work/sig.der"
sample_args=(--digest sha384 --pss)
sign with --pin 123456
sample_args=()
check "signature made with RSASSA-PSS" 0 "result: 0 (RC_OK)" "$status" "$output"
if [ -s "$work/sig.b64" ] && base64 -d "$work/sig.b64" >"$work/sig.der" &&
  openssl cms -verify -binary -inform DER -in "$work/sig.der" -content "$work/text.txt" \
    -CAfile "$work/token/ca.pem" -purpose any -out /dev/null 2>/dev/null &&
  openssl cms -cmsout -print -inform DER -in "$work/sig.der" 2>/dev/null |
  grep -q "algorithm: rsassaPss"; then
  passed=$((passed + 1))
else
  echo "FAIL: the RSASSA-PSS signature written does not verify or names another algorithm"
  failed=$((failed + 1))
fi

rm -f "$work/sig.b64"
sign with --cancel
check "cancelled" 1 "result: 14 (RC_CANCELLED)" "$status" "$output"
[ ! -e "$work/sig.b64" ] && passed=$((passed + 1)) || { echo "FAIL: a signature file after Cancel"; failed=$((failed + 1)); }

sign without
check "no token library" 1 "result: 3 (RC_TOKEN_INIT_FAILED)" "$status" "$output"

output=$(cd "$work/with" && "$run" ./penmark-sign.exe 2>&1)
check "usage" 2 "usage: penmark-sign" "$?" "$output"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
