#!/usr/bin/env bash
# CI: cmake --install of a Release build into a scratch prefix gives the
# program, its manual page and the README with the licence, nothing else;
# the manual page passes man's and groff's checks without a warning.
#   bash .ci/install.sh [BUILD_DIRECTORY, default build/g++-12-Release]
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages man-db groff-base
build=${1:-build/g++-12-Release}

prefix=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-prefix.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix"
diff <(cd "$prefix" && find . -type f | sort) - <<'FILES'
./bin/rtpentry
./share/doc/rtpentry/LICENSE
./share/doc/rtpentry/README.md
./share/man/man1/rtpentry.1
FILES
[ -x "$prefix/bin/rtpentry" ]

page=$prefix/share/man/man1/rtpentry.1
warnings=$( { man --warnings -l "$page" >/dev/null; groff -ww -z -man "$page"; } 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi
sections=$(MANWIDTH=80 man -l "$page" 2>/dev/null | grep -E '^[A-Z][A-Z ]+$' | xargs)
echo "manual page sections: $sections"
[ "$sections" = "NAME SYNOPSIS DESCRIPTION FILES DIAGNOSTICS EXIT STATUS SIGNALS EXAMPLES SEE ALSO" ]
