# Shared settings of the scripts behind the README's commands.
PENMARK_CACHE=${PENMARK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/penmark}
PENMARK_CODENAME=$(. /etc/os-release && echo "$VERSION_CODENAME")

# The cache folder of the cross-built libcrypto, keyed by the version of Debian's
# OpenSSL source package in this release's main suite.
penmark_openssl_prefix() {
  local version
  version=$(apt-cache show --no-all-versions "openssl/$PENMARK_CODENAME" 2>/dev/null \
    | awk '/^Version:/{print $2; exit}')
  [ -n "$version" ] || { echo "cannot tell the version of openssl/$PENMARK_CODENAME" >&2; return 1; }
  echo "$PENMARK_CACHE/openssl-${version%%-*}-mingw32"
}

# What every command does first: install what is missing, and point the win32
# build at the cross-built OpenSSL.
penmark_prepare() {
  bash "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
  PENMARK_OPENSSL_MINGW=$(penmark_openssl_prefix)
  export PENMARK_OPENSSL_MINGW
}
