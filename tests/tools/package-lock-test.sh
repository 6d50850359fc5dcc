#!/usr/bin/env bash
# The setup command's wait for another package manager's lock
# (tools/package-lock.sh), against a stand-in for apt-get and dpkg that answers
# as they do while the lock is held a number of times, then as the case says.
#   package-lock-test.sh SOURCE_DIR
set -u
. "$1/tools/package-lock.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# stand_in TIMES MESSAGE LAST: the first TIMES calls print MESSAGE and exit 100
# (apt-get's failure); the ones after exit LAST, printing "E: other" when LAST
# is not 0.
stand_in() {
  local n
  n=$(($(cat "$scratch/calls") + 1))
  echo "$n" >"$scratch/calls"
  if [ "$n" -le "$1" ]; then echo "$2" >&2; return 100; fi
  [ "$3" -eq 0 ] || echo "E: other" >&2
  return "$3"
}

frontend='E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)'
lists='E: Could not get lock /var/lib/apt/lists/lock. It is held by process 77 (apt-get)'
dpkg_lock='dpkg: error: dpkg frontend lock was locked by another process with pid 4242'
missing='E: Unable to locate package wine32'

passed=0 failed=0
# case NAME LIMIT TIMES MESSAGE LAST STATUS CALLS SAID [NOT_SAID]
case_() {
  local name=$1 limit=$2 times=$3 message=$4 last=$5 status=$6 calls=$7 said=$8 not_said=${9:-}
  echo 0 >"$scratch/calls"
  local got=0 start=$SECONDS
  PENMARK_APT_LOCK_WAIT=$limit penmark_wait_for_lock stand_in "$times" "$message" "$last" \
    2>"$scratch/err" || got=$?
  local err problems=""
  err=$(cat "$scratch/err")
  [ "$got" -eq "$status" ] || problems+=" status $got, not $status;"
  [ "$(cat "$scratch/calls")" -eq "$calls" ] || problems+=" $(cat "$scratch/calls") calls, not $calls;"
  [ -z "$said" ] || grep -qF -- "$said" <<<"$err" || problems+=" nothing says '$said';"
  [ -z "$not_said" ] || ! grep -qF -- "$not_said" <<<"$err" || problems+=" says '$not_said';"
  [ "$(grep -c 'waiting for another package manager' <<<"$err")" -le 1 ] ||
    problems+=" says it waits more than once;"
  if [ -z "$problems" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name:$problems (after $((SECONDS - start)) s)"
    sed 's/^/  /' <<<"$err"
  fi
}

case_ FreeAtOnce 5 0 "$frontend" 0 0 1 "" "waiting"
case_ FrontendLockReleasedAfterTwoTries 5 2 "$frontend" 0 0 3 "waiting for another package manager to release its lock (at most 5 s): $frontend"
case_ ListsLockReleased 5 1 "$lists" 0 0 2 "$lists"
case_ DpkgLockReleased 5 1 "$dpkg_lock" 0 0 2 "$dpkg_lock"
case_ ReleasedThenOtherFailure 5 1 "$frontend" 3 3 2 "E: other"
case_ NeverReleased 2 1000 "$frontend" 0 100 3 "still holds the lock after 2 s"
case_ AnotherFailureIsNotWaitedFor 5 1 "$missing" 0 100 1 "$missing" "waiting"

echo "package lock wait: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
