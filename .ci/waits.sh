#!/usr/bin/env bash
# CI: no check that a machine's speed can decide. The browser tests wait
# for events, never for a fixed time (Playwright's waitForTimeout); and no
# script of .ci/ pipes a producer into a reader that may leave before the
# producer is done (grep -q, grep -m, head): under pipefail the producer's
# write then fails on the closed pipe and fails the check, whatever it
# wrote. Such checks read all of it first (contains, in lib.sh), as the
# last part shows: the same match through grep -q and through contains.
#   bash .ci/waits.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

failed=0
if git grep -n 'waitForTimeout' -- tests; then
  echo "a browser test waits for a fixed time (above): wait for the event instead"
  failed=1
fi
# Comments aside; a pipe at a line's end goes on on the next line.
pipes=$(git ls-files -z -- .ci tests ':!.ci/waits.sh' | xargs -0 python3 -c '
import re, sys
early = re.compile(r"\|\s*(grep\s+(-[A-Za-z0-9]+\s+)*-[A-Za-z0-9]*[qm][A-Za-z0-9]*|head)\b")
for name in sys.argv[1:]:
    if not name.endswith((".sh", ".bash", ".cmake", ".txt")) and name != ".ci/run":
        continue
    lines = open(name, encoding="utf-8", errors="replace").read().split("\n")
    for number, line in enumerate(lines):
        if line.lstrip().startswith(("#", "//")):
            continue
        joined = line.rstrip()
        if joined.endswith("|") and number + 1 < len(lines):
            joined += " " + lines[number + 1].lstrip()
        if early.search(joined):
            print(f"{name}:{number + 1}: {line.strip()}")
')
if [ -n "$pipes" ]; then
  echo "$pipes"
  echo "a pipe into a reader that may leave early (above): use contains, or read the whole output first"
  failed=1
fi

# 10^6 lines, the match on the first.
if (seq 1000000 | grep -qx 1); then
  echo "== seq 1000000 | grep -qx 1 under pipefail: passed here (seq was done before grep left)"
else
  echo "== seq 1000000 | grep -qx 1 under pipefail: failed, though the line is there"
fi
seq 1000000 | contains -x 1 || { echo "contains missed the first line"; failed=1; }
! seq 1000000 | contains -x 0 || { echo "contains found a line that is not there"; failed=1; }
echo "== seq 1000000 | contains -x 1 under pipefail: passed"
exit "$failed"
