#!/usr/bin/env bash
# CI, the first stage: every C++ file laid out as the repository's
# .clang-format says. Fails on any difference and names the command that
# mends it.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages clang-format

# The tracked files and the new ones not yet added (a clean clone has
# none), as they stand in the working tree. Names end in NUL, so that each
# stays whole and unquoted.
files=()
while IFS= read -r -d '' file; do
  [ ! -e "$file" ] || files+=("$file")
done < <(git ls-files -z --cached --others --exclude-standard '*.cpp' '*.h')
echo "$(clang-format --version), ${#files[@]} files"
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo
  echo "Not formatted as .clang-format says (above). Mend it with:"
  echo "  git ls-files -z --cached --others --exclude-standard '*.cpp' '*.h' | xargs -0 clang-format -i"
  exit 1
fi
