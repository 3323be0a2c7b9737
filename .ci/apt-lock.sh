#!/usr/bin/env bash
# CI: need_packages waits for another package manager instead of failing at
# once. apt-get runs against a scratch copy of the machine's package state
# (APT_CONFIG: dpkg's status, the package lists, the cache, no sources), so
# that the locks held here are that copy's and nothing on the machine
# changes or waits; dpkg-query is told that an installed package is missing,
# so that need_packages updates the lists and asks apt-get to install it,
# which then has nothing to do. A second process holds, for 3 s, the
# package lists' lock during the update, then dpkg's frontend lock and the
# downloads' lock during the install: each must be waited for, and then
# need_packages succeeds. With the wait bounded at 1 s and the lock held
# for longer, need_packages fails after about 1 s. The locks are held from
# python3, whose fcntl locks are apt's kind.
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

# hold FILE SECONDS: an fcntl write lock on FILE, as apt and dpkg take
# theirs, from a background process; returns once the lock is held.
hold() {
  python3 -c '
import fcntl, sys, time
lock = open(sys.argv[1], "a")
fcntl.lockf(lock, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(float(sys.argv[2]))' "$1" "$2" >"$scratch/held" &
  holder=$!
  while [ ! -s "$scratch/held" ]; do sleep 0.05; done
  rm "$scratch/held"
}

# waits LOCK: need_packages, with LOCK held for 3 s from its start, waits
# for it and succeeds.
waits() {
  local started took
  hold "$1" 3
  started=$(date +%s%N)
  need_packages coreutils || { echo "need_packages failed with $1 held"; return 1; }
  took=$((($(date +%s%N) - started) / 1000000))
  wait "$holder"
  holder=
  [ $took -ge 2000 ] || { echo "need_packages did not wait for $1 (done after $took ms)"; return 1; }
  echo "== $1 held for 3 s: need_packages waited, then succeeded after $took ms"
}

waits "$scratch/state/lists/lock"
# The lists are up to date for this run now: the install alone.
waits "$scratch/dpkg/lock-frontend"
waits "$scratch/cache/archives/lock"

started=$SECONDS
hold "$scratch/dpkg/lock-frontend" 30
if RTPENTRY_APT_LOCK_TIMEOUT=1 need_packages coreutils 2>"$scratch/errors"; then
  echo "need_packages succeeded while the lock was held"
  exit 1
fi
grep -q 'lock' "$scratch/errors" || { cat "$scratch/errors"; exit 1; }
[ $((SECONDS - started)) -lt 10 ] || { echo "the wait was not bounded"; exit 1; }
echo "== dpkg's lock held for longer than RTPENTRY_APT_LOCK_TIMEOUT=1: need_packages failed after $((SECONDS - started)) s"
