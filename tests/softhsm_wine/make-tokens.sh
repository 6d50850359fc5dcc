#!/usr/bin/env bash
# Makes the SoftHSM2 token stores of the Windows end-to-end tests in OUT, with
# the native SoftHSM2 and OpenSC tools (the Windows build reads the same store):
#   OUT/one: token "Penmark One" holding an identity certificate (id 01) and a
#            utility certificate (id 02), each with its key pair generated on the
#            token, and the CA's certificate (id 03)
#   OUT/two: tokens "Penmark Two A" and "Penmark Two B", an identity
#            certificate and its key on each ("Signer A", "Signer B") and the
#            CA's certificate
#   OUT/ec:  token "Penmark EC" holding an identity certificate (id 01, label
#            "SoftHSM EC Identity", policy 1.2.840.114021.1.4.2) for an EC
#            P-256 key pair generated on the token (id 01, same label), and the
#            CA's certificate (id 03); a store of its own, so that the others
#            hold what the RSA tests count
# Each store has softhsm2.conf with native paths and softhsm2-win.conf with the
# Windows paths (Z:\...) that the Windows build needs. User PIN 123456, SO PIN
# 12345678. The certificates are issued by a test CA made here (OUT/ca.pem, an
# RSA key); each is also kept as OUT/signer-ID-TOKEN_LABEL.der.
set -euo pipefail
out=$1
module=${PENMARK_SOFTHSM_MODULE:-/usr/lib/softhsm/libsofthsm2.so}
pin=123456
identity_policy=1.2.840.114021.1.13.2
utility_policy=1.2.840.114021.1.23.2
ec_identity_policy=1.2.840.114021.1.4.2

rm -rf "$out"
mkdir -p "$out"
cd "$out"
out=$(pwd)
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -sha256 \
  -subj "/O=Penmark Tests/CN=Penmark SoftHSM CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl x509 -in ca.pem -outform DER -out ca.der

# store NAME: a fresh store with both configuration files; SOFTHSM2_CONF set.
store() {
  mkdir -p "$out/$1/tokens"
  printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' \
    "$out/$1/tokens" >"$out/$1/softhsm2.conf"
  printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' \
    "$(windows_path "$out/$1/tokens")" >"$out/$1/softhsm2-win.conf"
  export SOFTHSM2_CONF="$out/$1/softhsm2.conf"
}
p11() { pkcs11-tool --module "$module" --token-label "$token" --login --pin "$pin" "$@" >/dev/null 2>&1; }

# signer ID CN POLICY [KEY_TYPE]: a key pair on $token (rsa:2048 unless said, as
# pkcs11-tool names key types) and its certificate, stored as ID.
signer() {
  local id=$1 cn=$2 policy=$3 key_type=${4:-rsa:2048} base="$out/signer-$1-${token// /_}"
  p11 --keypairgen --key-type "$key_type" --id "$id" --label "$cn"
  p11 --read-object --type pubkey --id "$id" --output-file "$base-public.der"
  openssl pkey -pubin -inform DER -in "$base-public.der" -out "$base-public.pem"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\ncertificatePolicies=%s\n' \
    "$policy" >"$base.ext"
  # The request only carries the subject; the certificate gets the token's key.
  openssl req -new -key ca.key -subj "/O=Penmark Tests/CN=$cn" -out "$base.csr"
  openssl x509 -req -in "$base.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -sha256 \
    -force_pubkey "$base-public.pem" -extfile "$base.ext" -outform DER -out "$base.der" 2>/dev/null
  p11 --write-object "$base.der" --type cert --id "$id" --label "$cn"
}

# token LABEL: a new token in the current store.
new_token() {
  token=$1
  softhsm2-util --init-token --free --label "$token" --pin "$pin" --so-pin 12345678 >/dev/null
}

store one
new_token "Penmark One"
signer 01 "SoftHSM Identity" "$identity_policy"
signer 02 "SoftHSM Utility" "$utility_policy"
p11 --write-object ca.der --type cert --id 03 --label ca

store two
new_token "Penmark Two A"
signer 01 "Signer A" "$identity_policy"
p11 --write-object ca.der --type cert --id 03 --label ca
new_token "Penmark Two B"
signer 01 "Signer B" "$identity_policy"
p11 --write-object ca.der --type cert --id 03 --label ca

store ec
new_token "Penmark EC"
signer 01 "SoftHSM EC Identity" "$ec_identity_policy" EC:prime256v1
p11 --write-object ca.der --type cert --id 03 --label ca

echo "SoftHSM2 token stores ready in $out"
