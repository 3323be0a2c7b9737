#!/usr/bin/env bash
# CI, the first stage: every C++ file laid out as the repository's
# .clang-format says. Fails on any difference and names the command that
# mends it.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages clang-format

# Names end in NUL, so that each stays whole and unquoted.
mapfile -d '' -t files < <(git ls-files -z '*.cpp' '*.h')
echo "$(clang-format --version), ${#files[@]} files"
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo
  echo "Not formatted as .clang-format says (above). Mend it with:"
  echo "  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i"
  exit 1
fi
