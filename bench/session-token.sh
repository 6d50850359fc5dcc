#!/usr/bin/env bash
# session-token.sh OUT SLOTS CERTIFICATES: a token description for the test
# token library in OUT/token.txt: SLOTS readers, each with a card that holds
# CERTIFICATES identity certificates with their keys (user PIN 123456) and the
# CA's certificate. The CA and the keys are made once in OUT and reused.
set -euo pipefail
out=$1 slots=$2 certificates=$3
mkdir -p "$out"
cd "$out"
if [ ! -f ca.pem ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -sha256 \
    -subj "/O=Penmark Bench/CN=Penmark Bench CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,nonRepudiation" \
    "certificatePolicies=1.2.840.114021.1.13.2" >leaf.ext
fi
leaf() {
  local name=$1
  [ -f "$name.pem" ] && return
  openssl req -new -newkey rsa:2048 -nodes -keyout "$name.key" -subj "/O=Penmark Bench/CN=$name" \
    -out "$name.csr" 2>/dev/null
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -sha256 \
    -extfile leaf.ext -out "$name.pem" 2>/dev/null
}
{
  for s in $(seq 1 "$slots"); do
    echo "slot $s"
    echo "  token"
    echo "    label Bench Card $s"
    echo "    user-pin 123456"
    for c in $(seq 1 "$certificates"); do
      leaf "signer-$s-$c"
      echo "    certificate signer-$s-$c.pem"
      echo "    key signer-$s-$c.key"
    done
    echo "    certificate ca.pem"
  done
} >token.txt
