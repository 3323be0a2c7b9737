#!/usr/bin/env bash
# CI: the version a build gives itself (cmake/version.cmake), from each kind
# of copy of the sources: a full clone, shallow clones (--depth 1, the
# default checkout of many CI services, and --depth 10, whose history stops
# short of the release), git archive's export of the release and of a
# later commit, and a shallow clone of a commit that a tag names the
# release. Two commits are made on top of HEAD, a minute apart, in a clone
# of this repository; each copy is configured, and the versions are checked
# and ordered with dpkg --compare-versions: by commit, whatever the copy,
# and above every version of the former scheme (VERSION+gitYYYYMMDD.N.HASH).
#   bash .ci/versions.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages cmake ninja-build g++ dpkg-dev git

work=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-versions.XXXXXX")
trap 'rm -rf "$work"' EXIT
release=$(project_version)
# The release's commit: the first whose change adds its entry.
release_commit=$(git log --format=%H --reverse "-S## $release (" -- CHANGELOG.md | sed -n 1p)

git clone -q --no-hardlinks . "$work/origin"
git -C "$work/origin" checkout -q -B later "$(git rev-parse HEAD)"
time=$(git log -1 --format=%ct HEAD)
for name in first second; do
  time=$((time + 60))
  GIT_COMMITTER_DATE="@$time +0000" GIT_AUTHOR_DATE="@$time +0000" \
    git -C "$work/origin" -c user.name=CI -c user.email=ci@users.invalid commit -q --allow-empty -m "The $name commit"
  git -C "$work/origin" branch -f "$name"
done
first=$(git -C "$work/origin" rev-parse first)
second=$(git -C "$work/origin" rev-parse second)
count() { git -C "$work/origin" rev-list --count "$release_commit..$1"; }
at() { TZ=UTC0 git -C "$work/origin" log -1 --date=format-local:%Y%m%d%H%M%S --format=%cd "$1"; }

# version DIRECTORY: the version that a configure of the sources there gives.
version() {
  cmake -S "$1" -B "$1/build" -G Ninja -DBUILD_TESTING=OFF >/dev/null
  build_version "$1/build"
}
# expect WHAT GOT WANTED
expect() {
  echo "== $1: $2"
  [ "$2" = "$3" ] || { echo "   not $3"; exit 1; }
}
url=file://$work/origin

git clone -q "$url" "$work/full-first" && git -C "$work/full-first" checkout -q "$first"
full_first=$(version "$work/full-first")
expect "full clone of the first commit" "$full_first" "$release+git$(at "$first").$(count "$first").${first:0:7}"
git clone -q --depth 1 --branch first "$url" "$work/depth1-first"
depth1_first=$(version "$work/depth1-first")
expect "--depth 1 of the first commit" "$depth1_first" "$release+git$(at "$first").${first:0:7}"
git clone -q --depth 1 --branch second "$url" "$work/depth1-second"
depth1_second=$(version "$work/depth1-second")
expect "--depth 1 of the second commit" "$depth1_second" "$release+git$(at "$second").${second:0:7}"
git clone -q --depth 10 --branch second "$url" "$work/depth10-second"
depth10_second=$(version "$work/depth10-second")
expect "--depth 10 of the second commit" "$depth10_second" "$release+git$(at "$second").${second:0:7}"
git clone -q --branch second "$url" "$work/full-second"
full_second=$(version "$work/full-second")
expect "full clone of the second commit" "$full_second" "$release+git$(at "$second").$(count "$second").${second:0:7}"

mkdir "$work/archive-release" "$work/archive-second"
git -C "$work/origin" archive --prefix=rtpentry/ "$release_commit" | tar -xmf - -C "$work/archive-release"
archive_release=$(version "$work/archive-release/rtpentry")
expect "git archive of the release" "$archive_release" "$release"
git -C "$work/origin" archive --prefix=rtpentry/ second | tar -xmf - -C "$work/archive-second"
archive_second=$(version "$work/archive-second/rtpentry")
expect "git archive of the second commit" "$archive_second" "$depth1_second"

# A tag names a commit the release, where the history cannot show it.
git -C "$work/origin" tag "v$release" second
git -c advice.detachedHead=false clone -q --depth 1 --branch "v$release" "$url" "$work/depth1-tagged"
expect "--depth 1 of a commit tagged v$release" "$(version "$work/depth1-tagged")" "$release"

# in_order VERSION...: each sorts below the next.
in_order() {
  while [ $# -gt 1 ]; do
    dpkg --compare-versions "$1" lt "$2" || { echo "$1 does not sort below $2"; exit 1; }
    shift
  done
}
in_order "$release" "$full_first" "$depth10_second" "$(next_version)"
in_order "$release" "$depth1_first" "$depth1_second"
in_order "$full_first" "$full_second"
in_order "$archive_release" "$depth1_first" "$archive_second"
echo "== by commit: $release < the first commit's builds < the second's < $(next_version)"
# The former scheme's versions of both commits, and one of a later day.
for former in "$release+git$(at "$first" | cut -c1-8).$(count "$first").${first:0:7}" \
              "$release+git$(at "$second" | cut -c1-8).$(count "$second").${second:0:7}" \
              "$release+git29991231.9999.fffffff"; do
  in_order "$former" "$depth1_first"
done
echo "== above the former scheme: $release+git$(at "$second" | cut -c1-8).$(count "$second").${second:0:7} < $depth1_first"
