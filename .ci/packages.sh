#!/usr/bin/env bash
# CI: what a distribution's packager checks in the .deb of a Release build:
#   lintian --pedantic finds no error, no warning and no info tag, with no
#     override in the package;
#   hardening-check passes on its program (control-flow protection aside:
#     Debian 12's hardening=+all does not give it either);
#   a build with RTPENTRY_STATIC_RUNTIME off loads libstdc++ (ldd) and its
#     package depends on libstdc++6 and says nothing of a linked-in runtime;
#   without dpkg-shlibdeps cpack stops and names dpkg-dev;
#   cpack's source archive stops and names git archive.
#   bash .ci/packages.sh [BUILD_DIRECTORY, default build/g++-12-Release]
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages cmake make g++ dpkg-dev lintian devscripts binutils
build=${1:-build/g++-12-Release}
work=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT

make_deb "$build" amd64 >/dev/null
echo "== lintian --pedantic $(basename "$deb")"
lintian --pedantic --info --show-overrides --tag-display-limit 0 "$deb" 2>&1 |
  { grep -v 'running with root privileges' || true; } | tee "$work/lintian.log"
if grep -Eq '^[EWIO]:' "$work/lintian.log"; then
  echo "lintian has objections"
  exit 1
fi

dpkg-deb -x "$deb" "$work/package"
program=$work/package/usr/bin/rtpentry
hardening-check --nocfprotection "$program"
if readelf -S "$program" | contains '\.comment'; then
  echo "the packaged program has a .comment section"
  exit 1
fi

echo "== RTPENTRY_STATIC_RUNTIME=OFF"
shared=build/shared-runtime
cmake -S . -B "$shared" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DRTPENTRY_STATIC_RUNTIME=OFF >/dev/null
cmake --build "$shared" --parallel >/dev/null
ldd "$shared/conversion/rtpentry" | grep libstdc++
make_deb "$shared" amd64 >/dev/null
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
grep -Eq '(^|, )libstdc\+\+6 \(>= [0-9.]+\)' <<<"$depends" || { echo "no libstdc++6 dependency"; exit 1; }
if dpkg-deb --field "$deb" Description | contains 'runtime is linked'; then
  echo "the description speaks of a linked-in runtime"
  exit 1
fi

echo "== cpack without dpkg-shlibdeps"
if unshare --mount -- bash -c 'mount --bind /dev/null /usr/bin/dpkg-shlibdeps &&
     cd "$1" && cpack -G DEB' run "$shared" >"$work/no-shlibdeps.log" 2>&1; then
  echo "cpack made a package without dpkg-shlibdeps"
  exit 1
fi
grep 'install dpkg-dev' "$work/no-shlibdeps.log"

echo "== cpack's source archive"
if cmake --build "$shared" --target package_source >"$work/source.log" 2>&1; then
  echo "package_source made an archive"
  exit 1
fi
grep -A1 'made with git' "$work/source.log"
grep -q "git archive --prefix=rtpentry-$(project_version)/" "$work/source.log"
