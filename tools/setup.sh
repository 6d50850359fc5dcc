#!/usr/bin/env bash
# Installs what building and testing Penmark needs on Debian 12, and cross-builds
# OpenSSL's libcrypto and SoftHSM2 for the win32 and win64 flavours into a cache
# outside the checkout.
# Idempotent: what is already there is skipped.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/common.sh"
. "$here/package-lock.sh"

packages=(
  cmake ninja-build g++ pkg-config
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine wine32:i386 wine64
  xvfb xauth imagemagick x11-utils
  libssl-dev openssl libp11-kit-dev
  libgtest-dev googletest
  softhsm2 opensc gnutls-bin
  clang libclang-rt-14-dev clang-tidy python3
  zip unzip osslsigncode
  libengine-pkcs11-openssl
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

apt_updated=0
apt_update() {
  if [ "$apt_updated" -eq 0 ]; then
    penmark_wait_for_lock as_root apt-get update -qq
    apt_updated=1
  fi
}

missing_packages() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

ensure_i386() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    penmark_wait_for_lock as_root dpkg --add-architecture i386
    apt_updated=0
  fi
}

# Source packages: derive deb-src entries from the machine's own Debian sources,
# so no mirror is named here.
ensure_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  local codename
  codename=$PENMARK_CODENAME
  local out=/etc/apt/sources.list.d/penmark-deb-src
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # Keep the stanzas whose suites belong to this release, with Types: deb-src.
    awk -v rel="$codename" '
      BEGIN { RS=""; ORS="\n\n" }
      $0 ~ ("Suites:[^\n]*" rel) { gsub(/Types:[^\n]*/, "Types: deb-src"); print }
    ' /etc/apt/sources.list.d/debian.sources | as_root tee "$out.sources" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep -E "^deb .*${codename}" /etc/apt/sources.list | sed 's/^deb /deb-src /' \
      | as_root tee "$out.list" >/dev/null
  fi
  apt_updated=0
}

install_packages() {
  local missing
  missing=$(missing_packages)
  [ -z "$missing" ] && return
  ensure_i386
  apt_update
  # shellcheck disable=SC2086
  penmark_wait_for_lock as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends $missing
}

# build_openssl_mingw FLAVOUR
build_openssl_mingw() {
  local flavour=$1 prefix
  local -n configure=PENMARK_OPENSSL_CONFIGURE_$flavour
  prefix=$(penmark_openssl_prefix "$flavour" 2>/dev/null) ||
    { apt_update; prefix=$(penmark_openssl_prefix "$flavour"); }
  if [ -f "$prefix/lib/libcrypto.a" ] && [ -f "$prefix/include/openssl/opensslv.h" ]; then
    return
  fi
  ensure_deb_src
  apt_update
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  (cd "$work" && apt-get source --download-only -qq "openssl/$PENMARK_CODENAME")
  local orig
  orig=$(ls "$work"/openssl_*.orig.tar.gz | head -n 1)
  tar -xzf "$orig" -C "$work"
  local src
  src=$(find "$work" -maxdepth 1 -type d -name 'openssl-*' | head -n 1)
  echo "Cross-building OpenSSL $(basename "$orig") for $flavour into $prefix (once)..."
  local log="$work/build.log"
  if ! (
    cd "$src"
    # The prefix is where it is installed here; the folders the library holds
    # are set apart from it, when it is compiled.
    ./Configure "${configure[@]}" --prefix="$prefix.partial" --libdir=lib
    make -j"$(nproc)" build_libs "${PENMARK_OPENSSL_FOLDERS[@]}"
    make install_dev "${PENMARK_OPENSSL_FOLDERS[@]}"
  ) >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "OpenSSL cross build failed" >&2
    return 1
  fi
  rm -rf "$prefix"
  mv "$prefix.partial" "$prefix"
}

# SoftHSM2 cross-built for a Windows flavour's end-to-end tests on a real token.
# build_softhsm_mingw FLAVOUR
build_softhsm_mingw() {
  local flavour=$1 script=$here/../testing/softhsm-win/build.sh prefix
  prefix=$(bash "$script" --flavour "$flavour" --prefix 2>/dev/null) ||
    { apt_update; prefix=$(bash "$script" --flavour "$flavour" --prefix); }
  [ -f "$prefix/bin/softhsm2.dll" ] && [ -f "$prefix/bin/softhsm2-util.exe" ] && return
  ensure_deb_src
  apt_update
  bash "$script" --flavour "$flavour"
}

install_packages
for flavour in "${PENMARK_WINDOWS_FLAVOURS[@]}"; do
  build_openssl_mingw "$flavour"
  build_softhsm_mingw "$flavour"
done
