#!/usr/bin/env bash
# Makes a fresh SoftHSM2 token in OUT: a key pair generated on the token, the
# signer's certificate for it (identity policy, issued by a test CA made with
# OpenSSL) and the CA certificate stored beside it. SOFTHSM2_CONF=OUT/softhsm2.conf.
set -euo pipefail
out=$1
module=${PENMARK_SOFTHSM_MODULE:-/usr/lib/softhsm/libsofthsm2.so}
pin=123456

rm -rf "$out"
mkdir -p "$out/tokens"
cd "$out"
cat >softhsm2.conf <<CONF
directories.tokendir = $out/tokens
objectstore.backend = file
log.level = ERROR
CONF
export SOFTHSM2_CONF="$out/softhsm2.conf"
p11() { pkcs11-tool --module "$module" "$@" >/dev/null 2>&1; }

softhsm2-util --init-token --free --label "Penmark SoftHSM" --pin "$pin" --so-pin 12345678 >/dev/null
p11 --login --pin "$pin" --keypairgen --key-type rsa:2048 --id 01 --label signer
p11 --read-object --type pubkey --id 01 --output-file signer-public.der
openssl pkey -pubin -inform DER -in signer-public.der -out signer-public.pem

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -sha256 \
  -subj "/O=Penmark Tests/CN=Penmark Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
cat >signer.ext <<EXT
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,nonRepudiation
certificatePolicies=1.2.840.114021.1.4.2
EXT
# The request only carries the subject; the certificate gets the token's key.
openssl req -new -key ca.key -subj "/O=Penmark Tests/CN=SoftHSM Signer" -out signer.csr
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -sha256 \
  -force_pubkey signer-public.pem -extfile signer.ext -out signer.pem 2>/dev/null
openssl x509 -in signer.pem -outform DER -out signer.der
openssl x509 -in ca.pem -outform DER -out ca.der

p11 --login --pin "$pin" --write-object signer.der --type cert --id 01 --label signer
p11 --login --pin "$pin" --write-object ca.der --type cert --id 02 --label ca
echo "SoftHSM2 token ready in $out"
