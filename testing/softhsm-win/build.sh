#!/usr/bin/env bash
# Cross-builds SoftHSM2 for 32- or 64-bit Windows from Debian's own softhsm2
# source package: softhsm2.dll and softhsm2-util.exe, linked against the
# flavour's cross-built static libcrypto (tools/setup.sh), with our patch
# applied. The result goes to a cache folder outside the checkout, keyed by the
# package's version, this script, the patch and the flavour's toolchain, and is
# built once.
#   build.sh [--flavour win32|win64]           builds it unless the cache folder has it
#   build.sh [--flavour win32|win64] --prefix  prints the cache folder
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tools/common.sh"

patch_file=$here/softhsm2-mingw.patch
flavour=win32
if [ "${1:-}" = "--flavour" ]; then
  flavour=$2
  shift 2
fi
suffix=$(penmark_cache_suffix "$flavour")
toolchain=$here/toolchain${suffix#mingw}.cmake

softhsm_prefix() {
  local version key openssl
  version=$(apt-cache show --no-all-versions "softhsm2/$PENMARK_CODENAME" 2>/dev/null \
    | awk '/^Version:/{print $2; exit}')
  [ -n "$version" ] || { echo "cannot tell the version of softhsm2/$PENMARK_CODENAME" >&2; return 1; }
  # The libcrypto it links in is part of what it is built from.
  openssl=$(penmark_openssl_prefix "$flavour") || return 1
  key=$({ cat "$patch_file" "$here/build.sh" "$toolchain"; basename "$openssl"; } \
    | sha256sum | cut -c1-8)
  echo "$PENMARK_CACHE/softhsm2-${version%%-*}-$key-$suffix"
}

prefix=$(softhsm_prefix)
if [ "${1:-}" = "--prefix" ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/bin/softhsm2.dll" ] && [ -f "$prefix/bin/softhsm2-util.exe" ]; then
  exit 0
fi

openssl=$(penmark_openssl_prefix "$flavour")
[ -f "$openssl/lib/libcrypto.a" ] || { echo "no cross-built libcrypto in $openssl (tools/setup.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only the upstream tarball is needed; Debian's own changes are not applied.
(cd "$work" && apt-get source --download-only -qq "softhsm2/$PENMARK_CODENAME" >/dev/null 2>&1) || true
orig=$(ls "$work"/softhsm2_*.orig.tar.gz 2>/dev/null | head -n 1)
[ -n "$orig" ] || { echo "could not download the softhsm2 source package (deb-src entries?)" >&2; exit 1; }
tar -xzf "$orig" -C "$work"
src=$(find "$work" -maxdepth 1 -type d -name 'softhsm2-*' | head -n 1)
patch -d "$src" -p1 --quiet <"$patch_file"

echo "Cross-building SoftHSM2 $(basename "$orig") for $flavour into $prefix (once)..."
log=$work/build.log
static="-static -static-libgcc -static-libstdc++"
# The feature probes' results, as seen when they ran under Wine against this
# libcrypto: P-256/384/521, and AES key wrap with and without padding.
if ! (
  cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DOPENSSL_ROOT_DIR="$openssl" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DENABLE_GOST=OFF -DENABLE_EDDSA=OFF -DENABLE_P11_KIT=OFF -DDISABLE_NON_PAGED_MEMORY=ON \
    -DRUN_ECC=0 -DRUN_AES_KEY_WRAP=0 -DRUN_AES_KEY_WRAP_PAD=0 \
    -DCMAKE_EXE_LINKER_FLAGS="$static" -DCMAKE_SHARED_LINKER_FLAGS="$static"
  cmake --build "$work/build" -j "$(nproc)" --target softhsm2 softhsm2-util
) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "SoftHSM2 cross build failed" >&2
  exit 1
fi
rm -rf "$prefix.partial"
mkdir -p "$prefix.partial/bin"
cp "$work/build/src/lib/softhsm2.dll" "$work/build/src/bin/util/softhsm2-util.exe" "$prefix.partial/bin/"
rm -rf "$prefix"
mv "$prefix.partial" "$prefix"
