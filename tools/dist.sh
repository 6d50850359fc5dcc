#!/usr/bin/env bash
# Builds the integrator's package from both flavours: build/dist/penmark-VERSION.zip
# (x86/ and x64/), and its debug symbols in build/dist/penmark-VERSION-symbols/
# (tools/make-dist.sh).
#   tools/dist.sh [--pkcs12 FILE | --cert FILE --key FILE] [--password-file FILE]
#                 [--timestamp URL]
# With a code-signing key (a PKCS#12 file, or a PEM certificate and key; from
# these options or from PENMARK_SIGN_PKCS12, PENMARK_SIGN_CERT, PENMARK_SIGN_KEY,
# PENMARK_SIGN_PASSWORD_FILE, PENMARK_SIGN_TIMESTAMP_URL) the DLL and the
# sample host of each architecture are Authenticode-signed with a SHA-256
# digest, and time-stamped when a time-stamping URL is given. Without a key the package is unsigned.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() {
  sed -n 's/^#   \{0,1\}//p' "${BASH_SOURCE[0]}" | sed -n 1,3p >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --pkcs12) export PENMARK_SIGN_PKCS12=$2 ;;
    --cert) export PENMARK_SIGN_CERT=$2 ;;
    --key) export PENMARK_SIGN_KEY=$2 ;;
    --password-file) export PENMARK_SIGN_PASSWORD_FILE=$2 ;;
    --timestamp) export PENMARK_SIGN_TIMESTAMP_URL=$2 ;;
    *) usage ;;
  esac
  shift 2
done
# Paths given relative to where the command was started.
for name in PENMARK_SIGN_PKCS12 PENMARK_SIGN_CERT PENMARK_SIGN_KEY PENMARK_SIGN_PASSWORD_FILE; do
  if [ -n "${!name:-}" ]; then
    export "$name=$(realpath "${!name}")"
  fi
done
cd "$root"
. tools/common.sh
penmark_prepare
for flavour in win32 win64; do
  cmake --preset "$flavour" >/dev/null
  cmake --build --preset "$flavour" -j "$(nproc)" --target Penmark penmark-sign penmark_import_library \
    ravelin_token
done
bash tools/make-dist.sh "$root/build/win32" "$root/build/win64" "$root/build/dist"
