#!/usr/bin/env bash
# Makes the demo token in OUT (once): a demo CA, an identity and a utility
# certificate with their keys, and the token description the test token
# library presents them by. The demo token's PIN is 123456.
set -euo pipefail
out=$1
[ -f "$out/token.txt" ] && exit 0
mkdir -p "$out"
cd "$out"

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -sha256 \
  -subj "/O=Penmark Demo/CN=Penmark Demo CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

# leaf NAME "SUBJECT" POLICY
leaf() {
  cat >"$1.ext" <<EXT
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,nonRepudiation
certificatePolicies=$3
EXT
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -subj "$2" -out "$1.csr" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 1825 -sha256 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
leaf identity "/O=Penmark Demo/CN=Dana Demo" 1.2.840.114021.1.4.2
leaf utility "/O=Penmark Demo/CN=Dana Demo (Utility)" 1.2.840.114021.1.5.2

cat >token.txt <<DESC
# The demo token: one reader, one card, PIN 123456.
slot 1
  description Demo reader
  token
    label Penmark Demo
    user-pin 123456
    certificate identity.pem
    key identity.key
    certificate utility.pem
    key utility.key
    certificate ca.pem
      omit CKA_ID
DESC
echo "demo token made in $out (PIN 123456)"
