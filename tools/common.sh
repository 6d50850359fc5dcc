# Shared settings of the scripts behind the README's commands.
PENMARK_CACHE=${PENMARK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/penmark}
PENMARK_CODENAME=$(. /etc/os-release && echo "$VERSION_CODENAME")

# How libcrypto is cross-built for the Windows flavours (win32, win64). Inside a
# host it must never read a configuration file or load a module: it loads no
# configuration by itself, and its configuration, engine and module folders are
# fixed ones under a folder only administrators may write, with a drive letter
# so that no current drive or share completes them, and with no path of the
# build machine in them. Both bitnesses are built alike; only OpenSSL's target
# and the cross compiler differ.
PENMARK_OPENSSL_OPTIONS=(no-shared no-tests no-engine no-module no-autoload-config)
PENMARK_OPENSSL_CONFIGURE_win32=(mingw --cross-compile-prefix=i686-w64-mingw32-
  "${PENMARK_OPENSSL_OPTIONS[@]}")
PENMARK_OPENSSL_CONFIGURE_win64=(mingw64 --cross-compile-prefix=x86_64-w64-mingw32-
  "${PENMARK_OPENSSL_OPTIONS[@]}")
PENMARK_OPENSSL_FOLDERS=(
  "OPENSSLDIR=C:/Program Files/Common Files/Penmark/SSL"
  "ENGINESDIR=C:/Program Files/Common Files/Penmark/engines-3"
  "MODULESDIR=C:/Program Files/Common Files/Penmark/modules"
)

# The Windows flavours and the name part of their cache folders.
PENMARK_WINDOWS_FLAVOURS=(win32 win64)
penmark_cache_suffix() {
  case "$1" in
    win32) echo mingw32 ;;
    win64) echo mingw64 ;;
    *) echo "no Windows flavour $1" >&2; return 1 ;;
  esac
}

# penmark_openssl_prefix FLAVOUR: the cache folder of the cross-built libcrypto,
# keyed by the version of Debian's OpenSSL source package in this release's main
# suite and by how it is built, so that a cache built another way is rebuilt.
penmark_openssl_prefix() {
  local flavour=${1:-win32} version key suffix
  local -n configure=PENMARK_OPENSSL_CONFIGURE_$flavour
  suffix=$(penmark_cache_suffix "$flavour") || return 1
  version=$(apt-cache show --no-all-versions "openssl/$PENMARK_CODENAME" 2>/dev/null \
    | awk '/^Version:/{print $2; exit}')
  [ -n "$version" ] || { echo "cannot tell the version of openssl/$PENMARK_CODENAME" >&2; return 1; }
  key=$(printf '%s\n' "${configure[@]}" "${PENMARK_OPENSSL_FOLDERS[@]}" | sha256sum | cut -c1-8)
  echo "$PENMARK_CACHE/openssl-${version%%-*}-$key-$suffix"
}

# What every command does first: install what is missing, and point the win32
# and win64 builds at their cross-built OpenSSL.
penmark_prepare() {
  bash "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
  PENMARK_OPENSSL_MINGW=$(penmark_openssl_prefix win32)
  PENMARK_OPENSSL_MINGW64=$(penmark_openssl_prefix win64)
  export PENMARK_OPENSSL_MINGW PENMARK_OPENSSL_MINGW64
}
