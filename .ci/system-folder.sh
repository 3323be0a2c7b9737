#!/usr/bin/env bash
# CI: the system's folder on the command line, from an install in ~/.local
# of a scratch home, with the GROMACS of .ci/gromacs.sh:
#  - the users' page's block of "A protein and several ligands" as it
#    stands: examples/peptide.pdb and both real PRODRG ligands (one moved
#    off the other so that nothing overlaps), filled, checked and built to
#    NPT (NVT and NPT shortened by RTPENTRY_EQUILIBRATION_STEPS);
#  - the same with ethanol as a third ligand in two copies, in another
#    force field, josoga2 given as its entry with that force field's
#    charges (tools/gromos_charges.py), which README.txt names:
#    topol.top holds each ligand as a molecule type of its own, its residue
#    name in its atoms, the ions make the system neutral; a second run
#    leaves the force field's entries as they were; an entry of the name
#    with other bytes stops the script;
#  - each check of the structure with a case that it stops, in its words,
#    before pdb2gmx; the names refused by fill-system.sh and the script;
#  - the page's table of GROMACS's names (web/gromacs_names.js) is this
#    GROMACS's.
# The real topologies come from RTPENTRY_SHARED_DIR (default ../shared);
# without them the stage says so and skips.
#   bash .ci/system-folder.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages cmake make g++
command -v gmx >/dev/null 2>&1 || bash .ci/gromacs.sh
prodrg=${RTPENTRY_SHARED_DIR:-$PWD/../shared}/testdata/prodrg
[ -d "$prodrg" ] || { echo "== no real topologies in $prodrg: the system's folder is skipped"; exit 0; }
if [ ! -x build/program/conversion/rtpentry ]; then
  cmake -B build/program -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build/program --parallel >/dev/null
fi

# The page's table of GROMACS's names is this GROMACS's.
gmxtop=${GMXDATA:-$(gmx --version 2>/dev/null | sed -n 's/^Data prefix: *//p')/share/gromacs}/top
python3 tests/gromacs/gromacs_names.py "$gmxtop" | diff - web/gromacs_names.js ||
  { echo "web/gromacs_names.js is not $gmxtop's: python3 tests/gromacs/gromacs_names.py $gmxtop > web/gromacs_names.js"; exit 1; }
echo "== web/gromacs_names.js: the residue types, the GROMOS residues and ions, the protein's hydrogens of $gmxtop"

work=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-system.XXXXXX")
trap '[ -n "${RTPENTRY_KEEP:-}" ] || rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home/work"
HOME=$home bash -euo pipefail -c "$(head -1 <<<"$(readme_block "Install and packages")")" >/dev/null
guide=$home/.local/share/doc/rtpentry/README.md
examples=$home/.local/share/doc/rtpentry/examples
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-2} RTPENTRY_EQUILIBRATION_STEPS=${RTPENTRY_EQUILIBRATION_STEPS:-500}

# run_in FOLDER COMMAND: COMMAND in the scratch home's FOLDER, as its user, with
# the installed program first on the path; its output in $work/last.log.
run_in() {
  (cd "$home/work/$1" && HOME=$home PATH=$home/.local/bin:$PATH bash -euo pipefail -c "$2") >"$work/last.log" 2>&1
}
failed() {
  tail -30 "$work/last.log"
  exit 1
}
# refused FOLDER COMMAND WORDS...: COMMAND fails in FOLDER and says each of WORDS.
refused() {
  local folder=$1 command=$2 words
  shift 2
  if run_in "$folder" "$command"; then
    echo "accepted: $command"
    exit 1
  fi
  for words in "$@"; do
    grep -qF -- "$words" "$work/last.log" || { echo "not said: $words"; failed; }
  done
}
# move PDB X Y Z: PDB's atoms moved so that their centre is at X Y Z (A).
move() {
  awk -v tx="$2" -v ty="$3" -v tz="$4" '/^(ATOM|HETATM)/ { n++; line[n] = $0
      sx += substr($0, 31, 8); sy += substr($0, 39, 8); sz += substr($0, 47, 8) }
    END { for (i = 1; i <= n; i++) { $0 = line[i]
      printf "%s%8.3f%8.3f%8.3f%s\n", substr($0, 1, 30), substr($0, 31, 8) - sx / n + tx,
        substr($0, 39, 8) - sy / n + ty, substr($0, 47, 8) - sz / n + tz, substr($0, 55) } }' "$1"
}
# molecule_atoms ITP: the residue names of the atoms of ITP's [ atoms ], each once.
molecule_residues() {
  awk '/^\[ atoms \]/ { inside = 1; next } /^\[/ { inside = 0 } inside && NF >= 8 && !/^;/ { print $4 }' "$1" | sort -u | xargs
}
molecule_count() {
  awk '/^\[ atoms \]/ { inside = 1; next } /^\[/ { inside = 0 } inside && NF >= 8 && !/^;/ { n++ } END { print n + 0 }' "$1"
}

# --- The users' page's block: the protein, josoga2 as first/, surabhilata
# (moved beside the peptide, off josoga2) as second/.
users=$home/work/users
mkdir -p "$users/first" "$users/second"
cp examples/peptide.pdb "$users/protein.pdb"
cp "$prodrg/josoga2-unk44/DRGGMX.ITP" "$prodrg/josoga2-unk44/DRGGMX.PDB" "$users/first/"
cp "$prodrg/surabhilata-unk34/DRGGMX.ITP" "$users/second/"
move "$prodrg/surabhilata-unk34/DRGAPH.pdb" 54 16 88 >"$users/second/DRGGMX.PDB"
block=$(readme_block "## A protein and several ligands: the system's folder" "$guide")
grep -qF "examples=\"$examples\"" <<<"$block" || { echo "the installed page does not name $examples"; exit 1; }
started=$SECONDS
run_in users "$block" </dev/null || failed
grep -qx '   Steepest Descents converged to Fmax < 1000 in [0-9]* steps' "$work/last.log" || failed
[ -s "$users/system/npt.gro" ] && [ -s "$users/system/npt.cpt" ]
grep -qF "== force field: gromos43a1.ff copied from " "$work/last.log" || failed
echo "== the users' page's block from the install: LG1 (josoga2) and LG2 (surabhilata) beside the peptide, to NPT in $((SECONDS - started)) s"
sed -n 's/^\(== \)/   \1/p; /converged/p; /steps. times/p' "$work/last.log"

# --- Three ligands, ethanol the third (moved beside the peptide), named
# on the command line, in GROMOS 54a7.
three=$home/work/three
mkdir -p "$three"
cp -r "$users/"{protein.pdb,first,second} "$three/"
awk 'NR <= 2 || NR > 6 { print; next }
  { printf "%s%8.3f%8.3f%8.3f\n", substr($0, 1, 20), substr($0, 21, 8) + 2.6, substr($0, 29, 8) + 1.4, substr($0, 37, 8) + 7.3 }' \
  examples/ethanol.gro >"$three/ethanol.gro"
cp examples/ethanol.itp "$three/"
# A second copy of ethanol, 0.6 nm off the first.
awk 'NR <= 2 || NR > 6 { print; next }
  { printf "%s%8.3f%8.3f%8.3f\n", substr($0, 1, 20), substr($0, 21, 8), substr($0, 29, 8) + 0.6, substr($0, 37, 8) }' \
  "$three/ethanol.gro" >"$three/ethanol-2.gro"
# josoga2 with GROMOS 54a7's own charges for its carboxylates and ammonium
# groups (tools/gromos_charges.py): an entry given, taken as it is.
(cd "$three/first" && printf 'DRGGMX.ITP\n\n' | "$home/.local/bin/rtpentry" >/dev/null &&
  python3 "$OLDPWD/tools/gromos_charges.py" --force-field 54a7 result.rtp -o JOS-gromos54a7-charges.rtp >/dev/null)
fill="sh \"$examples/fill-system.sh\" -o system -p protein.pdb -f gromos54a7"
ligands="-l first/JOS-gromos54a7-charges.rtp -n JOS first/DRGGMX.PDB -l second/DRGGMX.ITP second/DRGGMX.PDB -l ethanol.itp -n Eol ethanol.gro ethanol-2.gro"
started=$SECONDS
run_in three "$fill $ligands && cd system && sh build-system.sh" </dev/null || failed
system=$three/system
molecules=$(awk '/^\[ molecules \]/ { inside = 1; next } inside && !/^;/ && NF { print $1 }' "$system/topol.top" | xargs)
[ "$molecules" = "Protein_chain_A Other Other2 Other3 Other4 SOL NA CL" ] || { echo "molecules: $molecules"; exit 1; }
# Ethanol's two copies: one entry, two residues of their own numbers, each a
# chain and a molecule of its own.
[ "$(grep -c '^ \[ ' "$system/ligands.rtp")" = 3 ]
[ "$(awk '/^HETATM/ && substr($0, 18, 3) == "Eol" { print substr($0, 23, 4) + 0 }' "$system/system.pdb" | uniq | xargs)" = "8 9" ]
for triple in "Other JOS 44" "Other2 LG1 34" "Other3 Eol 4" "Other4 Eol 4"; do
  read -r molecule residue atoms <<<"$triple"
  [ "$(molecule_residues "$system/topol_$molecule.itp")" = "$residue" ] &&
    [ "$(molecule_count "$system/topol_$molecule.itp")" = "$atoms" ] ||
    { echo "topol_$molecule.itp: $(molecule_count "$system/topol_$molecule.itp") atoms of $(molecule_residues "$system/topol_$molecule.itp")"; exit 1; }
  grep -qxF "#include \"posre_$molecule.itp\"" "$system/topol_$molecule.itp"
done
# Neutral: grompp's note of a net charge is in the ions' input only.
grep -q 'System has non-zero total charge' "$system/logs/grompp-ions.log" || failed
if grep -q 'System has non-zero total charge' "$system/logs/grompp-em.log" "$system/logs/grompp-nvt.log" "$system/logs/grompp-npt.log"; then
  echo "a net charge after genion"
  exit 1
fi
ions=$(awk '/^\[ molecules \]/ { inside = 1; next } inside && ($1 == "NA" || $1 == "CL") { print $2, $1 }' "$system/topol.top" | xargs)
[ -s "$system/npt.gro" ]
grep -qF 'Eol: rtpentry'"'"'s entry of ethanol.itp' "$system/README.txt"
grep -qxF '  JOS: the entry first/JOS-gromos54a7-charges.rtp, as given' "$system/README.txt"
# Its molecule holds the blocks' charges: C20 0.270, O7 -0.635, N4 0.129.
[ "$(awk '/^\[ atoms \]/ { inside = 1; next } /^\[/ { inside = 0 } inside && ($5 == "C20" || $5 == "O7" || $5 == "N4") { print $5 "=" $7 }' \
  "$system/topol_Other.itp" | xargs)" = "O7=-0.635 C20=0.27 N4=0.129" ] || { grep -E ' (C20|O7|N4) ' "$system/topol_Other.itp"; exit 1; }
grep -qF 'the GROMOS parameter set gromos54a7' "$system/README.txt"
echo "== JOS (josoga2, the entry with 54a7's block charges), LG1 (surabhilata), Eol (ethanol, two copies: one entry,"
echo "   residues 8 and 9) in gromos54a7:"
echo "   each its own molecule type with its residue name,"
echo "   ions $ions (the peptide's +2 neutralised), to NPT in $((SECONDS - started)) s"
grep "steps' times" "$work/last.log"
# Run again: the entries are there, the same bytes; nothing changes.
cp "$system/gromos54a7.ff/aminoacids.rtp" "$work/aminoacids.rtp"
run_in three "cd system && sh build-system.sh check" </dev/null || failed
cmp "$system/gromos54a7.ff/aminoacids.rtp" "$work/aminoacids.rtp"
[ "$(grep -c 'already in gromos54a7.ff, the same entry: left as it is' "$work/last.log")" = 3 ] || failed
grep -qF "== force field: this folder's gromos54a7.ff" "$work/last.log" || failed
# An entry of the name with other bytes stops it.
sed -i 's/^\( \[ Eol   \]\)/\1\r\n; another version/' "$system/ligands.rtp"
refused three "cd system && sh build-system.sh check" \
  'gromos54a7.ff already holds an entry named Eol (of any case), other than ligands.rtp'"'"'s'
cmp "$system/gromos54a7.ff/aminoacids.rtp" "$work/aminoacids.rtp"
echo "== run again: the three entries left as they are, aminoacids.rtp unchanged; an Eol of other bytes stops it"

# --- The names.
refused three "$fill -l first/DRGGMX.ITP -n lg1 first/DRGGMX.PDB -l second/DRGGMX.ITP -n LG1 second/DRGGMX.PDB" \
  'two ligands are named LG1 (names are told apart without regard to case)'
refused three "$fill -l first/DRGGMX.ITP -n LIG1 first/DRGGMX.PDB" 'the residue name "LIG1" is not three letters or digits'
refused three "$fill -l first/DRGGMX.ITP -n ACE first/DRGGMX.PDB" \
  'ACE is listed in GROMACS'"'"'s residuetypes.dat, as Protein: pdb2gmx would not build the ligand as a molecule of its own'
refused three "$fill -l ethanol.itp -n Eth ethanol.gro" \
  'gromos54a7.ff already holds an entry named Eth (of any case), other than ligands.rtp'"'"'s'
echo "== names: LG1 twice (of any case), four characters, ACE of residuetypes.dat, Eth (54a7's ETH) refused"

# --- Each check with a case: the structure made by fill-system.sh, then
# changed as a user's file would be; the check stops it before pdb2gmx.
cases=$home/work/cases
mkdir -p "$cases"
cp -r "$users/"{protein.pdb,first,second} "$cases/"
# check NAME WORDS...: cases/NAME/system (system.pdb written by the caller)
# stopped by the check with WORDS, pdb2gmx never run.
check() {
  local name=$1
  shift
  refused "cases/$name" "sh build-system.sh" "$@" 'step "check" failed'
  [ ! -e "$cases/$name/logs/pdb2gmx.log" ]
  echo "   $name: $(head -c 150 "$cases/$name/logs/check.log")..."
}
run_in cases "sh \"$examples/fill-system.sh\" -o base -p protein.pdb -l first/DRGGMX.ITP first/DRGGMX.PDB -l second/DRGGMX.ITP second/DRGGMX.PDB" ||
  failed
base=$cases/base/system.pdb
variant() {
  rm -rf "${cases:?}/$1"
  cp -r "$cases/base" "$cases/$1"
  rm -rf "$cases/$1/logs"
}
echo "== the checks, each stopping the build before pdb2gmx:"
# A ligand's structure without one atom of its entry, through fill-system.sh.
grep -v ' H23 UNK' "$cases/first/DRGGMX.PDB" >"$cases/lacking.pdb"
refused cases "sh \"$examples/fill-system.sh\" -o lacking -p protein.pdb -l first/DRGGMX.ITP lacking.pdb -l second/DRGGMX.ITP second/DRGGMX.PDB" \
  'LG1 6 (chain '"' '"') lacks atoms of its entry: H23. pdb2gmx would stop ("missing atoms")' 'step "check" failed'
[ ! -e "$cases/lacking/logs/pdb2gmx.log" ]
echo "   lacking (fill-system.sh): $(grep -m1 'lacks atoms' "$work/last.log" | cut -c4- | cut -c1-150)..."
variant extra
awk '{ print } / H23 LG1/ { print substr($0, 1, 12) " H99" substr($0, 17, 14) "  99.000  99.000  99.000" substr($0, 55) }' "$base" >"$cases/extra/system.pdb"
check extra 'LG1 6 (chain '"' '"') holds atoms its entry does not: H99.'
variant bonds
# Two atoms of josoga2's structure swap places: its bonds no longer fit.
awk '/ C20 LG1/ { c20 = substr($0, 31, 24) } / C1  LG1/ { c1 = substr($0, 31, 24) } { line[NR] = $0 }
  END { for (i = 1; i <= NR; i++) { $0 = line[i]
    if (/ C20 LG1/) $0 = substr($0, 1, 30) c1 substr($0, 55); else if (/ C1  LG1/) $0 = substr($0, 1, 30) c20 substr($0, 55)
    print } }' "$base" >"$cases/bonds/system.pdb"
check bonds 'LG1 6 (chain '"' '"') does not fit its entry'"'"'s bonds (each within 15 % of its length): C20-O7'
variant duplicate
# A second copy of the first ligand, 1.4 nm off, of its number and with no
# TER between.
awk '/ LG1 / { copy = copy sprintf("%s%8.3f%s\n", substr($0, 1, 30), substr($0, 31, 8) + 14, substr($0, 39)) }
  /^TER/ && copy != "" && !done { printf "%s", copy; done = 1 } { print }' "$base" >"$cases/duplicate/system.pdb"
check duplicate 'LG1 6 (chain '"' '"'): two residues of one name and number in one chain (atoms O7'
variant chain
# No TER after the protein, and the ligand in its chain A.
awk 'NR == 1, /^TER/ { if (/^TER/) next } / LG1 / { $0 = substr($0, 1, 21) "A" substr($0, 23) } { print }' "$base" >"$cases/chain/system.pdb"
check chain 'LG1 6 (chain '"'A'"') shares its chain with ALA 5 with no TER line between'
variant hydrogens
awk '{ print } / N   LYS A   2/ { print substr($0, 1, 12) " HN " substr($0, 17) }' "$base" >"$cases/hydrogens/system.pdb"
check hydrogens "the protein's hydrogens HN(LYS 2) are not named as in gromos43a1" "awk '!/^(ATOM|HETATM)/ || substr(\$0, 13, 4) !~ /^ *[0-9]*H/' protein.pdb > protein-noH.pdb"
variant overlap
# The second ligand moved onto the first.
awk '/ LG1 / && !c { c = substr($0, 31, 24) } / LG2 / && !moved { moved = 1; $0 = substr($0, 1, 30) c substr($0, 55) } { print }' "$base" >"$cases/overlap/system.pdb"
check overlap 'pairs of atoms of different residues are closer than 0.1 nm:' 'the structures overlap'
# A step that fails stops the script, named with what to do.
variant step
sed -i 's/^tc-grps .*/tc-grps                 = Protein Ligands/' "$cases/step/nvt.mdp"
# (GROMACS 2022's grompp ends with status 1 there and no word of why.)
refused cases/step "sh build-system.sh" 'build-system.sh: step "grompp-nvt" failed. grompp did not accept the NVT settings.'
[ -s "$cases/step/em.gro" ] && [ ! -e "$cases/step/logs/mdrun-nvt.log" ]
echo "== a step that fails (nvt.mdp naming a group Ligands): \"step \"grompp-nvt\" failed\", nothing run after it"
echo "== the system's folder: $SECONDS s in all"
