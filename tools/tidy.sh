#!/usr/bin/env bash
# Static checks of our own code: every product source is compiled with -Wall
# -Wextra -Werror, and clang-tidy's bugprone-* and cert-* checks (.clang-tidy,
# with its justified exceptions) find nothing. The sources of the native build
# are checked as it compiles them; the sources built only for win32 (the
# windows, the exports and module entry, platform/win32) as the win32 build
# compiles them, parsed by clang for the MinGW target with the cross
# compiler's C++ headers.
#   tools/tidy.sh [NATIVE_BUILD [WIN32_BUILD]]   (default build/native build/win32;
#   a win32 build that is not configured is passed over, and said so)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/native}
win32_build=${2:-$root/build/win32}
database=$build/compile_commands.json
[ -f "$database" ] || { echo "tidy: no $database (configure the native build first)" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The C++ headers the cross compiler uses, for clang to parse win32 sources.
cross_includes=""
if [ -f "$win32_build/compile_commands.json" ]; then
  cross_includes=$(echo | i686-w64-mingw32-g++-posix -xc++ -E -v - 2>&1 \
    | sed -n '/#include <...> search starts here:/,/End of search list./p' \
    | grep '/c++' | sed 's/^ */-isystem /' | tr '\n' ' ')
else
  echo "tidy: no $win32_build/compile_commands.json: win32-only sources not checked"
fi

# Our own code only: the product folders (cmake/product-folders.txt, the list
# the builds take), never tests or doubles; their sources, and their headers at
# any depth.
mapfile -t product < <(grep -E '^[a-z0-9_]+$' "$root/cmake/product-folders.txt")
[ "${#product[@]}" -gt 0 ] || { echo "tidy: no folders in cmake/product-folders.txt" >&2; exit 2; }
escaped_root=$(printf '%s' "$(realpath "$root")" | sed 's/[][\.*^$+?(){}|]/\\&/g')
header_filter="^$escaped_root/($(IFS='|'; echo "${product[*]}"))/.*\.h$"

# One database for clang-tidy: the native commands (clang does not know g++'s
# -fno-gnu-unique), and the win32 commands of the sources the native build
# does not compile, with clang for the MinGW target in place of the cross
# compiler.
mapfile -t files < <(python3 - "$database" "$win32_build/compile_commands.json" "$root" \
    "$scratch/compile_commands.json" "$cross_includes" "${product[@]}" <<'PY'
import json, os, sys
native, win32, root, out, cross = sys.argv[1:6]
root = os.path.realpath(root)
mine = tuple(sys.argv[6:])

def ours(entry):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    return rel if rel.split(os.sep)[0] in mine and rel.endswith(".cpp") else None

def command(entry):
    return entry.get("command") or " ".join(entry.get("arguments", []))

merged, seen = [], set()
for entry in json.load(open(native)):
    entry["command"] = command(entry).replace(" -fno-gnu-unique", "")
    entry.pop("arguments", None)
    rel = ours(entry)
    if rel:
        seen.add(rel)
    merged.append(entry)
if os.path.exists(win32):
    for entry in json.load(open(win32)):
        rel = ours(entry)
        if not rel or rel in seen:
            continue
        seen.add(rel)
        words = command(entry).split()
        words[0] = "clang++ --target=i686-w64-mingw32 -nostdinc++ " + cross
        entry["command"] = " ".join(words)
        entry.pop("arguments", None)
        merged.append(entry)
json.dump(merged, open(out, "w"))
for entry in merged:
    rel = ours(entry)
    if rel:
        if not all(f in command(entry).split() for f in ("-Wall", "-Wextra", "-Werror")):
            print("NOWERROR:" + rel)
        print(rel)
PY
)
status=0
for f in "${files[@]}"; do
  case "$f" in NOWERROR:*) echo "tidy: ${f#NOWERROR:} is not built with -Wall -Wextra -Werror"; status=1 ;; esac
done
mapfile -t sources < <(printf '%s\n' "${files[@]}" | grep -v '^NOWERROR:' | sort -u)
[ "${#sources[@]}" -gt 0 ] || { echo "tidy: no product sources in $database" >&2; exit 2; }

cd "$root"
if ! printf '%s\n' "${sources[@]}" \
    | xargs -P "$(nproc)" -n 2 clang-tidy -p "$scratch" --quiet --header-filter="$header_filter" \
      >"$scratch/tidy.log" 2>&1; then
  grep -E 'error:|warning:' "$scratch/tidy.log" | sort -u
  status=1
fi
echo "tidy: ${#sources[@]} sources of ${product[*]}, $( [ "$status" -eq 0 ] && echo clean || echo findings above)"
exit "$status"
