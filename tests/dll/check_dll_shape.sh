#!/usr/bin/env bash
# Checks the product DLL's shape: PE32 for i386 (win32) or PE32+ for x86-64
# (win64), a DLL, exactly the five exports under their plain names, imports of
# Windows system DLLs only, no start-up code that looks for the shared libgcc,
# and no folder of the build machine among its strings.
#   check_dll_shape.sh win32|win64 DLL [BUILD_MACHINE_FOLDER...]
set -u
flavour=$1
dll=$2
shift 2
case "$flavour" in
  win32) format=pei-i386 magic=010b kind="PE32" objdump=i686-w64-mingw32-objdump ;;
  win64) format=pei-x86-64 magic=020b kind="PE32+" objdump=x86_64-w64-mingw32-objdump ;;
  *) echo "FAIL: no flavour $flavour"; exit 1 ;;
esac
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; failed=$((failed + 1)); fi
}

headers=$("$objdump" -f "$dll") || { echo "FAIL: cannot read $dll"; exit 1; }
private=$("$objdump" -p "$dll")

check "$format image" grep -q "file format $format\$" <<<"$headers"
check "optional header magic $magic ($kind)" grep -qE "^Magic[[:space:]]+$magic" <<<"$private"
check "image is a DLL" grep -qE '^[[:space:]]+DLL$' <<<"$private"

exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{t=1; next} t && /^\t\[/{print $NF; next} t{t=0}' \
  <<<"$private" | sort | tr '\n' ' ')
echo "exports: $exports"
check "exactly the five plain-named exports" \
  test "$exports" = "GetIdentityTextSignature GetUtilityTextSignature PenmarkFreeSignature PenmarkSignText PleaseWait "

system='^(kernel32|user32|gdi32|comctl32|comdlg32|advapi32|crypt32|ws2_32|msvcrt|shell32|ole32|bcrypt|ntdll|version|api-ms-win-.*)\.dll$'
imports=$(awk '/DLL Name:/{print tolower($3)}' <<<"$private" | tr '\n' ' ')
echo "imports: $imports"
check "has an import table" test -n "$imports"
for name in $imports; do
  check "$name is a Windows system DLL" grep -qE "$system" <<<"$name"
done

# A folder of the build machine inside the DLL is at best a leak and at worst a
# place the DLL reads from on a user's machine, taken from the root of the
# current drive. Both 8-bit and UTF-16LE strings count.
texts=$(strings -a "$dll"; strings -a -e l "$dll")

# The DLL's unwind table goes to the unwinder linked into it
# (session/FrameRegistration.c), never to a shared libgcc the host may have
# loaded: the compiler's own start-up code names that DLL to look for it.
check "no start-up code that looks for the shared libgcc" \
  test -z "$(grep -i 'libgcc_s_dw2' <<<"$texts")"

# holding FOLDER: the strings that name FOLDER or something inside it.
holding() {
  awk -v folder="$1" '{
    rest = $0
    while ((at = index(rest, folder)) > 0) {
      next_char = substr(rest, at + length(folder), 1)
      if (next_char !~ /[A-Za-z0-9_.-]/) { print; break }
      rest = substr(rest, at + 1)
    }
  }' <<<"$texts"
}
for folder in "$@"; do
  folder=${folder%/}
  [ -n "$folder" ] || continue
  found=$(holding "$folder" | sort -u)
  check "no string holds $folder" test -z "$found"
  [ -z "$found" ] || head -n 5 <<<"$found" | sed 's/^/  /'
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
