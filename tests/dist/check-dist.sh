#!/usr/bin/env bash
# The integrator's package: it holds what its guide lists, with true checksums;
# its DLLs and sample hosts (x86/ and x64/) are the tested ones, stripped, with
# their symbols kept beside the zip where the guide's addr2line command finds a
# crash address; they carry a valid Authenticode signature when a key is given
# (a throw-away CA made here), none without one, and the signed ones still sign
# under Wine (a 64-bit prefix, which runs both); and no shipped file names a
# folder of the build machine. Run from the win64 build, whose prefix it uses.
#   check-dist.sh WIN32_BUILD_DIR WIN64_BUILD_DIR [BUILD_MACHINE_FOLDER...]
set -u
declare -A builds=([x86]=$1 [x64]=$2)
declare -A targets=([x86]=i686-w64-mingw32 [x64]=x86_64-w64-mingw32)
build=$2
shift 2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
run=$root/tools/wine-run.sh
out=$build/dist-test
tool() {  # tool ARCH NAME: the architecture's binutils program NAME
  echo "${targets[$1]}-$2"
}
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; failed=$((failed + 1)); fi
}
fails() { ! "$@"; }
# names FOLDER TEXT: TEXT names FOLDER or something inside it.
names() {
  grep -qE "$(sed 's/[].[*^$\\]/\\&/g' <<<"$1")([^A-Za-z0-9_.-]|\$)" <<<"$2"
}

rm -rf "$out"
mkdir -p "$out/keys"

# A throw-away code-signing CA and publisher certificate, and a CA that did not
# issue it.
keys=$out/keys
ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/$1.key" -out "$keys/$1.pem" -days 2 \
    -sha256 -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
ca ca "Penmark Test Code Signing CA"
ca other-ca "Penmark Test Other CA"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
  >"$keys/publisher.ext"
openssl req -new -newkey rsa:2048 -nodes -keyout "$keys/publisher.key" -out "$keys/publisher.csr" \
  -subj "/O=Penmark Test/CN=Penmark Test Publisher" 2>/dev/null
openssl x509 -req -in "$keys/publisher.csr" -CA "$keys/ca.pem" -CAkey "$keys/ca.key" \
  -CAcreateserial -days 2 -sha256 -extfile "$keys/publisher.ext" -out "$keys/publisher.pem" 2>/dev/null
printf 'throw-away\n' >"$keys/password"
openssl pkcs12 -export -in "$keys/publisher.pem" -inkey "$keys/publisher.key" \
  -passout file:"$keys/password" -out "$keys/publisher.p12"
[ -s "$keys/publisher.p12" ] || { echo "FAIL: cannot make the throw-away signing key"; exit 1; }

# make OUT [VAR=VALUE...]: the package made with those signing settings; its
# messages in OUT/messages.
make() {
  local dir=$out/$1
  shift
  mkdir -p "$dir"
  env -u PENMARK_SIGN_PKCS12 -u PENMARK_SIGN_CERT -u PENMARK_SIGN_KEY -u PENMARK_SIGN_PASSWORD_FILE \
    -u PENMARK_SIGN_TIMESTAMP_URL "$@" bash "$root/tools/make-dist.sh" "${builds[x86]}" "${builds[x64]}" "$dir" \
    2>"$dir/messages"
}
verified() {  # verified FILE CA
  osslsigncode verify -CAfile "$2" -in "$1" >"$out/verify.log" 2>&1 &&
    grep -q 'Message digest algorithm *: SHA256' "$out/verify.log"
}

zip=$(make pem PENMARK_SIGN_CERT="$keys/publisher.pem" PENMARK_SIGN_KEY="$keys/publisher.key") ||
  { echo "FAIL: make-dist with a PEM key"; cat "$out/pem/messages"; exit 1; }
unpacked=$out/pem/unpacked
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
package=$(echo "$unpacked"/*)
symbols=${zip%.zip}-symbols

listing=$(unzip -Z1 "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort | tr '\n' ' ')
expected="GUIDE.md SHA256SUMS demo/token/ca.pem demo/token/identity.key demo/token/identity.pem demo/token/token.txt demo/token/utility.key demo/token/utility.pem demo/x64/Ravelin.dll demo/x86/Ravelin.dll include/penmark.h include/penmark_result_codes.h include/penmark_version.h lib/Penmark.def samples/PenmarkSign.cpp samples/x64/penmark-sign.exe samples/x86/penmark-sign.exe x64/Penmark.dll x64/Penmark.lib x86/Penmark.dll x86/Penmark.lib "
check "the package holds exactly: $expected (it holds: $listing)" test "$listing" = "$expected"
check "the package is named after the header's version" \
  grep -qF "\"${package##*/penmark-}\"" "$package/include/penmark_version.h"

# Every file of the package is named in the guide's table, and each
# architecture's folder.
guide=$(cat "$root/dist/GUIDE.md")
for file in $listing; do
  check "GUIDE.md names $file" grep -qF "$(basename "$file")" <<<"$guide"
done
for folder in x86/ x64/ demo/x86/ demo/x64/ samples/x86/ samples/x64/; do
  check "GUIDE.md names $folder" grep -qF "\`$folder" <<<"$guide"
done
# Each architecture's files are of that architecture.
for arch in x86 x64; do
  format=$([ "$arch" = x86 ] && echo pei-i386 || echo pei-x86-64)
  # An import library's members are objects: pe-, where images are pei-.
  for file in $arch/Penmark.dll samples/$arch/penmark-sign.exe demo/$arch/Ravelin.dll; do
    check "$file is $format" grep -q "file format $format\$" <<<"$("$(tool "$arch" objdump)" -f "$package/$file")"
  done
  check "$arch/Penmark.lib is of $arch" \
    grep -q "file format pe${format#pei}\$" <<<"$("$(tool "$arch" objdump)" -f "$package/$arch/Penmark.lib")"
done

# The checksums cover every other file, and hold.
summed=$(awk '{print $2}' "$package/SHA256SUMS" | LC_ALL=C sort | tr '\n' ' ')
check "SHA256SUMS lists every other file (it lists: $summed)" \
  test "$summed" = "$(sed 's/SHA256SUMS //' <<<"$expected")"
check "SHA256SUMS holds" bash -c "cd '$package' && sha256sum --quiet -c SHA256SUMS"

# Signed, with SHA-256, by the throw-away publisher; verified against its CA
# and not against another.
signed_files="x86/Penmark.dll x64/Penmark.dll samples/x86/penmark-sign.exe samples/x64/penmark-sign.exe"
for file in $signed_files; do
  check "$file verifies against the signing CA" verified "$package/$file" "$keys/ca.pem"
  check "$file does not verify against another CA" fails verified "$package/$file" "$keys/other-ca.pem"
done
check "make-dist says it signed" grep -q '^signed ' "$out/pem/messages"

# pe_same SIGNED PLAIN: SIGNED with its signature taken off is PLAIN but for
# the header's checksum and the padding the signature began with.
pe_same() {
  local plain=$out/$(basename "$1").plain
  rm -f "$plain"
  osslsigncode remove-signature -in "$1" -out "$plain" >/dev/null 2>&1 &&
    python3 - "$plain" "$2" <<'PY'
import struct, sys
a, b = (bytearray(open(p, "rb").read()) for p in sys.argv[1:])
for data in (a, b):
    checksum = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
    data[checksum:checksum + 4] = bytes(4)
sys.exit(0 if a[:len(b)] == b and not any(a[len(b):]) and len(a) - len(b) < 8 else 1)
PY
}
# The shipped files are the tested ones, stripped exactly as the guide's
# symbols file says: stripping them here with its debug link gives them again.
for file in $signed_files; do
  arch=${file%/*}
  arch=${arch#samples/}
  name=$(basename "$file")
  built=${builds[$arch]}/bin/$name
  objdump=$(tool "$arch" objdump)
  debug=$symbols/$arch/$name.debug
  mkdir -p "$out/pem/$arch"
  (cd "$symbols/$arch" && SOURCE_DATE_EPOCH=0 "$(tool "$arch" objcopy)" --strip-all \
    --add-gnu-debuglink="$name.debug" "$built" "$out/pem/$arch/$name.stripped")
  check "the packaged $file is the tested one, stripped" pe_same "$package/$file" "$out/pem/$arch/$name.stripped"
  check "$file has no link time in its header" \
    grep -qE '^Time/Date[[:space:]]+Thu Jan  1 00:00:00 1970$' <<<"$("$objdump" -p "$package/$file")"
  check "$file carries no debug sections" fails grep -q '\.debug_' <<<"$("$objdump" -h "$package/$file")"
  check "$file carries no symbol table" grep -q 'no symbols' <<<"$("$(tool "$arch" nm)" "$package/$file" 2>&1)"
  check "the symbols file of $file holds its debug information" \
    grep -q '\.debug_info' <<<"$("$objdump" -h "$debug")"
  # The debug link: the symbols file's name, padding, its CRC-32.
  check "$file links to $arch/$name.debug by name and checksum" python3 - "$objdump" "$package/$file" "$debug" <<'PY'
import subprocess, sys, zlib
dump = subprocess.run([sys.argv[1], "-s", "-j", ".gnu_debuglink", sys.argv[2]],
                      capture_output=True, check=True, text=True).stdout
# Lines of " ADDRESS WORD WORD WORD WORD  TEXT": the words, 35 columns, hold the bytes.
data = b"".join(bytes.fromhex(line[1:].split(" ", 1)[1][:35].replace(" ", ""))
                for line in dump.splitlines() if line.startswith(" "))
name = data[:data.index(b"\0")].decode()
crc = int.from_bytes(data[-4:], "little")
sys.exit(0 if name == sys.argv[3].rsplit("/", 1)[1]
         and crc == zlib.crc32(open(sys.argv[3], "rb").read()) else 1)
PY
done

# The guide's way from a crash offset to a source line: ImageBase plus the
# offset, looked up in the symbols file. Here the offset is an export's start.
for arch in x86 x64; do
  private=$("$(tool "$arch" objdump)" -p "$package/$arch/Penmark.dll")
  base=$(awk '$1 == "ImageBase" {print $2}' <<<"$private")
  rva=$(awk '/Export Address Table --/{t=1; next} t && /\[ *0\]/{print $(NF-2); exit}' <<<"$private")
  first=$(awk '/\[Ordinal\/Name Pointer\] Table/{t=1; next} t && /\[ *0\]/{print $NF; exit}' <<<"$private")
  line=$("$(tool "$arch" addr2line)" -f -C -i -e "$symbols/$arch/Penmark.dll.debug" \
    "$(printf '0x%x' $((0x$base + 0x$rva)))" 2>&1 | tr '\n' ' ')
  check "addr2line on $arch's symbols file names $first in session/Exports.cpp (it gives: $line)" \
    grep -qE "^$first session/Exports\.cpp:[0-9]+ $" <<<"${line//.\//}"
done

# No shipped file (nor a symbols file) names a folder of the build machine,
# in 8-bit or UTF-16LE strings.
for file in $listing; do
  texts=$(strings -a "$package/$file"; strings -a -e l "$package/$file")
  for folder in "$@"; do
    folder=${folder%/}
    [ -n "$folder" ] || continue
    check "$file names no $folder" fails names "$folder" "$texts"
  done
done
for file in "$symbols"/*/*.debug; do
  texts=$(strings -a "$file")
  for folder in "$@"; do
    folder=${folder%/}
    [ -n "$folder" ] || continue
    check "$(basename "$file") names no $folder" fails names "$folder" "$texts"
  done
done

# The signed package as the guide says to try it: the sample host, the plug-in
# and the demo token library of one architecture in one folder, a person at
# the window.
for arch in x86 x64; do
  try=$out/pem/try-$arch
  mkdir -p "$try"
  cp "$package/$arch/Penmark.dll" "$package/samples/$arch/penmark-sign.exe" \
    "$package/demo/$arch/Ravelin.dll" "$try/"
  printf 'A text signed through the signed package.\r\n' >"$try/text.txt"
  PENMARK_TEST_TOKEN=$(winepath -w "$package/demo/token/token.txt") "$run" "$build/bin/penmark-person.exe" \
    --pin 123456 >/dev/null 2>&1 &
  person=$!
  result=$(cd "$try" && PENMARK_TEST_TOKEN=$(winepath -w "$package/demo/token/token.txt") \
    "$run" ./penmark-sign.exe --out "$(winepath -w "$try/sig.b64")" "$(winepath -w "$try/text.txt")" 2>&1)
  wait "$person"
  check "the signed $arch package signs under Wine (it said: $result)" grep -qF "result: 0 (RC_OK)" <<<"$result"
  check "its $arch signature verifies with the demo CA" bash -c "base64 -d '$try/sig.b64' >'$try/sig.der' &&
    openssl cms -verify -binary -inform DER -in '$try/sig.der' -content '$try/text.txt' \
      -CAfile '$package/demo/token/ca.pem' -purpose any -out /dev/null 2>/dev/null"
done

# A PKCS#12 key with a password file signs too.
zip=$(make p12 PENMARK_SIGN_PKCS12="$keys/publisher.p12" PENMARK_SIGN_PASSWORD_FILE="$keys/password")
check "make-dist with a PKCS#12 key ($(cat "$out/p12/messages"))" test -f "$zip"
check "the PKCS#12-signed DLL verifies against the signing CA" \
  verified "${zip%.zip}/x64/Penmark.dll" "$keys/ca.pem"

# Without a key: an unsigned package, and the script says so.
zip=$(make unsigned)
check "make-dist without a key" test -f "$zip"
check "make-dist says the package is unsigned" grep -q UNSIGNED "$out/unsigned/messages"
for arch in x86 x64; do
  check "the unsigned package's $arch DLL carries no signature" \
    fails verified "${zip%.zip}/$arch/Penmark.dll" "$keys/ca.pem"
done

# A key that is part of the repository is refused.
check "make-dist refuses a key from the repository" fails make tracked \
  PENMARK_SIGN_CERT="$root/README.md" PENMARK_SIGN_KEY="$root/README.md"
check "it says why" grep -q 'never come from the repository' "$out/tracked/messages"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
