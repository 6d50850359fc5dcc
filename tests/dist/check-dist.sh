#!/usr/bin/env bash
# The integrator's package holds what its guide lists, and its DLL is the one
# the tests ran.
set -u
build=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$build/dist-test
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; failed=$((failed + 1)); fi
}

zip=$(bash "$here/../../tools/make-dist.sh" "$build" "$out") || { echo "FAIL: make-dist"; exit 1; }
listing=$(unzip -Z1 "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | sort | tr '\n' ' ')
expected="GUIDE.md Penmark.dll demo/Ravelin.dll demo/token/ca.pem demo/token/identity.key demo/token/identity.pem demo/token/token.txt demo/token/utility.key demo/token/utility.pem include/penmark.h include/penmark_result_codes.h lib/Penmark.def lib/Penmark.lib samples/PenmarkSign.cpp samples/penmark-sign.exe "
check "the package holds exactly: $expected (it holds: $listing)" test "$listing" = "$expected"

# Every file of the package is named in the guide's table.
guide=$(cat "$here/../../dist/GUIDE.md")
for file in $listing; do
  check "GUIDE.md names $file" grep -qF "$(basename "$file")" <<<"$guide"
done

unpacked=$out/unpacked
rm -rf "$unpacked"
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
check "the packaged DLL is the tested one" cmp -s "$unpacked"/*/Penmark.dll "$build/bin/Penmark.dll"
symbols=$(i686-w64-mingw32-nm "$unpacked"/*/lib/Penmark.lib 2>/dev/null)
for name in GetIdentityTextSignature GetUtilityTextSignature PleaseWait; do
  check "the import library serves $name" grep -q "__imp__$name\$" <<<"$symbols"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
