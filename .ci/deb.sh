#!/usr/bin/env bash
# CI: the .deb of a Release build: its control fields and files, then
# dpkg -i on this machine, the installed /usr/bin/rtpentry on the example
# against the build tree's program, and dpkg -r.
#   bash .ci/deb.sh [BUILD_DIRECTORY, default build/g++-12-Release]
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages dpkg-dev man-db
build=${1:-build/g++-12-Release}

make_deb "$build" amd64

work=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
if dpkg-query -W rtpentry >/dev/null 2>&1; then
  echo "a package rtpentry is installed already: not replaced"
  exit 1
fi
dpkg -i "$deb"
trap 'rm -rf "$work"; dpkg -r rtpentry >/dev/null 2>&1 || true' EXIT
[ "$(man -w rtpentry)" = /usr/share/man/man1/rtpentry.1 ]
convert_example "$work/installed" /usr/bin/rtpentry
convert_example "$work/built" "$build/conversion/rtpentry"
cmp "$work/built/result.rtp" "$work/installed/result.rtp"
cmp "$work/built/console" "$work/installed/console"
echo "== /usr/bin/rtpentry converts the example as the build tree's program does"
dpkg -r rtpentry
[ ! -e /usr/bin/rtpentry ]
