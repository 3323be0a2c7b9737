#!/usr/bin/env bash
# Before a commit: the checks that CI runs first, on this working tree.
# Every C++ file laid out as .clang-format says (checked, not changed: the
# message names the command that mends it), then the default preset
# configured, built with warnings as errors and its suite run without the
# long tests; the structure check is one of them. Needs the packages of the
# README's "Tests" and clang-format; installs nothing. About 45 s from
# nothing on a 15-core machine, a few seconds after a small change.
#   bash .ci/before-commit.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null ||
  { echo "clang-format is missing (apt-get install clang-format)"; exit 1; }
bash .ci/format.sh
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default --progress
