#!/usr/bin/env bash
# CI: a plain configure of each build type with GCC 12 and clang 14,
# everything built (tests and benchmarks too) with warnings as errors. The
# tests run in the Release builds; the default and asan presets run them in
# RelWithDebInfo and Debug. GCC 12's RelWithDebInfo is the default preset's
# build (the system's c++, with benchmarks and warnings as errors), brought
# up to date here rather than built twice.
#   bash .ci/build-types.sh [BUILD_TYPE...]   (default: all four)
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages cmake ninja-build g++-12 clang-14 libgtest-dev

types=("$@")
[ ${#types[@]} -gt 0 ] || types=(Release RelWithDebInfo Debug MinSizeRel)
# The default preset's compiler: the system's c++.
preset_compiler=$(readlink -f "$(command -v c++)")
for compiler in g++-12 clang++-14; do
  for type in "${types[@]}"; do
    dir=build/$compiler-$type
    echo "== $compiler $type"
    if [ "$compiler-$type" = g++-12-RelWithDebInfo ] && [ "$(readlink -f "$(command -v g++-12)")" = "$preset_compiler" ]; then
      echo "(the default preset's build)"
      cmake --preset default >/dev/null
      cmake --build --preset default
      continue
    fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_COMPILER="$compiler" \
      -DRTPENTRY_WERROR=ON -DRTPENTRY_BENCHMARKS=ON >/dev/null
    cmake --build "$dir"
    if [ "$type" = Release ]; then
      ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --no-tests=error
    fi
  done
done
