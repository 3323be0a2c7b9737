#!/usr/bin/env bash
# CI: the README's run command as it stands, on a machine without
# GoogleTest: its headers and CMake files are hidden in a mount namespace of
# this script. The configure must not even look for GoogleTest, the build
# must make the program alone (no fake platform, no benchmarks), and the
# run on the example must write the result.rtp that the README shows.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages cmake make g++

run_command=$(readme_block "Build and run")
echo "$run_command"
rm -rf build/program examples/result.rtp
hidden=(/usr/include/gtest /usr/include/gmock /usr/src/googletest
  /usr/lib/x86_64-linux-gnu/cmake/GTest)
# Also shown in there: a configure with the tests stops, naming GoogleTest.
mkdir -p build
printf 'ethanol.itp\n\n' | unshare --mount -- bash -euo pipefail -c '
  for directory in "${@:2}"; do
    [ ! -d "$directory" ] || mount -t tmpfs none "$directory"
  done
  if cmake -S . -B build/program-with-tests >build/program-with-tests.log 2>&1; then exit 1; fi
  grep -q "The tests need GoogleTest" build/program-with-tests.log
  eval "$1"' run "$run_command" "${hidden[@]}" >build/program-console ||
  { cat build/program-console; exit 1; }
rm -rf build/program-with-tests build/program-with-tests.log

if grep -Ei '^(GTest|GTEST)' build/program/CMakeCache.txt; then
  echo "the configure looked for GoogleTest"
  exit 1
fi
built=$(find build/program \( -name '*.a' -o -type f -executable \) \
  ! -path '*/CMakeFiles/*' -printf '%P\n' | sort | xargs)
echo "built: $built"
[ "$built" = "conversion/libconversion.a conversion/rtpentry platform/libplatform_system.a recordio/librecordio.a" ]

# The README shows result.rtp without its CR LF line ends.
awk '/^and `examples\/result.rtp` then holds/ { found = 1; next }
     found && /^```$/ { if (inside) exit; inside = 1; next }
     inside { printf "%s\r\n", $0 }' README.md >build/program-expected.rtp
[ -s build/program-expected.rtp ]
cmp build/program-expected.rtp examples/result.rtp
echo "examples/result.rtp is the README's"
