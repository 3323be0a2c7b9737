#!/usr/bin/env bash
# CI: cmake --install of a Release build into a scratch prefix gives the
# program, its manual page, the users' README with the examples (and
# gromos_charges.py, which gives the sources' tool's charges), the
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
trap 'rm -rf "$prefix" "${homes:-}"' EXIT
cmake --install "$build" --prefix "$prefix" --strip
diff <(cd "$prefix" && find . -type f | sort) - <<'FILES'
./bin/rtpentry
./share/doc/rtpentry/LICENSE
./share/doc/rtpentry/README.md
./share/doc/rtpentry/changelog.gz
./share/doc/rtpentry/examples/build-system.sh
./share/doc/rtpentry/examples/chemical_groups.js
./share/doc/rtpentry/examples/em-water.mdp
./share/doc/rtpentry/examples/em.mdp
./share/doc/rtpentry/examples/ethanol.gro
./share/doc/rtpentry/examples/ethanol.itp
./share/doc/rtpentry/examples/fill-system.sh
./share/doc/rtpentry/examples/gromos_charges.py
./share/doc/rtpentry/examples/hdb_entry.py
./share/doc/rtpentry/examples/npt.mdp
./share/doc/rtpentry/examples/nvt.mdp
./share/doc/rtpentry/examples/peptide.pdb
./share/man/man1/rtpentry.1.gz
FILES
[ -x "$prefix/bin/rtpentry" ]
cmp LICENSE "$prefix/share/doc/rtpentry/LICENSE"
# The pages of the sources name the .deb's folder; the installed ones this
# prefix's.
cmp "$prefix/share/doc/rtpentry/README.md" <(sed "s|/usr/share/doc/rtpentry|$prefix/share/doc/rtpentry|g" doc/user-guide.md)
# The line that copies the example, its folder quoted.
grep -qxF "cp \"$prefix/share/doc/rtpentry/examples/\"* ." "$prefix/share/doc/rtpentry/README.md"
# (A bare "! command" would never stop the script: errexit ignores it.)
if grep -q /usr/share/doc "$prefix/share/doc/rtpentry/README.md"; then
  echo "the installed users' page names /usr/share/doc"
  exit 1
fi
zcat "$prefix/share/man/man1/rtpentry.1.gz" | contains "^\.IR\? \"$prefix/share/doc/rtpentry/examples/\""
if zcat "$prefix/share/man/man1/rtpentry.1.gz" | contains /usr/share/doc; then
  echo "the installed manual page names /usr/share/doc"
  exit 1
fi
echo "== the installed pages name $prefix/share/doc/rtpentry"

# gromos_charges.py among the examples reads the table beside it: run from
# elsewhere, on the example, the josoga2 topology of the users' page (where
# the real topologies are) and a molecule of each chemical group, it gives
# the numbers of the sources' tool, in each force field.
examples=$prefix/share/doc/rtpentry/examples
inputs=("$examples/ethanol.itp" "$PWD/tests/support/chemical_groups_cases.rtp")
josoga2=${RTPENTRY_SHARED_DIR:-$PWD/../shared}/testdata/prodrg/josoga2-unk44/DRGGMX.ITP
[ -f "$josoga2" ] && inputs+=("$josoga2")
for input in "${inputs[@]}"; do
  for force_field in 43a1 45a3 53a6 54a7; do
    installed=$(cd / && python3 "$examples/gromos_charges.py" --force-field "$force_field" "$input")
    [ "$installed" = "$(python3 tools/gromos_charges.py --force-field "$force_field" "$input")" ] ||
      { echo "the installed gromos_charges.py differs from the sources' on $input in $force_field"; exit 1; }
    rm -rf "$prefix/charges" && mkdir "$prefix/charges"
    for tool in installed sources; do
      script=$examples/gromos_charges.py
      [ $tool = installed ] || script=$PWD/tools/gromos_charges.py
      (cd / && python3 "$script" --force-field "$force_field" -o "$prefix/charges/$tool" "$input") \
        >/dev/null 2>"$prefix/charges/log" || { cat "$prefix/charges/log"; exit 1; }
    done
    cmp "$prefix/charges/installed" "$prefix/charges/sources"
  done
done
grep -qF "python3 \"$examples/gromos_charges.py\" --force-field 54a7 DRGGMX.ITP" "$prefix/share/doc/rtpentry/README.md" ||
  { echo "the installed users' page does not run the installed gromos_charges.py"; exit 1; }
rm -rf "$prefix/charges"
echo "== the installed gromos_charges.py: the sources' table and file on ${#inputs[@]} inputs in 4 force fields"
if readelf -S "$prefix/bin/rtpentry" | contains -E '\.symtab|\.debug_|\.comment'; then
  echo "the installed program keeps symbols, debug information or .comment"
  exit 1
fi

# The README's install block as it stands, for users whose homes are
# scratch folders with a blank and an apostrophe in their names: it
# installs, and uninstalls again without a trace, not even an empty folder,
# and removes nothing else (a file named by a home's name up to its blank
# survives, and one named by its name up to the apostrophe).
if [ -x build/program/conversion/rtpentry ]; then
  homes=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-homes.XXXXXX")
  block=$(readme_block "Install and packages")
  install_line=$(head -1 <<<"$block")
  uninstall_line=$(sed -n 2p <<<"$block")
  touch "$homes/rtpentry" "$homes/Jo" "$homes/Jo's"
  for home in "$homes/rtpentry user" "$homes/Jo's home"; do
    mkdir "$home"
    before=$(cd "$homes" && find . | sort)
    HOME=$home bash -euo pipefail -c "$install_line" >/dev/null
    [ -x "$home/.local/bin/rtpentry" ] && [ -f "$home/.local/share/doc/rtpentry/examples/ethanol.itp" ]
    # The manual page names the example's folder whole, blanks and all.
    MANWIDTH=1000 man -l "$home/.local/share/man/man1/rtpentry.1.gz" 2>/dev/null |
      contains -F "$home/.local/share/doc/rtpentry/examples/," ||
      { echo "the manual page installed for $home does not name its examples' folder whole"; exit 1; }
    HOME=$home bash -euo pipefail -c "$uninstall_line" ||
      { echo "the uninstall line failed for $home"; exit 1; }
    after=$(cd "$homes" && find . | sort)
    [ "$after" = "$before" ] || {
      echo "for the home $home, the install and uninstall lines changed:"
      diff <(echo "$before") <(echo "$after")
      exit 1
    }
  done
  rm -rf "$homes"
  echo "== the README's install and uninstall lines leave nothing behind and remove nothing else, in a home named with a blank or an apostrophe"
fi

# The manual page names the build's version (the release's, or one between
# releases); the README the release's.
version=$(build_version "$build")
page=$prefix/share/man/man1/rtpentry.1.gz
zcat "$page" | contains "^\.TH RTPENTRY 1 [0-9-]* \"rtpentry $version\"" ||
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
