#!/usr/bin/env bash
# CI: a plain configure of each build type with GCC 12 and clang 14,
# everything built (tests and benchmarks too) with warnings as errors. The
# tests run in the Release builds; the default and asan presets run them in
# RelWithDebInfo and Debug.
#   bash .ci/build-types.sh [BUILD_TYPE...]   (default: all four)
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages cmake ninja-build g++-12 clang-14 libgtest-dev

types=("$@")
[ ${#types[@]} -gt 0 ] || types=(Release RelWithDebInfo Debug MinSizeRel)
for compiler in g++-12 clang++-14; do
  for type in "${types[@]}"; do
    dir=build/$compiler-$type
    echo "== $compiler $type"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_COMPILER="$compiler" \
      -DRTPENTRY_WERROR=ON -DRTPENTRY_BENCHMARKS=ON >/dev/null
    cmake --build "$dir"
    if [ "$type" = Release ]; then
      ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --no-tests=error
    fi
  done
done
