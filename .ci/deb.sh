#!/usr/bin/env bash
# CI: the .deb as a user meets it. Its control fields and files (of the
# Release build given); then the package block of doc/packages.md as it
# stands (cpack in build/program, apt-get install ./rtpentry_*.deb), the installed
# /usr/bin/rtpentry on the example against the build tree's program, the
# users' page's blocks (doc/user-guide.md, installed as the README) from the
# installed package: running it, the scripted loop and the GROMACS steps
# with the energy minimisation; a .deb of a later build (one commit more)
# installed over it; then apt-get remove. Needs gmx
# (.ci/gromacs.sh) for the GROMACS steps.
#   bash .ci/deb.sh [BUILD_DIRECTORY, default build/g++-12-Release]
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages cmake make g++ dpkg-dev man-db
build=${1:-build/g++-12-Release}

make_deb "$build" amd64

if dpkg-query -W rtpentry >/dev/null 2>&1; then
  echo "a package rtpentry is installed already: not replaced"
  exit 1
fi
if [ ! -x build/program/conversion/rtpentry ]; then
  cmake -B build/program -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build/program --parallel >/dev/null
fi
rm -f build/program/rtpentry_*.deb
package=$(readme_block "Debian package" doc/packages.md)
install_line=$(head -1 <<<"$package")
remove_line=$(sed -n 2p <<<"$package")
echo "$install_line"
work=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-deb.XXXXXX")
trap 'rm -rf "$work"; dpkg -r rtpentry >/dev/null 2>&1 || true' EXIT
bash -euo pipefail -c "$install_line" </dev/null >"$work/install.log" 2>&1 ||
  { tail -20 "$work/install.log"; exit 1; }
echo "== $(basename build/program/rtpentry_*_amd64.deb): $(stat -c %s build/program/rtpentry_*_amd64.deb) bytes"
[ "$(man -w rtpentry)" = /usr/share/man/man1/rtpentry.1.gz ]
convert_example "$work/installed" /usr/bin/rtpentry
convert_example "$work/built" build/program/conversion/rtpentry
cmp "$work/built/result.rtp" "$work/installed/result.rtp"
cmp "$work/built/console" "$work/installed/console"
echo "== /usr/bin/rtpentry converts the example as the build tree's program does"

# The users' page, block by block, in a home of its own.
guide=/usr/share/doc/rtpentry/README.md
home=$work/home
mkdir -p "$home"
# run_guide DIRECTORY BLOCK: one block of the users' page, in DIRECTORY of
# that home, with standard input as given.
run_guide() {
  (cd "$home/$1" && HOME=$home bash -euo pipefail -c "$2") >>"$work/guide.log" 2>&1 ||
    { tail -30 "$work/guide.log"; return 1; }
}
printf 'ethanol.itp\n\n' | run_guide . "$(readme_block "Running it" "$guide")"
cmp "$home/rtpentry-example/result.rtp" "$work/built/result.rtp"
echo "== \"Running it\": rtpentry-example/result.rtp is the example's entry"
rm "$home/rtpentry-example/result.rtp"
run_guide rtpentry-example "$(readme_block "Scripted use" "$guide")" </dev/null
cmp "$home/rtpentry-example/result.rtp" "$work/built/result.rtp"
mkdir -p "$home/ligands"
cp examples/ethanol.itp "$home/ligands/"
cp examples/ethanol.itp "$home/ligands/drug 1.itp"
run_guide . "$(readme_block "### Converting many topologies" "$guide")" </dev/null
cmp "$home/runs/ethanol/entry.rtp" "$work/built/result.rtp"
cmp "$home/runs/drug 1/entry.rtp" "$work/built/result.rtp"
echo "== \"Scripted use\": result.rtp, runs/ethanol/entry.rtp and runs/drug 1/entry.rtp"
run_guide rtpentry-example "$(readme_block "Using result.rtp with GROMACS" "$guide")" </dev/null
check_gromacs_run "$home/rtpentry-example" "$work/guide.log"

# A .deb of a later build installs over this one: build/program itself,
# its version taken from a copy of the repository with one commit more on
# the same tree (GIT_DIR), so that only the files that carry the version
# are made anew; build/program then takes its own version back.
earlier=$(dpkg-query -W -f='${Version}' rtpentry)
later=$work/later.git
git clone -q --bare --shared . "$later"
commit=$(git -C "$later" -c user.name=CI -c user.email=ci@users.invalid \
  commit-tree -p "$(git rev-parse HEAD)" -m "A later commit" "$(git rev-parse 'HEAD^{tree}')")
git -C "$later" update-ref --no-deref HEAD "$commit"
own_version() {
  cmake build/program >/dev/null && cmake --build build/program --parallel >/dev/null
}
trap 'own_version || true; rm -rf "$work"; dpkg -r rtpentry >/dev/null 2>&1 || true' EXIT
GIT_DIR=$later GIT_WORK_TREE=$PWD cmake build/program >/dev/null
cmake --build build/program --parallel
later_version=$(build_version build/program)
(cd build/program && rm -f rtpentry_*.deb && cpack -G DEB >/dev/null && mv rtpentry_*.deb "$work/")
own_version
dpkg --compare-versions "$later_version-$(deb_revision)" gt "$earlier" ||
  { echo "the later build's $later_version does not sort above $earlier"; exit 1; }
DEBIAN_FRONTEND=noninteractive apt_get install -y "$work"/rtpentry_*.deb </dev/null >"$work/later.log" 2>&1 ||
  { tail -20 "$work/later.log"; exit 1; }
! grep -q 'is already the newest version' "$work/later.log" || { tail -20 "$work/later.log"; exit 1; }
[ "$(dpkg-query -W -f='${Version}' rtpentry)" = "$later_version-$(deb_revision)" ]
zcat /usr/share/man/man1/rtpentry.1.gz | contains "^\.TH RTPENTRY 1 [0-9-]* \"rtpentry $later_version\"" ||
  { echo "the installed manual page does not name $later_version"; exit 1; }
echo "== a later build's .deb replaces this one: $earlier, then $later_version-$(deb_revision) (manual page too)"

echo "$remove_line"
bash -euo pipefail -c "$remove_line" </dev/null >/dev/null 2>&1
[ ! -e /usr/bin/rtpentry ] && [ ! -e /usr/share/doc/rtpentry ]
