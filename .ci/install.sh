#!/usr/bin/env bash
# CI: cmake --install of a Release build into a scratch prefix gives the
# program, its manual page, the users' README with the example, the
# changelog and the licence, nothing else (no file of Debian's alone);
# both pages name the prefix's own folder of the example; --strip strips
# the program;
# the manual page names the build's version and passes man's and groff's
# checks without a warning; the README names the release's;
# the README's install and uninstall lines, with the build of its "Build and
# run" (build/program, when there is one).
#   bash .ci/install.sh [BUILD_DIRECTORY, default build/g++-12-Release]
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages man-db groff-base binutils
build=${1:-build/g++-12-Release}

prefix=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-prefix.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --strip
diff <(cd "$prefix" && find . -type f | sort) - <<'FILES'
./bin/rtpentry
./share/doc/rtpentry/LICENSE
./share/doc/rtpentry/README.md
./share/doc/rtpentry/changelog.gz
./share/doc/rtpentry/examples/em-water.mdp
./share/doc/rtpentry/examples/em.mdp
./share/doc/rtpentry/examples/ethanol.gro
./share/doc/rtpentry/examples/ethanol.itp
./share/doc/rtpentry/examples/peptide.pdb
./share/man/man1/rtpentry.1.gz
FILES
[ -x "$prefix/bin/rtpentry" ]
cmp LICENSE "$prefix/share/doc/rtpentry/LICENSE"
# The pages of the sources name the .deb's folder; the installed ones this
# prefix's.
cmp "$prefix/share/doc/rtpentry/README.md" <(sed "s|/usr/share/doc/rtpentry|$prefix/share/doc/rtpentry|g" doc/user-guide.md)
grep -qxF "cp \"$prefix/share/doc/rtpentry/examples/\"* ." "$prefix/share/doc/rtpentry/README.md"
! grep -q /usr/share/doc "$prefix/share/doc/rtpentry/README.md"
zcat "$prefix/share/man/man1/rtpentry.1.gz" | grep -q "^\.IR\? $prefix/share/doc/rtpentry/examples/"
! zcat "$prefix/share/man/man1/rtpentry.1.gz" | grep -q /usr/share/doc
echo "== the installed pages name $prefix/share/doc/rtpentry"
if readelf -S "$prefix/bin/rtpentry" | grep -Eq '\.symtab|\.debug_|\.comment'; then
  echo "the installed program keeps symbols, debug information or .comment"
  exit 1
fi

# The README's install block as it stands, for a user whose home is a
# scratch folder: it installs, and uninstalls again without a trace, not
# even an empty folder.
if [ -x build/program/conversion/rtpentry ]; then
  home=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-home.XXXXXX")
  block=$(readme_block "Install and packages")
  install_line=$(head -1 <<<"$block")
  uninstall_line=$(sed -n 2p <<<"$block")
  HOME=$home bash -euo pipefail -c "$install_line" >/dev/null
  [ -x "$home/.local/bin/rtpentry" ] && [ -f "$home/.local/share/doc/rtpentry/examples/ethanol.itp" ]
  HOME=$home bash -euo pipefail -c "$uninstall_line"
  left=$(find "$home" -mindepth 1)
  rm -rf "$home"
  [ -z "$left" ] || { echo "left after uninstalling: $left"; exit 1; }
  echo "== the README's install and uninstall lines leave nothing behind"
fi

# The manual page names the build's version (the release's, or one between
# releases); the README the release's.
version=$(build_version "$build")
page=$prefix/share/man/man1/rtpentry.1.gz
zcat "$page" | grep -q "^\.TH RTPENTRY 1 [0-9-]* \"rtpentry $version\"" ||
  { echo "the manual page does not name version $version"; exit 1; }
echo "== the manual page names version $version"
grep -q "^Version $(project_version) " README.md || { echo "README.md does not name version $(project_version)"; exit 1; }
warnings=$( { man --warnings -l "$page" >/dev/null; zcat "$page" | groff -ww -z -man; } 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi
sections=$(MANWIDTH=80 man -l "$page" 2>/dev/null | grep -E '^[A-Z][A-Z ]+$' | xargs)
echo "manual page sections: $sections"
[ "$sections" = "NAME SYNOPSIS DESCRIPTION FILES DIAGNOSTICS EXIT STATUS SIGNALS EXAMPLES SEE ALSO" ]
