#!/usr/bin/env bash
# CI: install GROMACS (Debian's gromacs package, about 400 MB) when gmx is
# missing, so that the configure step registers the GROMACS check.
set -euo pipefail
if ! command -v gmx >/dev/null 2>&1; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gromacs >/dev/null
fi
gmx --version 2>/dev/null | grep -m1 'GROMACS version' || true
