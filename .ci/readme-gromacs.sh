#!/usr/bin/env bash
# CI: the commands of the README's section "Using result.rtp with GROMACS",
# as they stand, from the project root: the program of the README's build
# converts the example in a scratch folder, pdb2gmx builds the molecule
# from the entry with a copy of gromos43a1, and a steepest-descent energy
# minimisation in vacuum converges. The block leaves the shell where it
# found it, and examples/ as it was. Needs gmx (.ci/gromacs.sh).
#   bash .ci/readme-gromacs.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages cmake make g++

# The README's build, without its interactive run.
if [ ! -x build/program/conversion/rtpentry ]; then
  cmake -B build/program -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build/program --parallel >/dev/null
fi

block=$(readme_block "Using result.rtp with GROMACS")
[ -n "$block" ]
echo "$block"
before=$(git status --porcelain --ignored examples)
log=$(mktemp "${TMPDIR:-/tmp}/rtpentry-gromacs.XXXXXX")
trap 'rm -f "$log"' EXIT
bash -euo pipefail -c "$block"$'\n''pwd >&3' </dev/null >"$log" 2>&1 3>"$log.pwd" ||
  { tail -30 "$log"; exit 1; }
[ "$(cat "$log.pwd")" = "$PWD" ] || { echo "the block ends in $(cat "$log.pwd")"; exit 1; }
rm -f "$log.pwd"
[ "$(git status --porcelain --ignored examples)" = "$before" ] || { echo "examples/ changed"; exit 1; }
check_gromacs_run build/gromacs-example "$log"
