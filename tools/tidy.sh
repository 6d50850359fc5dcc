#!/usr/bin/env bash
# Static checks of our own code in the native build: every product source is
# compiled with -Wall -Wextra -Werror, and clang-tidy's bugprone-* and cert-*
# checks (.clang-tidy, with its justified exceptions) find nothing.
#   tools/tidy.sh [BUILD]   BUILD: a configured native build (default build/native)
# Sources built only for win32 (the windows, the module entry, platform/win32)
# are not in the native build and not checked here.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/native}
database=$build/compile_commands.json
[ -f "$database" ] || { echo "tidy: no $database (configure the native build first)" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# clang does not know g++'s -fno-gnu-unique; the rest of each command stands.
sed 's/ -fno-gnu-unique//g' "$database" >"$scratch/compile_commands.json"

# Our own code: the product folders, never tests or test doubles.
mapfile -t files < <(python3 - "$database" "$root" <<'PY'
import json, os, sys
database, root = sys.argv[1], os.path.realpath(sys.argv[2])
mine = ("token", "pkcs7", "session", "trace", "platform")
for entry in json.load(open(database)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if rel.split(os.sep)[0] in mine:
        command = entry.get("command") or " ".join(entry.get("arguments", []))
        flags = command.split()
        if not all(f in flags for f in ("-Wall", "-Wextra", "-Werror")):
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
    | xargs -P "$(nproc)" -n 2 clang-tidy -p "$scratch" --quiet >"$scratch/tidy.log" 2>&1; then
  grep -E 'error:|warning:' "$scratch/tidy.log" | sort -u
  status=1
fi
echo "tidy: ${#sources[@]} sources, $( [ "$status" -eq 0 ] && echo clean || echo findings above)"
exit "$status"
