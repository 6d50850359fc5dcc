# Sourced by the scripts that run Windows programs: a display (Xvfb, unless one is
# given), the build's Wine prefix, and one wineserver kept alive for the run.
# wine_env_start starts them; wine_env_stop ends exactly what it started. One
# set-up at a time: run one flavour's programs, stop, then the other's.

PENMARK_XVFB_PID=
PENMARK_WINE_STARTED=

# wine_env_start BUILD_DIR: the prefix is BUILD_DIR/wine, of the architecture
# the build says it is for (BUILD_DIR/wine-arch, written when it is configured:
# win32 or win64). Said for every prefix: with 64-bit Wine installed a prefix
# is 64-bit unless told otherwise, and a 32-bit prefix cannot run the 64-bit
# plug-in.
wine_env_start() {
  local build=$1 arch
  arch=$(cat "$build/wine-arch" 2>/dev/null) || { echo "$build is not a configured Windows build" >&2; return 1; }
  export WINEPREFIX="$build/wine" WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # The display comes first: a Wine desktop started without one breaks every
  # later window for as long as that wineserver lives.
  # A display of our own unless PENMARK_DISPLAY names one to use.
  if [ -n "${PENMARK_DISPLAY:-}" ]; then
    export DISPLAY=$PENMARK_DISPLAY
  else
    # Another run may take the same free number at the same moment: its
    # server then holds the display, ours exits, and the next number is tried.
    local n=90 i
    while :; do
      while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      PENMARK_XVFB_PID=$!
      for i in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$PENMARK_XVFB_PID" 2>/dev/null || break
        sleep 0.05
      done
      sleep 0.1
      kill -0 "$PENMARK_XVFB_PID" 2>/dev/null && break
      wait "$PENMARK_XVFB_PID" 2>/dev/null || true
      n=$((n + 1))
    done
    export DISPLAY=":$n"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    # Without a window manager Wine stalls whenever it hides a window; unmanaged
    # windows do not.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    wineserver -w
  fi
  wineserver -p
  # Wine's own background processes start with the first program and live as
  # long as the server; started here, they hold no test's output pipe open.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  PENMARK_WINE_STARTED=1
}

wine_env_stop() {
  if [ -n "$PENMARK_WINE_STARTED" ]; then
    # Only this prefix's server: another flavour's may be running beside it.
    WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
    PENMARK_WINE_STARTED=
  fi
  if [ -n "$PENMARK_XVFB_PID" ]; then
    kill "$PENMARK_XVFB_PID" 2>/dev/null || true
    wait "$PENMARK_XVFB_PID" 2>/dev/null || true
    PENMARK_XVFB_PID=
  fi
}
