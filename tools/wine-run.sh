#!/usr/bin/env bash
# Runs one Windows program of the win32 build under Wine: CTest's emulator.
# The prefix, the display and the server are the test run's (tools/wine-env.sh).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${WINEPREFIX:=$here/../build/win32/wine}"
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all}
exec wine "$@"
