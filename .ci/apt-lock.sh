#!/usr/bin/env bash
# CI: need_packages waits for another package manager instead of failing at
# once. apt-get runs against a scratch copy of the machine's package state
# (APT_CONFIG: dpkg's status, the package lists, the cache, no sources), so
# that the locks held here are that copy's and nothing on the machine
# changes or waits; dpkg-query is told that an installed package is missing,
# so that need_packages updates the lists and asks apt-get to install it,
# which then has nothing to do. A second process holds the package lists'
# lock during the update, then dpkg's frontend lock and the downloads' lock
# during the install, until need_packages has met the lock held (it says
# it waits, or apt-get sleeps in its own wait for dpkg's lock): then the
# lock is let go and need_packages must succeed. With the wait bounded at
# 1 s and the lock held until need_packages returns, need_packages fails.
# The locks are held from python3, whose fcntl locks are apt's kind.
#   bash .ci/apt-lock.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages python3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-apt-lock.XXXXXX")
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null || true; rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{dpkg,state/lists/partial,cache/archives/partial,log,sources.list.d}
cp /var/lib/dpkg/status "$scratch/dpkg/status"
: >"$scratch/sources.list"
cat >"$scratch/apt.conf" <<CONF
Dir::State "$scratch/state";
Dir::State::status "$scratch/dpkg/status";
Dir::Cache "$scratch/cache";
Dir::Log "$scratch/log";
Dir::Etc::sourcelist "$scratch/sources.list";
Dir::Etc::sourceparts "$scratch/sources.list.d";
CONF
export APT_CONFIG=$scratch/apt.conf TMPDIR=$scratch RTPENTRY_CI_RUN=apt-lock
dpkg-query() { return 1; }

# hold FILE: an fcntl write lock on FILE, as apt and dpkg take theirs,
# from a background process, until release; returns once the lock is held.
hold() {
  rm -f "$scratch/release"
  mkfifo "$scratch/release"
  python3 -c '
import fcntl, sys
lock = open(sys.argv[1], "a")
fcntl.lockf(lock, fcntl.LOCK_EX)
print("held", flush=True)
open(sys.argv[2]).read()' "$1" "$scratch/release" >"$scratch/held" &
  holder=$!
  # Polled for the holder's word; 60 s only bound a hang.
  for ((tries = 0; ; ++tries)); do
    [ ! -s "$scratch/held" ] || break
    [ $tries -lt 1200 ] || { echo "the lock on $1 was not taken within 60 s (the bound on a hang)"; return 1; }
    sleep 0.05
  done
  rm "$scratch/held"
}
release() {
  : >"$scratch/release"
  wait "$holder"
  holder=
}

# met LOCK INSTALLER: whether need_packages (the background job INSTALLER)
# has met LOCK held: its apt_get said it waits, or its apt-get sleeps in
# apt's own wait for dpkg's lock.
met() {
  local apt
  grep -qF "Could not get lock $1" "$scratch/said" && return
  for apt in $(pgrep -P "$2" -x apt-get); do
    [[ $(cat "/proc/$apt/wchan" 2>/dev/null) == *nanosleep* ]] && return
  done
  return 1
}

# waits LOCK: need_packages, with LOCK held until it has met it, waits for
# it and then succeeds.
waits() {
  local started took installer tries
  hold "$1"
  started=$(date +%s%N)
  need_packages coreutils 2>"$scratch/said" &
  installer=$!
  # Polled for the event; 60 s only bound a hang.
  tries=0
  until met "$1" $installer; do
    if ! kill -0 $installer 2>/dev/null; then
      cat "$scratch/said"
      echo "need_packages returned while $1 was held, without waiting"
      return 1
    fi
    [ $((tries += 1)) -le 1200 ] || { echo "need_packages did not meet $1 within 60 s (the bound on a hang)"; return 1; }
    sleep 0.05
  done
  release
  wait $installer || { cat "$scratch/said"; echo "need_packages failed with $1 held"; return 1; }
  cat "$scratch/said" >&2
  took=$((($(date +%s%N) - started) / 1000000))
  echo "== $1 held until need_packages met it: need_packages waited, then succeeded after $took ms"
}

waits "$scratch/state/lists/lock"
# The lists are up to date for this run now: the install alone.
waits "$scratch/dpkg/lock-frontend"
waits "$scratch/cache/archives/lock"

started=$SECONDS
hold "$scratch/dpkg/lock-frontend"
if RTPENTRY_APT_LOCK_TIMEOUT=1 need_packages coreutils 2>"$scratch/errors"; then
  echo "need_packages succeeded while the lock was held"
  exit 1
fi
release
grep -q 'lock' "$scratch/errors" || { cat "$scratch/errors"; exit 1; }
# A wait that the limit did not end would last 600 s: 60 s only bound it.
[ $((SECONDS - started)) -lt 60 ] || { echo "the wait was not bounded by the 1 s limit"; exit 1; }
echo "== dpkg's lock held past RTPENTRY_APT_LOCK_TIMEOUT=1: need_packages failed after $((SECONDS - started)) s"
