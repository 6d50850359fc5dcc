#!/usr/bin/env bash
# The same commit gives the same bytes: the product (Penmark.dll, the sample
# host, the import library) built afresh in two folders of other names and
# lengths, one after the other (so at other times), with the same libcrypto,
# is byte for byte the one in BUILD_DIR.
#   check-reproducible.sh win32|win64 SOURCE_DIR BUILD_DIR OPENSSL_ROOT_DIR
set -u
flavour=$1
source=$2
build=$3
openssl_root=$4
work=$build/reproducible
products="bin/Penmark.dll bin/penmark-sign.exe lib/Penmark.lib"
passed=0
failed=0

rm -rf "$work"
for folder in first the-second-build; do
  dir=$work/$folder
  if ! (cd "$source" && cmake --preset "$flavour" -B "$dir" -DOPENSSL_ROOT_DIR="$openssl_root" >/dev/null &&
    cmake --build "$dir" -j "$(nproc)" --target Penmark penmark-sign penmark_import_library >"$dir.log" 2>&1); then
    echo "FAIL: build in $dir"
    tail -n 20 "$dir.log"
    exit 1
  fi
  for product in $products; do
    if cmp "$build/$product" "$dir/$product"; then
      passed=$((passed + 1))
    else
      echo "FAIL: $product built in $dir differs from $build/$product"
      failed=$((failed + 1))
    fi
  done
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && rm -rf "$work"
[ "$failed" -eq 0 ]
