#!/usr/bin/env bash
# Puts the integrator's package together from a built win32 tree:
#   tools/make-dist.sh BUILD_DIR OUT_DIR  ->  OUT_DIR/penmark-VERSION.zip
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
out=$2
version=$(sed -n 's/^project(Penmark VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
stage=$out/penmark-$version
rm -rf "$stage" "$stage.zip"
mkdir -p "$stage/include" "$stage/lib" "$stage/demo" "$stage/samples"

cp "$build/bin/Penmark.dll" "$stage/"
cp "$root/include/penmark.h" "$root/include/penmark_result_codes.h" "$stage/include/"
cp "$root/session/Penmark.def" "$stage/lib/"
i686-w64-mingw32-dlltool --input-def "$stage/lib/Penmark.def" --dllname Penmark.dll \
  --output-lib "$stage/lib/Penmark.lib"
bash "$root/tools/demo-token.sh" "$build/demo/token" >/dev/null
cp "$build/bin/Ravelin.dll" "$stage/demo/"
mkdir -p "$stage/demo/token"
# The demo CA's own key stays behind: nothing in the package needs it.
cp "$build/demo/token/"{ca.pem,identity.pem,identity.key,utility.pem,utility.key,token.txt} "$stage/demo/token/"
cp "$build/bin/penmark-sign.exe" "$root/samples/PenmarkSign.cpp" "$stage/samples/"
cp "$root/dist/GUIDE.md" "$stage/"
(cd "$out" && zip -qr "penmark-$version.zip" "penmark-$version")
echo "$out/penmark-$version.zip"
