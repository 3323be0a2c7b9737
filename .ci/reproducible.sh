#!/usr/bin/env bash
# CI: the packages are reproducible. The tracked files are copied into two
# directories of different names and depths; in each, the .deb (a
# RelWithDebInfo build, so that the debug information's paths count too)
# and the win64 .zip (the program alone, no tests) are built with
# SOURCE_DATE_EPOCH at the time of the last commit. Both pairs must be the
# same bytes.
#   bash .ci/reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages cmake ninja-build g++ dpkg-dev g++-mingw-w64-x86-64-posix
work=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
echo "== SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH"))"

trees=("$work/a/rtpentry" "$work/b/deeper/other-name")
for tree in "${trees[@]}"; do
  mkdir -p "$tree"
  git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$tree"
  (
    cd "$tree"
    cmake -S . -B build/deb -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    cmake --build build/deb >/dev/null
    (cd build/deb && cpack -G DEB >/dev/null)
    cmake -S . -B build/zip -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    cmake --build build/zip >/dev/null
    (cd build/zip && cpack -G ZIP >/dev/null)
  )
done

# The copies hold no git history: each is built as the release of project().
version=$(project_version)
for package in "deb/rtpentry_${version}-$(deb_revision)_amd64.deb" "zip/rtpentry-${version}-win64.zip"; do
  first=${trees[0]}/build/$package
  second=${trees[1]}/build/$package
  if ! cmp "$first" "$second"; then
    echo "$(basename "$package") differs between the two trees"
    exit 1
  fi
  echo "== $(basename "$package"): the same $(stat -c %s "$first") bytes from both trees"
done
