# Shared settings of the scripts behind the README's commands.
PENMARK_CACHE=${PENMARK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/penmark}
PENMARK_CODENAME=$(. /etc/os-release && echo "$VERSION_CODENAME")

# How libcrypto is cross-built for the win32 flavour. Inside a host it must
# never read a configuration file or load a module: it loads no configuration by
# itself, and its configuration, engine and module folders are fixed ones under a
# folder only administrators may write, with a drive letter so that no current
# drive or share completes them, and with no path of the build machine in them.
PENMARK_OPENSSL_CONFIGURE=(mingw --cross-compile-prefix=i686-w64-mingw32- no-shared no-tests
  no-engine no-module no-autoload-config)
PENMARK_OPENSSL_FOLDERS=(
  "OPENSSLDIR=C:/Program Files/Common Files/Penmark/SSL"
  "ENGINESDIR=C:/Program Files/Common Files/Penmark/engines-3"
  "MODULESDIR=C:/Program Files/Common Files/Penmark/modules"
)

# The cache folder of the cross-built libcrypto, keyed by the version of Debian's
# OpenSSL source package in this release's main suite and by how it is built, so
# that a cache built another way is rebuilt.
penmark_openssl_prefix() {
  local version key
  version=$(apt-cache show --no-all-versions "openssl/$PENMARK_CODENAME" 2>/dev/null \
    | awk '/^Version:/{print $2; exit}')
  [ -n "$version" ] || { echo "cannot tell the version of openssl/$PENMARK_CODENAME" >&2; return 1; }
  key=$(printf '%s\n' "${PENMARK_OPENSSL_CONFIGURE[@]}" "${PENMARK_OPENSSL_FOLDERS[@]}" \
    | sha256sum | cut -c1-8)
  echo "$PENMARK_CACHE/openssl-${version%%-*}-$key-mingw32"
}

# What every command does first: install what is missing, and point the win32
# build at the cross-built OpenSSL.
penmark_prepare() {
  bash "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
  PENMARK_OPENSSL_MINGW=$(penmark_openssl_prefix)
  export PENMARK_OPENSSL_MINGW
}
