#!/usr/bin/env bash
# CI: the traps of the users' page (doc/user-guide.md) between a user's
# structure files and pdb2gmx, its blocks run as they stand with the build
# tree's program first on the path and the GROMACS that .ci/gromacs.sh
# installs:
#  - how to cite: CITATION.cff, the README, the users' page and the page;
#  - two copies of one residue number: one residue of mixed copies,
#    "Deleted 44 duplicates" and grompp's largest distance between excluded
#    atoms; numbered as the page says, two molecules;
# The real topologies come from RTPENTRY_SHARED_DIR (default ../shared);
# without them their parts are skipped and say so.
#   bash .ci/gromacs-traps.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages cmake make g++ python3 python3-yaml man-db
command -v gmx >/dev/null 2>&1 || bash .ci/gromacs.sh

if [ ! -x build/program/conversion/rtpentry ]; then
  cmake -B build/program -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build/program --parallel >/dev/null
fi
root=$PWD
guide=$root/doc/user-guide.md
prodrg=${RTPENTRY_SHARED_DIR:-$PWD/../shared}/testdata/prodrg
[ -d "$prodrg" ] || { echo "== no real topologies in $prodrg: their parts are skipped"; prodrg=; }
josoga2=$prodrg/josoga2-unk44
gmxtop=${GMXDATA:-/usr/share/gromacs}/top

work=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-traps.XXXXXX")
trap '[ -n "${RTPENTRY_KEEP:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/bin"
ln -s "$root/build/program/conversion/rtpentry" "$work/bin/rtpentry"

# run_block FOLDER BLOCK: a block of the page in $work/FOLDER (created), with
# the build tree's program first on the path; its output goes to
# $work/last.log.
run_block() {
  mkdir -p "$work/$1"
  (cd "$work/$1" && PATH=$work/bin:$PATH bash -euo pipefail -c "$2") >"$work/last.log" 2>&1
}
failed_block() {
  tail -30 "$work/last.log"
  exit 1
}
# The page read as one line, for what it says in prose.
page=$(tr '\n' ' ' <"$guide" | tr -s ' ')
claim() {
  grep -qF "$1" <<<"$page" || { echo "the page does not say: $1"; exit 1; }
}
# field SECTION COLUMN FILE: COLUMN of the records of SECTION of FILE, one a line.
field() {
  awk -v section="[ $1 ]" -v column="$2" '$0 == section { inside = 1; next } /^\[/ { inside = 0 }
       inside && NF >= column && !/^;/ { print $column }' "$3"
}
# force_field FOLDER [ENTRY...]: a copy of GROMOS 43a1 in $work/FOLDER with
# the entries appended to its aminoacids.rtp.
force_field() {
  local folder=$work/$1
  shift
  mkdir -p "$folder"
  rm -rf "$folder/gromos43a1.ff"
  cp -r "$gmxtop/gromos43a1.ff" "$folder/"
  [ $# -eq 0 ] || cat "$@" >>"$folder/gromos43a1.ff/aminoacids.rtp"
}
# pdb2gmx FOLDER FILE [WATER]: pdb2gmx on FILE in $work/FOLDER, in GROMOS 43a1,
# writing NAME.top and NAME.gro (NAME-built.gro from NAME.gro).
pdb2gmx() {
  local built=${2%.*}.gro
  [ "$built" != "$2" ] || built=${2%.*}-built.gro
  (cd "$work/$1" && gmx pdb2gmx -f "$2" -o "$built" -p "${2%.*}.top" -ff gromos43a1 -water "${3:-none}") \
    >"$work/last.log" 2>&1
}
# grompp FOLDER NAME MDP MAXWARN: NAME.gro in a box, and grompp on NAME.top.
grompp() {
  (cd "$work/$1" && gmx editconf -f "$2.gro" -o "$2-box.gro" -c -d 1.5 -bt cubic >/dev/null 2>&1 &&
    gmx grompp -f "$3" -c "$2-box.gro" -p "$2.top" -o "$2.tpr" -maxwarn "$4") >"$work/last.log" 2>&1
}
if [ -n "$prodrg" ]; then
  mkdir -p "$work/josoga2"
  cp "$josoga2/DRGGMX.ITP" "$work/josoga2/"
  (cd "$work/josoga2" && printf 'DRGGMX.ITP\n\n' | "$work/bin/rtpentry" >/dev/null)
  entry=$work/josoga2/result.rtp
fi

# --- How to cite: CITATION.cff of the last release, with PRODRG among its
# references; the README, the users' page and the browser page (its link to
# the users' guide's section) name PRODRG, GROMOS and GROMACS.
python3 - CITATION.cff CMakeLists.txt CHANGELOG.md <<'PY'
import re, sys, yaml
citation = yaml.safe_load(open(sys.argv[1], encoding="utf-8"))
version = re.search(r"project\(rtpentry\s+VERSION (\S+)", open(sys.argv[2]).read()).group(1)
released = re.search(rf"^## {re.escape(version)} \((\d{{4}}-\d\d-\d\d)\)$", open(sys.argv[3]).read(), re.M).group(1)
assert citation["cff-version"] == "1.2.0" and citation["title"] == "rtpentry", citation
assert citation["version"] == version, (citation["version"], version)
assert str(citation["date-released"]) == released, (citation["date-released"], released)
dois = {reference["doi"] for reference in citation["references"]}
assert "10.1107/S0907444904011679" in dois, dois
print(f"== CITATION.cff: version {version} of {released}, references {', '.join(sorted(dois))}")
PY
for file in README.md doc/user-guide.md web/index.html; do
  text=$(tr '\n' ' ' <"$file" | tr -s ' ')
  for words in "Schüttelkopf" "van Aalten, Acta Cryst. D60 (2004) 1355" "GROMOS parameter set" "GROMACS"; do
    grep -qF "$words" <<<"$text" || { echo "$file does not say: $words"; exit 1; }
  done
done
python3 web/user_guide_html.py "$guide" "$work/user-guide.html"
grep -qF '<h2 id="how-to-cite">How to cite</h2>' "$work/user-guide.html"
grep -qF '<a href="user-guide.html#how-to-cite">How to cite</a>' web/index.html
echo "== how to cite: README.md, the users' page and the page's footer (linked to its section) name PRODRG, GROMOS, GROMACS"

# --- Two copies of one residue number.
if [ -n "$prodrg" ]; then
  force_field copies "$entry"
  cp examples/em-water.mdp "$work/copies/"
  grep -E '^HETATM' "$josoga2/DRGGMX.PDB" >"$work/copies/one.pdb"
  { cat "$work/copies/one.pdb"
    awk '{ printf "%s%8.3f%s\n", substr($0, 1, 30), substr($0, 31, 8) + 14, substr($0, 39) }' "$work/copies/one.pdb"
  } >"$work/copies/copies.pdb"
  # With a TER line and chain letters of their own, still one residue.
  { sed 's/^\(.\{21\}\)./\1A/' "$work/copies/one.pdb"
    echo TER
    sed -n '45,$s/^\(.\{21\}\)./\1B/p' "$work/copies/copies.pdb"; } >"$work/copies/chains.pdb"
  for copies in copies chains; do
    pdb2gmx copies "$copies.pdb" || failed_block
    grep -qxF 'Now there are 44 atoms. Deleted 44 duplicates.' "$work/last.log" || failed_block
    grep -qE '^There are 1 chains and 0 blocks of water and 1 residues with 88 atoms$' "$work/last.log" || failed_block
    grep -qF 'You have successfully generated a topology from' "$work/last.log" || failed_block
    # Which copy each atom came from: its x against the first copy's.
    mix=$(paste <(awk 'NR > 2 && NF == 6 { print $4 }' "$work/copies/$copies.gro") \
      <(awk '{ print substr($0, 31, 8) / 10 }' "$work/copies/one.pdb") |
      awk '{ if ($1 - $2 > 0.7) second++; else first++ } END { print first + 0, second + 0 }')
    [ "$mix" = "19 25" ] || { echo "$copies.pdb: $mix atoms of the first and second copy"; exit 1; }
  done
  claim "holds 19 atoms of the first copy and 25 of the second"
  claim '"There are 1 chains ... and 1 residues with 88 atoms"'
  # grompp: the bonds across the gap, against one copy alone.
  grompp copies copies em-water.mdp 2 || failed_block
  grep -qx '  The largest distance between excluded atoms is 1.726 nm, which is larger' "$work/last.log" || failed_block
  cp "$work/copies/one.pdb" "$work/copies/alone.pdb"
  pdb2gmx copies alone.pdb || failed_block
  grompp copies alone em-water.mdp 1 || failed_block
  grep -qx 'The largest distance between excluded atoms is 0.390 nm' "$work/last.log" || failed_block
  claim '"The largest distance between excluded atoms is 1.726 nm, which is larger than the cut-off distance" (0.390 nm for one copy alone'
  # Numbered as the page says: two molecules of 44 atoms, each copy whole.
  run_block copies "$(readme_block "### Copies of one ligand" "$guide")" || failed_block
  pdb2gmx copies numbered.pdb || failed_block
  [ "$(field molecules 1 "$work/copies/numbered.top" | xargs)" = "Other Other2" ] || { cat "$work/copies/numbered.top"; exit 1; }
  moved=$(paste <(awk 'NR > 2 && NF == 6 { print $4 }' "$work/copies/numbered.gro") \
    <(awk '{ print substr($0, 31, 8) / 10 }' "$work/copies/copies.pdb") |
    awk '{ d = $1 - $2; if (d > 0.001 || d < -0.001) n++ } END { print n + 0 }')
  [ "$moved" = 0 ] || { echo "numbered.pdb: $moved atoms not where their copy has them"; exit 1; }
  grompp copies numbered em-water.mdp 1 || failed_block
  grep -qx 'The largest distance between excluded atoms is 0.390 nm' "$work/last.log" || failed_block
  echo "== two copies of one residue number: one residue of 19 atoms of the first and 25 of the second (a TER and chain"
  echo "   letters between them too), \"Deleted 44 duplicates\", excluded atoms 1.726 nm apart (0.390 alone);"
  echo "   numbered as the page says: Other and Other2, each copy whole"
else
  echo "== two copies of one residue number: skipped (no real topologies)"
fi

# --- The protein's hydrogens named by another program, and a complex in
# .gro. The protein: examples/peptide.pdb with the hydrogens of AMBER99SB-ILDN
# (names GROMOS lacks, such as HA), some of them written with a leading digit
# (1HB), the C-terminus as the peptide has it, no element column; the ligand
# as ATOM lines of chain B after a TER, its element column cut too.
if [ -n "$prodrg" ]; then
  hydrogens=$work/hydrogens
  force_field hydrogens "$entry"
  cp examples/peptide.pdb "$hydrogens/"
  (cd "$hydrogens" && gmx pdb2gmx -f peptide.pdb -o amber.pdb -p amber.top -ff amber99sb-ildn -water none -ignh) \
    >"$work/last.log" 2>&1 || failed_block
  { grep '^ATOM' "$hydrogens/amber.pdb" | grep -v '^.\{12\} OC1 ' | sed 's/^\(.\{12\}\) OC2 /\1 O   /' |
      sed -E 's/^(.{12}) (H[A-Z])([0-9])/\1\3\2 /' | cut -c1-66
    echo TER
    grep '^HETATM' "$josoga2/DRGGMX.PDB" | sed 's/^HETATM/ATOM  /; s/^\(.\{21\}\)./\1B/' | cut -c1-66; } >"$hydrogens/docked.pdb"
  grep -q '^ATOM .\{6\}1HB  ALA' "$hydrogens/docked.pdb" && grep -q '^ATOM .\{6\} HA  ALA' "$hydrogens/docked.pdb"
  # As it stands, pdb2gmx stops at the first hydrogen GROMOS does not name.
  ! pdb2gmx hydrogens docked.pdb || { echo "pdb2gmx built the protein with AMBER's hydrogens"; exit 1; }
  grep -qxF 'Atom HA in residue ALA 1 was not found in rtp entry ALA with 8 atoms' "$work/last.log" || failed_block
  run_block hydrogens "$(readme_block "### The protein's hydrogens, and a complex in .gro" "$guide")" || failed_block
  # The protein's heavy atoms are the peptide's, the ligand's lines all kept.
  diff <(grep -E "^ATOM" examples/peptide.pdb | cut -c13-26 | sort) <(grep "^ATOM" "$hydrogens/complex.pdb" | grep "^.\{21\}A" | cut -c13-26 | sort)
  diff <(grep '^ATOM' "$hydrogens/docked.pdb" | grep -v '^.\{21\}A') <(grep '^ATOM' "$hydrogens/complex.pdb" | grep -v '^.\{21\}A')
  removed=$(($(wc -l <"$hydrogens/docked.pdb") - $(wc -l <"$hydrogens/complex.pdb")))
  pdb2gmx hydrogens complex.pdb spc || failed_block
  [ "$(field molecules 1 "$hydrogens/complex.top" | xargs)" = "Protein_chain_A Other_chain_B" ]
  [ "$(field atoms 5 "$hydrogens/complex_Other_chain_B.itp" | wc -l)" = 44 ]
  echo "== the protein's hydrogens: AMBER's names stop pdb2gmx (\"Atom HA in residue ALA 1 was not found\"); the page's"
  echo "   line deletes $removed protein hydrogens, keeps the ligand's 44 lines; pdb2gmx builds both chains"
  # The complex as .gro: one molecule Protein with the ligand, one posre.itp.
  (cd "$hydrogens" && gmx editconf -f complex.pdb -o complex.gro) >/dev/null 2>&1
  mkdir "$hydrogens/gro"
  cp -r "$hydrogens/"{gromos43a1.ff,complex.gro} "$hydrogens/gro/"
  pdb2gmx hydrogens/gro complex.gro spc || failed_block
  [ "$(field molecules 1 "$hydrogens/gro/complex.top" | xargs)" = Protein ]
  [ "$(awk '$1 ~ /^[0-9]+$/ && $4 == "UNK"' "$hydrogens/gro/complex.top" | wc -l)" = 44 ]
  [ "$(cd "$hydrogens/gro" && ls posre*.itp complex_*.itp 2>/dev/null | xargs)" = posre.itp ]
  claim 'one molecule, `Protein` in `topol.top` (in `topol.top` itself, with no `topol_*.itp`), holding the ligand as its last residue, with one restraint file, `posre.itp`, for both'
  # The page's line back to a PDB with chains.
  gro_line=$(grep '^gmx editconf -f complex.gro ' "$guide")
  run_block hydrogens/gro "$gro_line" || failed_block
  pdb2gmx hydrogens/gro complex.pdb spc || failed_block
  [ "$(field molecules 1 "$hydrogens/gro/complex.top" | xargs)" = "Protein_chain_A Other_chain_B" ]
  [ "$(cd "$hydrogens/gro" && ls posre*.itp | xargs)" = "posre.itp posre_Other_chain_B.itp posre_Protein_chain_A.itp" ]
  echo "== the complex as .gro: one molecule Protein holding UNK's 44 atoms, one posre.itp; the page's line makes"
  echo "   Protein_chain_A and Other_chain_B with a restraint file each"
else
  echo "== the protein's hydrogens and a .gro complex: skipped (no real topologies)"
fi

# --- The loop of "Converting many topologies" (and the manual page's)
# checks its copy: a second run after a topology became a broken link, and a
# run folder that cannot be made, fail those topologies, and nothing of the
# run before is converted or kept.
man_loop=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l build/program/doc/rtpentry.1 2>/dev/null |
  sed -n '/^EXAMPLES/,/^SEE ALSO/p' | sed -n '/^ *($/,/^ *)$/p')
indent=$(head -1 <<<"$man_loop" | sed 's/[^ ].*//')
for source in page manual; do
  if [ "$source" = page ]; then
    loop=$(readme_block "### Converting many topologies" "$guide")
  else
    loop=$(sed "s/^$indent//" <<<"$man_loop")
  fi
  grep -qF 'not copied into' <<<"$loop" || { echo "the $source's loop does not check its copy"; exit 1; }
  folder=loop-$source
  mkdir -p "$work/$folder/ligands/b"
  cp examples/ethanol.itp "$work/$folder/ligands/a.itp"
  cp examples/ethanol.itp "$work/$folder/ligands/c.itp"
  cp examples/ethanol.itp "$work/$folder/ligands/b/DRGGMX.ITP"
  run_block "$folder" "$loop" || failed_block
  grep -qx '3 converted, 0 failed' "$work/last.log" || failed_block
  reference=$work/$folder/runs/b/DRGGMX/entry.rtp
  cmp "$work/$folder/runs/a/entry.rtp" "$reference"
  # The topology a link to a file that is gone, the run folder a file.
  ln -sf "$work/$folder/gone.itp" "$work/$folder/ligands/a.itp"
  rm -r "$work/$folder/runs/c"
  touch "$work/$folder/runs/c"
  ! run_block "$folder" "$loop" || { echo "the $source's loop: status 0 with a topology not copied"; exit 1; }
  grep -qx '1 converted, 2 failed' "$work/last.log" || failed_block
  grep -qxF 'ligands/a.itp failed: not copied into runs/a' "$work/last.log" || failed_block
  grep -qxF 'ligands/c.itp failed: not copied into runs/c' "$work/last.log" || failed_block
  grep -q "^cp: cannot stat 'ligands/a.itp'" "$work/last.log" || failed_block
  for left in entry.rtp result.rtp topology.itp; do
    [ ! -e "$work/$folder/runs/a/$left" ] || { echo "the $source's loop left runs/a/$left of the run before"; exit 1; }
  done
  cmp "$reference" "$work/$folder/runs/b/DRGGMX/entry.rtp"
done
claim 'fails with `cp`'"'"'s own message and "not copied into runs/...", and no run converts or keeps what an older run left there'
echo "== the loop (the page's and the manual page's): after a topology became a broken link and a run folder a"
echo "   file, \"1 converted, 2 failed\", status 1, nothing of the run before left in runs/a"
