#!/usr/bin/env bash
# Checks the product DLL's shape: PE32 for i386, a DLL, exactly the three exports
# under their plain names, and imports of Windows system DLLs only.
set -u
dll=$1
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; failed=$((failed + 1)); fi
}

headers=$("$objdump" -f "$dll") || { echo "FAIL: cannot read $dll"; exit 1; }
private=$("$objdump" -p "$dll")

check "PE32 image for i386" grep -q 'file format pei-i386' <<<"$headers"
check "optional header magic 010b (PE32)" grep -qE '^Magic[[:space:]]+010b' <<<"$private"
check "image is a DLL" grep -qE '^[[:space:]]+DLL$' <<<"$private"

exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{t=1; next} t && /^\t\[/{print $NF; next} t{t=0}' \
  <<<"$private" | sort | tr '\n' ' ')
echo "exports: $exports"
check "exactly the three plain-named exports" \
  test "$exports" = "GetIdentityTextSignature GetUtilityTextSignature PleaseWait "

system='^(kernel32|user32|gdi32|comctl32|comdlg32|advapi32|crypt32|ws2_32|msvcrt|shell32|ole32|bcrypt|ntdll|version|api-ms-win-.*)\.dll$'
imports=$(awk '/DLL Name:/{print tolower($3)}' <<<"$private" | tr '\n' ' ')
echo "imports: $imports"
check "has an import table" test -n "$imports"
for name in $imports; do
  check "$name is a Windows system DLL" grep -qE "$system" <<<"$name"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
