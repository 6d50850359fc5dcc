#!/usr/bin/env bash
# Verifies each signature the end-to-end signing test wrote (NAME.der over
# NAME.txt, chained to ca.pem) with the openssl and GnuTLS command-line tools.
set -u
dir=$1
passed=0
failed=0
shopt -s nullglob
signatures=("$dir"/*.der)
if [ ${#signatures[@]} -eq 0 ]; then
  echo "FAIL: no signatures in $dir"
  exit 1
fi
for signature in "${signatures[@]}"; do
  text=${signature%.der}.txt
  name=$(basename "${signature%.der}")
  if openssl cms -verify -binary -inform DER -in "$signature" -content "$text" \
    -CAfile "$dir/ca.pem" -purpose any -out /dev/null 2>"$dir/$name.openssl.log"; then
    passed=$((passed + 1))
  else
    echo "FAIL: openssl cms refused $name: $(cat "$dir/$name.openssl.log")"
    failed=$((failed + 1))
  fi
  # certtool reads an empty content file as no content at all, and takes every
  # RSASSA-PSS signer info for SHA-256 whatever its parameters (NAME.openssl-only).
  [ -s "$text" ] || continue
  case $name in *.openssl-only) continue ;; esac
  if certtool --p7-verify --inder --infile "$signature" --load-data "$text" \
    --load-ca-certificate "$dir/ca.pem" >"$dir/$name.certtool.log" 2>&1; then
    passed=$((passed + 1))
  else
    echo "FAIL: certtool refused $name: $(cat "$dir/$name.certtool.log")"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
