#!/usr/bin/env bash
# CI: the commands of the README's section "Using result.rtp with GROMACS",
# as they stand, on the example: the program converts examples/ethanol.itp
# in a scratch directory, then the README's block adds the entry to a copy
# of gromos43a1 and builds the molecule from examples/ethanol.gro with
# pdb2gmx. Needs gmx (.ci/gromacs.sh).
#   bash .ci/readme-gromacs.sh [PROGRAM, default build/default/conversion/rtpentry]
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
program=$(realpath "${1:-build/default/conversion/rtpentry}")

block=$(readme_block "Using result.rtp with GROMACS")
[ -n "$block" ]
work=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-gromacs.XXXXXX")
trap 'rm -rf "$work"' EXIT
convert_example "$work" "$program"
cp examples/ethanol.gro "$work/"
echo "$block"
(cd "$work" && bash -euo pipefail -c "$block" </dev/null >gromacs.log 2>&1) ||
  { tail -30 "$work/gromacs.log"; exit 1; }

# The molecule is built from the entry: its four atoms in topol.top.
atoms=$(awk '/^\[ atoms \]/ { inside = 1; next } /^\[/ { inside = 0 }
             inside && !/^;/ && $4 == "EOH" { print $5 }' "$work/topol.top" | xargs)
echo "topol.top: residue EOH with atoms $atoms"
[ "$atoms" = "CAA CAB OAC HAD" ]
