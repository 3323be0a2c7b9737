#!/usr/bin/env bash
# CI: install GROMACS (Debian's gromacs package, about 400 MB) when gmx is
# missing, so that the configure step registers the GROMACS check.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
command -v gmx >/dev/null 2>&1 || need_packages gromacs
gmx --version 2>/dev/null | grep 'GROMACS version' | sed -n 1p
