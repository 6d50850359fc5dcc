#!/usr/bin/env bash
# Puts the integrator's package together from a built win32 and win64 tree:
#   tools/make-dist.sh WIN32_BUILD_DIR WIN64_BUILD_DIR OUT_DIR
#     ->  OUT_DIR/penmark-VERSION.zip          the package (its path on stdout):
#                                              x86/ and x64/ with each one's DLL
#         OUT_DIR/penmark-VERSION-symbols/     the debug symbols, kept out of it
#                                              (x86/, x64/)
# The DLL and the sample host are shipped stripped, with a debug link to their
# symbols file. They are signed (Authenticode, SHA-256) when a code-signing key
# is given in the environment (tools/dist.sh sets it from its options):
#   PENMARK_SIGN_PKCS12=FILE                     a PKCS#12 file, or
#   PENMARK_SIGN_CERT=FILE PENMARK_SIGN_KEY=FILE  a PEM certificate (chain) and key;
#   PENMARK_SIGN_PASSWORD_FILE=FILE              the key's password, if it has one;
#   PENMARK_SIGN_TIMESTAMP_URL=URL               an RFC 3161 time-stamping service.
# Without one the package is unsigned, and the script says so. Only copies are
# stripped and signed: the build tree's files stay as built.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ $# -eq 3 ] || { sed -n 's/^#   //p' "${BASH_SOURCE[0]}" | head -n 1 >&2; exit 2; }
declare -A builds=([x86]=$(realpath "$1") [x64]=$(realpath "$2"))
declare -A targets=([x86]=i686-w64-mingw32 [x64]=x86_64-w64-mingw32)
mkdir -p "$3"
out=$(realpath "$3")
build_version() {
  sed -n 's/^#define PENMARK_VERSION_STRING "\(.*\)"$/\1/p' "$1/include/penmark_version.h"
}
version=$(build_version "${builds[x86]}")
[ -n "$version" ] || { echo "no version in ${builds[x86]}/include/penmark_version.h" >&2; exit 1; }
[ "$(build_version "${builds[x64]}")" = "$version" ] ||
  { echo "the two builds are of other versions: ${builds[x86]}, ${builds[x64]}" >&2; exit 1; }
# objcopy (the architecture's own) writes the time into the PE header of what
# it makes unless told a time: the linker's, none.
arch_objcopy() {  # arch_objcopy ARCH ARG...
  local arch=$1
  shift
  env SOURCE_DATE_EPOCH=0 "${targets[$arch]}-objcopy" "$@"
}

# A key or certificate that is part of the repository is no signing key.
signing=
for file in "${PENMARK_SIGN_PKCS12:-}" "${PENMARK_SIGN_CERT:-}" "${PENMARK_SIGN_KEY:-}" \
  "${PENMARK_SIGN_PASSWORD_FILE:-}"; do
  [ -n "$file" ] || continue
  [ -r "$file" ] || { echo "cannot read $file" >&2; exit 1; }
  if git -C "$root" ls-files --error-unmatch -- "$(realpath "$file")" >/dev/null 2>&1; then
    echo "refusing $file: signing keys and certificates never come from the repository" >&2
    exit 1
  fi
done
if [ -n "${PENMARK_SIGN_PKCS12:-}" ]; then
  signing=(-pkcs12 "$PENMARK_SIGN_PKCS12")
elif [ -n "${PENMARK_SIGN_CERT:-}" ] && [ -n "${PENMARK_SIGN_KEY:-}" ]; then
  signing=(-certs "$PENMARK_SIGN_CERT" -key "$PENMARK_SIGN_KEY")
elif [ -n "${PENMARK_SIGN_CERT:-}${PENMARK_SIGN_KEY:-}" ]; then
  echo "a PEM certificate needs its key, and a key its certificate" >&2
  exit 1
fi
if [ -n "$signing" ]; then
  [ -z "${PENMARK_SIGN_PASSWORD_FILE:-}" ] || signing+=(-readpass "$PENMARK_SIGN_PASSWORD_FILE")
  [ -z "${PENMARK_SIGN_TIMESTAMP_URL:-}" ] || signing+=(-ts "$PENMARK_SIGN_TIMESTAMP_URL")
fi

stage=$out/penmark-$version
symbols=$out/penmark-$version-symbols
rm -rf "$stage" "$stage.zip" "$symbols"
mkdir -p "$stage/include" "$stage/lib" "$stage/demo/token" "$stage/samples"

# ship ARCH FILE DEST: DEST is FILE stripped, with a debug link to its symbols
# file, which goes into the architecture's symbols folder; signed when there is
# a key.
ship() {
  local arch=$1 file=$2 dest=$3 name
  name=$(basename "$file")
  mkdir -p "$symbols/$arch" "$(dirname "$dest")"
  arch_objcopy "$arch" --only-keep-debug "$file" "$symbols/$arch/$name.debug"
  # The debug link names the symbols file and holds its checksum.
  (cd "$symbols/$arch" && arch_objcopy "$arch" --strip-all --add-gnu-debuglink="$name.debug" "$file" "$dest.unsigned")
  if [ -n "$signing" ]; then
    osslsigncode sign "${signing[@]}" -h sha256 -n "Penmark $version" \
      -in "$dest.unsigned" -out "$dest" >/dev/null
    rm -f "$dest.unsigned"
  else
    mv "$dest.unsigned" "$dest"
  fi
}

for arch in x86 x64; do
  build=${builds[$arch]}
  ship "$arch" "$build/bin/Penmark.dll" "$stage/$arch/Penmark.dll"
  cp "$build/lib/Penmark.lib" "$stage/$arch/"
  ship "$arch" "$build/bin/penmark-sign.exe" "$stage/samples/$arch/penmark-sign.exe"
  # The demo token library is test code: it goes without its debug information.
  mkdir -p "$stage/demo/$arch"
  arch_objcopy "$arch" --strip-all "$build/bin/Ravelin.dll" "$stage/demo/$arch/Ravelin.dll"
done
cp "$root/include/penmark.h" "$root/include/penmark_result_codes.h" \
  "${builds[x86]}/include/penmark_version.h" "$stage/include/"
cp "$root/session/Penmark.def" "$stage/lib/"
bash "$root/tools/demo-token.sh" "${builds[x86]}/demo/token" >/dev/null
# The demo CA's own key stays behind: nothing in the package needs it.
cp "${builds[x86]}/demo/token/"{ca.pem,identity.pem,identity.key,utility.pem,utility.key,token.txt} \
  "$stage/demo/token/"
cp "$root/samples/PenmarkSign.cpp" "$stage/samples/"
cp "$root/dist/GUIDE.md" "$stage/"
# Checksums of every other file of the package.
(cd "$stage" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort \
  | xargs sha256sum >SHA256SUMS)
(cd "$out" && zip -qr "penmark-$version.zip" "penmark-$version")
if [ -n "$signing" ]; then
  echo "signed x86/ and x64/Penmark.dll and samples/x86/ and x64/penmark-sign.exe" >&2
else
  echo "no code-signing key given: the package is UNSIGNED" >&2
fi
echo "symbols: $symbols" >&2
echo "$out/penmark-$version.zip"
