#!/usr/bin/env bash
# CI: Linux on 64-bit ARM. The linux-aarch64 preset is cross-built with
# Debian's g++-aarch64-linux-gnu and its whole test suite runs under
# qemu-aarch64, the byte comparison with the x86-64 program of the default
# preset (aarch64_against_x86_64) among them. Then the arm64 .deb: its
# fields and files, and its program, run under qemu, on the example.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages cmake ninja-build g++ python3 googletest g++-aarch64-linux-gnu qemu-user dpkg-dev
# dpkg-shlibdeps takes the .deb's dependencies from Debian's own arm64
# libraries, installed beside the machine's.
need_architecture arm64
need_packages libc6:arm64 libstdc++6:arm64 libgcc-s1:arm64

# The x86-64 program to compare with, built here so that the comparison
# never meets a stale build.
cmake --preset default >/dev/null
cmake --build --preset default --target rtpentry

cmake --preset linux-aarch64 </dev/null
cmake --build --preset linux-aarch64 </dev/null
started=$SECONDS
ctest --preset linux-aarch64 -j "$(nproc)" </dev/null
echo "== the aarch64 test suite took $((SECONDS - started)) s under qemu-aarch64"

build=build/linux-aarch64
make_deb "$build" arm64
work=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-arm64.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/package"
# Without the cross root: the program runs on the arm64 packages it
# depends on, as on an arm64 Debian machine.
convert_example "$work/packaged" qemu-aarch64 "$work/package/usr/bin/rtpentry"
convert_example "$work/x86-64" build/default/conversion/rtpentry
cmp "$work/x86-64/result.rtp" "$work/packaged/result.rtp"
cmp "$work/x86-64/console" "$work/packaged/console"
echo "== the packaged arm64 program converts the example as the x86-64 one does"
