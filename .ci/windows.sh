#!/usr/bin/env bash
# CI: the 32-bit and 64-bit Windows programs, cross-built with MinGW-w64 and
# tested under Wine: the unit tests, and the comparison of each Windows
# program with the Linux one (tests/support/compare_builds.py); then the .zip
# of each, with the .exe, the example, the Windows users' README and the
# licence; what that README says of output redirected to a file. Needs no
# display and no standard input.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
started=$SECONDS

# What a fresh Debian machine lacks. The 32-bit Wine loader comes from the
# i386 architecture; GoogleTest for MinGW is built from Debian's sources.
need_architecture i386
need_packages cmake ninja-build g++ python3 googletest \
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386

# A Wine prefix of this run alone. Its server and helper processes are
# started here with no standard handles of ours (see cmake/wine-run.sh), and
# ended when the script ends.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-wine-ci.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
finish() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap finish EXIT
echo "== Wine prefix"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

# The Linux program the Windows ones are compared with: the default
# preset's, brought up to date here (nothing to do after the preset's
# stage), so that the comparison never meets a stale build.
echo "== Linux reference"
cmake --preset default >/dev/null
cmake --build --preset default --target rtpentry
reference=$PWD/build/default/conversion/rtpentry

# Now and then (about one process in a thousand here) Wine dies by SIGSEGV
# as a program ends, its work done. The win test presets therefore run a
# failed test once more, and a build whose test discovery (which runs the
# test programs) met it is run once more.
for preset in win32 win64; do
  echo "== $preset"
  cmake --preset "$preset" -DRTPENTRY_LINUX_REFERENCE="$reference" </dev/null
  cmake --build --preset "$preset" </dev/null || {
    echo "== $preset: building once more"
    cmake --build --preset "$preset" </dev/null
  }
  ctest --preset "$preset" </dev/null

  rm -f "build/$preset"/rtpentry-*.zip
  (cd "build/$preset" && cpack -G ZIP </dev/null)
  zip=$(echo "build/$preset"/rtpentry-*-"$preset".zip)
  diff <(python3 -m zipfile -l "$zip" | awk 'NR > 1 { print $1 }' | sort) - <<FILES
$(basename "$zip" .zip)/LICENSE.txt
$(basename "$zip" .zip)/README.txt
$(basename "$zip" .zip)/ethanol.itp
$(basename "$zip" .zip)/rtpentry.exe
FILES
  # The texts for Windows have CR LF line ends, every line.
  for text in README.txt LICENSE.txt; do
    python3 -c 'import sys, zipfile
text = zipfile.ZipFile(sys.argv[1]).read(sys.argv[2])
sys.exit(text.count(b"\n") == 0 or text.count(b"\n") != text.count(b"\r\n"))' \
      "$zip" "$(basename "$zip" .zip)/$text" || { echo "$text has not CR LF line ends"; exit 1; }
  done
  echo "== $(basename "$zip"): $(stat -c %s "$zip") bytes"

  # What the Windows README says of redirected output, with cmd's own
  # redirection: the questions go into the file, the argument is ignored,
  # and result.rtp is the entry.
  redirect=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-redirect.XXXXXX")
  cp examples/ethanol.itp "build/$preset/conversion/rtpentry.exe" "$redirect/"
  printf 'ethanol.itp\r\n\r\n' >"$redirect/answers.txt"
  (cd "$redirect" && wine cmd /c "rtpentry.exe mol.itp > out.txt < answers.txt" </dev/null >/dev/null 2>&1) ||
    { echo "rtpentry.exe mol.itp > out.txt failed"; exit 1; }
  grep -q '^ Input filename' "$redirect/out.txt"
  convert_example "$redirect/linux" "$reference"
  cmp "$redirect/result.rtp" "$redirect/linux/result.rtp"
  cmp "$redirect/out.txt" "$redirect/linux/console"
  rm -rf "$redirect"
  echo "== cmd /c \"rtpentry.exe mol.itp > out.txt\": the questions in out.txt, result.rtp the Linux program's"
done

echo "== Windows builds and tests took $((SECONDS - started)) s"
