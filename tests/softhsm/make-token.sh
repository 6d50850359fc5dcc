#!/usr/bin/env bash
# Makes fresh SoftHSM2 tokens in two stores, user PIN 123456, SO PIN 12345678:
#   OUT (SOFTHSM2_CONF=OUT/softhsm2.conf): token "Penmark SoftHSM" holding an
#     RSA 2048 key pair generated on the token (id 01, label "signer"), the
#     signer's certificate for it (id 01, label "signer", CN "SoftHSM Signer",
#     identity policy 1.2.840.114021.1.4.2) and the CA certificate (id 02,
#     label "ca")
#   OUT/ec (SOFTHSM2_CONF=OUT/ec/softhsm2.conf): token "Penmark SoftHSM EC"
#     holding an EC P-256 key pair generated on the token (id 01, label
#     "ec-signer"), its certificate (id 01, label "ec-signer", CN "SoftHSM EC
#     Signer", the same policy) and the CA certificate (id 02, label "ca")
# Both certificates are issued by one test CA made with OpenSSL (OUT/ca.pem).
# The EC token has a store of its own, so the first store holds exactly what
# it held before: one identity certificate on one token.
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

mkdir -p "$out/ec/tokens"
cat >ec/softhsm2.conf <<CONF
directories.tokendir = $out/ec/tokens
objectstore.backend = file
log.level = ERROR
CONF
export SOFTHSM2_CONF="$out/ec/softhsm2.conf"
softhsm2-util --init-token --free --label "Penmark SoftHSM EC" --pin "$pin" --so-pin 12345678 >/dev/null
p11 --login --pin "$pin" --keypairgen --key-type EC:prime256v1 --id 01 --label ec-signer
p11 --read-object --type pubkey --id 01 --output-file ec/signer-public.der
openssl pkey -pubin -inform DER -in ec/signer-public.der -out ec/signer-public.pem
openssl req -new -key ca.key -subj "/O=Penmark Tests/CN=SoftHSM EC Signer" -out ec/signer.csr
openssl x509 -req -in ec/signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -sha256 \
  -force_pubkey ec/signer-public.pem -extfile signer.ext -out ec/signer.pem 2>/dev/null
openssl x509 -in ec/signer.pem -outform DER -out ec/signer.der
p11 --login --pin "$pin" --write-object ec/signer.der --type cert --id 01 --label ec-signer
p11 --login --pin "$pin" --write-object ca.der --type cert --id 02 --label ca
echo "SoftHSM2 tokens ready in $out and $out/ec"
