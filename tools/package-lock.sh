# Sourced by tools/setup.sh. Another package manager (apt, dpkg, an unattended
# upgrade) holding the dpkg or apt lock makes apt-get and dpkg fail at once;
# penmark_wait_for_lock runs the command again until the lock is free, for at
# most PENMARK_APT_LOCK_WAIT seconds (default 600), and says what it waits for.
#   penmark_wait_for_lock COMMAND...   the command's exit status

# What apt-get and dpkg say when another process holds one of their locks.
penmark_lock_message='Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock|locked by another process'

penmark_wait_for_lock() {
  local limit=${PENMARK_APT_LOCK_WAIT:-600} waited=0 status errors
  errors=$(mktemp)
  while :; do
    status=0
    "$@" 2>"$errors" || status=$?
    if [ "$status" -eq 0 ] || ! grep -qE "$penmark_lock_message" "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$status"
    fi
    if [ "$waited" -ge "$limit" ]; then
      grep -E "$penmark_lock_message" "$errors" | head -n 1 >&2
      echo "setup: another package manager still holds the lock after $limit s; let it finish" \
        "(or end it) and run this command again, or wait longer with PENMARK_APT_LOCK_WAIT=SECONDS" >&2
      rm -f "$errors"
      return "$status"
    fi
    if [ "$waited" -eq 0 ]; then
      echo "setup: waiting for another package manager to release its lock (at most $limit s):" \
        "$(grep -E "$penmark_lock_message" "$errors" | head -n 1)" >&2
    fi
    sleep 1
    waited=$((waited + 1))
  done
}
