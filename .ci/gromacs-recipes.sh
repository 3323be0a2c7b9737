#!/usr/bin/env bash
# CI: the users' page (doc/user-guide.md) as a user meets it after the
# README's install for one user, its blocks run as they stand from the
# installed copy, with the GROMACS that .ci/gromacs.sh installs:
#  - the README's install line into ~/.local of a scratch home; the
#    installed page names that prefix's folder of the example, and its
#    first commands ("Running it") work from there; the program ignores
#    its arguments, and redirected output takes the question;
#  - the loop of "Converting many topologies" (the manual page's too) over
#    PRODRG's layout: the real topologies as DRGGMX.ITP in two folders,
#    one more than 115 characters down its path, the example under names
#    with a blank and an apostrophe in any case of .itp, a copy cut short
#    and one named with a line feed, a folder without a topology: each
#    entry kept in its run folder, the three failures reported, exit
#    status 1; with nothing to convert it fails too;
#  - the GROMACS steps (energy minimisation included), and what pdb2gmx
#    says of a ligand, with residuetypes.dat left alone, listing it as
#    Other, or as Protein;
#  - the two right places of an entry (aminoacids.rtp; a file of its own
#    that begins with the force field's [ bondedtypes ]) give the same
#    topol.top; the file without that block gives harmonic bonds and
#    angles, which grompp accepts;
#  - two ligands named UNK stop pdb2gmx; renamed as the page says, both
#    real ligands go through pdb2gmx and grompp in one force field copy;
#  - the steps for the ligand alone in GROMOS 43a1, 45a3, 53a6 and 54a7
#    (steps and largest force printed), and what the page says topol.top
#    holds (masses, pairs, single precision, charges, CR LF, structure
#    files, copies) against pdb2gmx's output for the real topologies;
#  - a protein with its ligand in water: examples/peptide.pdb (the
#    script's output) beside the josoga2 ligand, built, solvated, ions
#    added and minimised with PME as the page says; the ligand keeps
#    every atom and its position restraints; -ignh and a ligand in the
#    protein's chain fail as the page says;
#  - the README's uninstall line leaves nothing of the install behind.
# The real topologies come from RTPENTRY_SHARED_DIR (default ../shared);
# without them their parts are skipped and say so.
#   bash .ci/gromacs-recipes.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages cmake make g++ man-db
command -v gmx >/dev/null 2>&1 || bash .ci/gromacs.sh

if [ ! -x build/program/conversion/rtpentry ]; then
  cmake -B build/program -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build/program --parallel >/dev/null
fi
root=$PWD
built=$root/build/program/conversion/rtpentry
prodrg=${RTPENTRY_SHARED_DIR:-$PWD/../shared}/testdata/prodrg
[ -d "$prodrg" ] || { echo "== no real topologies in $prodrg: their parts are skipped"; prodrg=; }

work=$(mktemp -d "${TMPDIR:-/tmp}/rtpentry-recipes.XXXXXX")
trap '[ -n "${RTPENTRY_KEEP:-}" ] || rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home/work"

# reference NAME ITP: the build tree's entry of ITP, in $work/reference/NAME.rtp.
reference() {
  mkdir -p "$work/reference/$1"
  cp "$2" "$work/reference/$1/in.itp"
  (cd "$work/reference/$1" && printf 'in.itp\n\n' | "$built" >/dev/null && mv result.rtp ../"$1".rtp)
}
# run_block FOLDER BLOCK: a block of the page in FOLDER of the scratch home's
# work folder, as the user of that home with the installed program first on
# the path; its output goes to $work/last.log.
run_block() {
  (cd "$home/work/$1" && HOME=$home PATH=$home/.local/bin:$PATH bash -euo pipefail -c "$2") \
    >"$work/last.log" 2>&1
}
failed_block() {
  tail -30 "$work/last.log"
  exit 1
}
# body TOPOL: a topol.top without the header that names its folder and time.
body() {
  awk 'body || !/^;/ { body = 1; print }' "$1"
}
# function_types SECTION COLUMN TOPOL: the function types (in COLUMN) of the
# records of SECTION of TOPOL, each once, in one line.
function_types() {
  awk -v section="[ $1 ]" -v column="$2" '$0 == section { inside = 1; next } /^\[/ { inside = 0 }
       inside && NF >= column && !/^;/ { print $column }' "$3" | sort -u | xargs
}

# --- The README's install for one user.
install_block=$(readme_block "Install and packages")
echo "$(head -1 <<<"$install_block")"
HOME=$home bash -euo pipefail -c "$(head -1 <<<"$install_block")" >/dev/null
guide=$home/.local/share/doc/rtpentry/README.md
examples=$home/.local/share/doc/rtpentry/examples
grep -qxF "cp \"$examples/\"* ." "$guide" || { echo "the installed page does not name $examples"; exit 1; }
echo "== the installed page names $examples"

reference ethanol examples/ethanol.itp
started=$SECONDS
printf 'ethanol.itp\n\n' | run_block . "$(readme_block "Running it" "$guide")" || failed_block
cmp "$home/work/rtpentry-example/result.rtp" "$work/reference/ethanol.rtp"
echo "== \"Running it\" from the install: rtpentry-example/result.rtp is the example's entry"
# Arguments are ignored, and a redirect takes the question: nothing reaches
# the screen.
(cd "$home/work/rtpentry-example" && rm result.rtp &&
  printf 'ethanol.itp\n\n' | "$home/.local/bin/rtpentry" mol.itp >out.rtp 2>errors.txt)
grep -q '^ Input filename' "$home/work/rtpentry-example/out.rtp"
[ ! -s "$home/work/rtpentry-example/errors.txt" ]
cmp "$home/work/rtpentry-example/result.rtp" "$work/reference/ethanol.rtp"
rm "$home/work/rtpentry-example/"{out.rtp,errors.txt}
echo "== rtpentry mol.itp > out.rtp: the question in out.rtp, nothing on the screen, result.rtp the typed name's"
run_block rtpentry-example "$(readme_block "Scripted use" "$guide")" </dev/null || failed_block
cmp "$home/work/rtpentry-example/result.rtp" "$work/reference/ethanol.rtp"

# --- The loop over PRODRG's layout: two DRGGMX.ITP in folders of their
# own, one of them more than 115 characters down its path; names with a
# blank and an apostrophe, and with a line feed, in any case of .itp; a
# copy cut short in its bonds, and a folder without a topology.
ligands=$home/work/ligands
long=$(printf 'long%.0s' {1..25})
mkdir -p "$ligands/first" "$ligands/$long" "$ligands/empty"
cp examples/ethanol.itp "$ligands/ethanol.itp"
cp examples/ethanol.itp "$ligands/it's 1.Itp"
reference ethanol examples/ethanol.itp
if [ -n "$prodrg" ]; then
  cp "$prodrg/surabhilata-unk34/DRGGMX.ITP" "$ligands/first/DRGGMX.ITP"
  cp "$prodrg/josoga2-unk44/DRGGMX.ITP" "$ligands/$long/DRGGMX.ITP"
  reference first "$ligands/first/DRGGMX.ITP"
  reference long "$ligands/$long/DRGGMX.ITP"
  cut_from=$ligands/first/DRGGMX.ITP
else
  echo "== the loop without the real topologies: the example as both DRGGMX.ITP"
  cp examples/ethanol.itp "$ligands/first/DRGGMX.ITP"
  cp examples/ethanol.itp "$ligands/$long/DRGGMX.ITP"
  cp "$work/reference/ethanol.rtp" "$work/reference/first.rtp"
  cp "$work/reference/ethanol.rtp" "$work/reference/long.rtp"
  cut_from=$ligands/ethanol.itp
fi
path="$ligands/$long/DRGGMX.ITP"
[ ${#path} -gt 115 ] || { echo "the long path has ${#path} characters"; exit 1; }
# Cut after the first bond record: the entry's atoms are written, its bonds not all.
awk '{ print } /^\[ bonds \]/ { bonds = 1 } bonds && /^ *[0-9]/ { exit }' "$cut_from" >"$ligands/cut short.itp"
cp "$ligands/cut short.itp" "$ligands/x"$'\n'".itp"
reference "cut short" "$cut_from"
loop=$(readme_block "### Converting many topologies" "$guide")
if run_block . "$loop" </dev/null; then
  echo "the loop ended with status 0 after three failures"
  exit 1
fi
runs=$home/work/runs
for pair in "ethanol/entry.rtp ethanol" "it's 1/entry.rtp ethanol" "first/DRGGMX/entry.rtp first" \
  "$long/DRGGMX/entry.rtp long"; do
  cmp "$runs/${pair% *}" "$work/reference/${pair##* }.rtp"
done
for name in "cut short" "x"$'\n'; do
  [ ! -e "$runs/$name/entry.rtp" ] || { echo "runs/$name/entry.rtp kept after a failure"; exit 1; }
done
grep -qxF "ligands/cut short.itp failed (exit status 24): rtpentry: severe (24): end-of-file during read, unit 10, file $runs/cut short/topology.itp" \
  "$work/last.log" || failed_block
grep -qx '\.itp failed (exit status 24): rtpentry: severe (24): end-of-file during read, unit 10, file .*/runs/x' \
  "$work/last.log" || failed_block
grep -qxF 'ligands/empty/: no .itp topology' "$work/last.log" || failed_block
grep -qx '4 converted, 3 failed' "$work/last.log" || failed_block
partial=$runs/cut\ short/result.rtp
[ -s "$partial" ] && [ "$(stat -c %s "$partial")" -lt "$(stat -c %s "$work/reference/cut short.rtp")" ]
cmp -n "$(stat -c %s "$partial")" "$partial" "$work/reference/cut short.rtp"
echo "== the loop: runs/PATH/entry.rtp for both DRGGMX.ITP (one ${#path} characters down its path), ethanol.itp and it's 1.Itp;"
echo "   the cut copies (one named x, line feed, .itp) and the empty folder reported, the partial result.rtp kept, exit status 1"
sed 's/^/   /' "$work/last.log"
# With nothing to convert the loop fails.
mkdir -p "$home/work/nothing/ligands"
if run_block nothing "$loop" </dev/null; then
  echo "the loop ended with status 0 with nothing to convert"
  exit 1
fi
grep -qx '0 converted, 0 failed' "$work/last.log" || failed_block
echo "== the loop over an empty ligands/: \"0 converted, 0 failed\", exit status 1"

# The manual page's loop is the page's.
man_loop=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$home/.local/share/man/man1/rtpentry.1.gz" 2>/dev/null |
  sed -n '/^EXAMPLES/,/^SEE ALSO/p' | sed -n '/^ *($/,/^ *)$/p')
indent=$(head -1 <<<"$man_loop" | sed 's/[^ ].*//')
diff <(sed "s/^$indent//" <<<"$man_loop") - <<<"$loop" || { echo "the manual page's loop is not the page's"; exit 1; }
# And its file of its own after [ bondedtypes ] (two lines there, one here).
man_own=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$home/.local/share/man/man1/rtpentry.1.gz" 2>/dev/null |
  sed -n 's/^ *\$ \(.*ligands\.rtp\)$/\1/p' | paste -sd '\n' | sed ':a;N;s/\n/ \&\& /;ba')
[ "$man_own" = "$(readme_block "### An entry in a file of its own" "$guide")" ] ||
  { echo "the manual page's file of its own: $man_own"; exit 1; }
echo "== the manual page's loop and its file of its own are the users' page's"

# --- The GROMACS steps, in rtpentry-example.
gromacs_block=$(readme_block "Using result.rtp with GROMACS" "$guide")
cat_line='cat result.rtp >> gromos43a1.ff/aminoacids.rtp'
grep -qxF "$cat_line" <<<"$gromacs_block"
run_block rtpentry-example "$gromacs_block" </dev/null || failed_block
check_gromacs_run "$home/work/rtpentry-example" "$work/last.log"
chain='Problem with chain definition, or missing terminal residues. This chain does not appear to contain a recognized chain molecule. If this is incorrect, you can edit residuetypes.dat to modify the behavior.'
grep -qxF "$chain" "$work/last.log" || failed_block
grep -qE '^There are:[[:space:]]+1[[:space:]]+Other residues$' "$work/last.log" || failed_block
echo "== pdb2gmx on the entry: \"Problem with chain definition, or missing terminal residues ...\""

# What pdb2gmx says with the ligand listed in a residuetypes.dat of the
# working folder: as Other the message stays, as Protein it stops.
gmxtop=${GMXDATA:-/usr/share/gromacs}/top
for type in Other Protein DNA RNA; do
  mkdir "$home/work/residuetypes-$type"
  cp -r "$home/work/rtpentry-example/"{gromos43a1.ff,ethanol.gro} "$home/work/residuetypes-$type/"
  { cat "$gmxtop/residuetypes.dat"; printf 'EOH\t%s\n' "$type"; } >"$home/work/residuetypes-$type/residuetypes.dat"
done
pdb2gmx='gmx pdb2gmx -f ethanol.gro -o ethanol-built.gro -p topol.top -ff gromos43a1 -water none'
run_block residuetypes-Other "$pdb2gmx" </dev/null || failed_block
grep -qxF "$chain" "$work/last.log" || failed_block
grep -q '^Starting residue EOH1 in chain not identified as Protein/RNA/DNA' "$work/last.log" || failed_block
for type in Protein DNA RNA; do
  if run_block "residuetypes-$type" "$pdb2gmx" </dev/null; then
    echo "pdb2gmx built EOH listed as $type"
    exit 1
  fi
  grep -qxF 'atom N not found in buiding block 1EOH while combining tdb and rtp' "$work/last.log" || failed_block
done
echo "== residuetypes.dat listing EOH: as Other the message stays (and one more), as Protein, DNA or RNA pdb2gmx stops"

# --- An entry in a file of its own, and the wrong way.
own_line=$(readme_block "### An entry in a file of its own" "$guide")
[ -n "$own_line" ]
for way in own wrong; do
  mkdir "$home/work/$way"
  cp "$home/work/rtpentry-example/"{result.rtp,ethanol.gro,em.mdp} "$home/work/$way/"
done
run_block own "${gromacs_block/"$cat_line"/"$own_line"}" </dev/null || failed_block
cmp "$home/work/own/gromos43a1.ff/aminoacids.rtp" "$gmxtop/gromos43a1.ff/aminoacids.rtp"
check_gromacs_run "$home/work/own" "$work/last.log"
diff <(body "$home/work/rtpentry-example/topol.top") <(body "$home/work/own/topol.top")
echo "== the entry in gromos43a1.ff/ligands.rtp after [ bondedtypes ]: the same topol.top as in aminoacids.rtp"
# The entry alone as a .rtp file, up to grompp.
wrong=$(sed '/^gmx mdrun/d' <<<"${gromacs_block/"$cat_line"/"cp result.rtp gromos43a1.ff/ligands.rtp"}")
run_block wrong "$wrong" </dev/null || failed_block
grep -qF "Reading .rtp file without '[ bondedtypes ]' directive, Will proceed as if the entry was:" "$work/last.log" ||
  failed_block
[ -s "$home/work/wrong/em.tpr" ]
# The block it takes instead: type 1 bonds and angles.
grep -qE '^ +1 +1 +1 +2 +0 +3 +1 +1$' "$work/last.log" || failed_block
[ "$(grep -c '^WARNING' "$work/last.log")" = 1 ] || failed_block
right_types=$(function_types bonds 3 "$home/work/rtpentry-example/topol.top")/$(function_types angles 4 "$home/work/rtpentry-example/topol.top")
wrong_types=$(function_types bonds 3 "$home/work/wrong/topol.top")/$(function_types angles 4 "$home/work/wrong/topol.top")
echo "== bond/angle types: $right_types with [ bondedtypes ], $wrong_types without (a note of pdb2gmx); grompp accepts both with one warning"
[ "$right_types" = 2/2 ] && [ "$wrong_types" = 1/1 ]
# (pdb2gmx keeps the CR of the entry's CR LF line ends behind the last
# number of a line.)
tr -d '\r' <"$home/work/wrong/topol.top" | contains -E '^ +1 +2 +1 +0\.1530 +7150000\.0$'

# --- Two ligands.
if [ -n "$prodrg" ]; then
  two=$home/work/two-ligands
  mkdir "$two"
  cp "$prodrg/surabhilata-unk34/DRGGMX.ITP" "$two/first.itp"
  cp "$prodrg/surabhilata-unk34/DRGAPH.pdb" "$two/first.pdb"
  cp "$prodrg/josoga2-unk44/DRGGMX.ITP" "$two/second.itp"
  cp "$prodrg/josoga2-unk44/DRGGMX.PDB" "$two/second.pdb"
  cp "$examples/em.mdp" "$two/"
  # Not renamed: both entries are UNK.
  mkdir "$home/work/same-name"
  cp "$two/first.pdb" "$home/work/same-name/"
  cp "$runs/first/DRGGMX/entry.rtp" "$home/work/same-name/first.rtp"
  cp "$runs/$long/DRGGMX/entry.rtp" "$home/work/same-name/second.rtp"
  if run_block same-name 'cp -r "${GMXDATA:-/usr/share/gromacs}/top/gromos43a1.ff" . && cat first.rtp second.rtp >> gromos43a1.ff/aminoacids.rtp
      gmx pdb2gmx -f first.pdb -o first.gro -p topol.top -ff gromos43a1 -water none' </dev/null; then
    echo "pdb2gmx took two entries named UNK"
    exit 1
  fi
  grep -qxF "Found a second entry for 'UNK' in './gromos43a1.ff/aminoacids.rtp'" "$work/last.log" || failed_block
  echo "== two entries named UNK: \"Found a second entry for 'UNK' in './gromos43a1.ff/aminoacids.rtp'\""
  run_block two-ligands "$(readme_block "### Several ligands in one system" "$guide")" </dev/null || failed_block
  molecules=$(awk '/^\[ molecules \]/ { inside = 1; next } inside && !/^;/ && NF { print $1 "x" $2 }' "$two/topol.top" | xargs)
  [ "$molecules" = "Otherx1 Other2x1" ] ||
    { echo "molecules: $molecules"; exit 1; }
  for pair in "topol_Other.itp LGA 34" "topol_Other2.itp LGB 44"; do
    read -r file residue atoms <<<"$pair"
    count=$(awk '/^\[ atoms \]/ { inside = 1; next } /^\[/ { inside = 0 }
                 inside && !/^;/ && NF >= 8 && $4 == "'"$residue"'" { n++ } END { print n + 0 }' "$two/$file")
    [ "$count" = "$atoms" ] || { echo "$file: $count atoms of $residue"; exit 1; }
  done
  [ -s "$two/em.tpr" ]
  [ "$(grep -c '^WARNING' "$work/last.log")" = 1 ] || failed_block
  echo "== two ligands, LGA (34 atoms) and LGB (44), one force field copy: pdb2gmx and grompp (GROMOS's one warning)"
else
  echo "== two ligands: skipped (no real topologies)"
fi
# --- Each GROMOS force field the page names: the ligand-alone steps as
# written, with the force field's name in place of gromos43a1, for the
# example and the real ligands (their structure files in place of
# ethanol.gro).
grep -qF 'GROMOS 53a6, 54a7 or 45a3, write `gromos53a6`, `gromos54a7` or' "$guide" ||
  { echo "the page does not name the other GROMOS force fields"; exit 1; }
molecules=("ethanol $examples/ethanol.itp $examples/ethanol.gro")
if [ -n "$prodrg" ]; then
  molecules+=("surabhilata $prodrg/surabhilata-unk34/DRGGMX.ITP $prodrg/surabhilata-unk34/DRGAPH.pdb"
    "josoga2 $prodrg/josoga2-unk44/DRGGMX.ITP $prodrg/josoga2-unk44/DRGGMX.PDB")
fi
echo "== each force field, the ligand alone in vacuum (steepest descent to Fmax < 100):"
for force_field in gromos43a1 gromos45a3 gromos53a6 gromos54a7; do
  for molecule in "${molecules[@]}"; do
    read -r name itp structure <<<"$molecule"
    folder=fields/$force_field-$name
    mkdir -p "$home/work/$folder"
    cp "$itp" "$home/work/$folder/mol.itp"
    cp "$structure" "$home/work/$folder/"
    cp "$examples/em.mdp" "$home/work/$folder/"
    (cd "$home/work/$folder" && printf 'mol.itp\n\n' | "$home/.local/bin/rtpentry" >/dev/null)
    block=${gromacs_block//gromos43a1/$force_field}
    block=${block//ethanol.gro/$(basename "$structure")}
    run_block "$folder" "$block" </dev/null || failed_block
    converged=$(grep -m1 'converged to Fmax <' "$work/last.log") || failed_block
    fmax=$(awk '/^Maximum force/ { print $4 }' "$work/last.log")
    [ -s "$home/work/$folder/em.gro" ]
    printf '   %-11s %-12s %s, Fmax %s\n' "$force_field" "$name" "${converged#Steepest Descents }" "$fmax"
  done
done

# --- What topol.top holds: the page's figures against pdb2gmx's output for
# the real topologies, in each force field. The page is read as one line.
page=$(tr '\n' ' ' <"$guide" | tr -s ' ')
claim() {
  grep -qF "$1" <<<"$page" || { echo "the page does not say: $1"; exit 1; }
}
if [ -n "$prodrg" ]; then
  for force_field in gromos43a1 gromos45a3 gromos53a6 gromos54a7; do
    python3 tests/gromacs/gromacs_check.py --rtpentry "$built" --gmx gmx --force-field "$force_field" \
      "$prodrg" >"$work/check-$force_field.log" 2>&1 || { cat "$work/check-$force_field.log"; exit 1; }
  done
  note() {
    awk -v topology="$2" '/^== / { inside = index($0, topology) > 0 } inside && sub(/^   note: /, "")' \
      "$work/check-$1.log" | grep "^$3" || true
  }
  for force_field in gromos43a1 gromos45a3 gromos53a6 gromos54a7; do
    masses=$(note "$force_field" surabhilata masses)
    [[ $masses == "masses: 9 of 34 differ from the .itp, +8.06 u in all: "* ]] || { echo "$force_field $masses"; exit 1; }
    [ "$(grep -o 'CR1 12.0110 built as 13.019' <<<"$masses" | wc -l)" = 6 ] || { echo "$force_field $masses"; exit 1; }
    [ "$(note "$force_field" josoga2 masses)" = "masses: 0 of 44 differ from the .itp" ]
    pairs=$(note "$force_field" surabhilata pairs)
    if [ "$force_field" = gromos43a1 ]; then
      [ "$pairs" = "pairs: 66 in the .itp, 63 generated by pdb2gmx; not generated: HAC-HAF (15 17), HAB-HAE (19 21), HAZ-HAY (32 34)" ] ||
        { echo "$force_field $pairs"; exit 1; }
    else
      [ "$pairs" = "pairs: 66 in the .itp, 66 generated by pdb2gmx" ] || { echo "$force_field $pairs"; exit 1; }
    fi
    note "$force_field" surabhilata bond | contains -xF 'bond CAW-OBA (28 29): 3682150.9 built as 3682151.0 (the source value as binary32)'
  done
  claim "9 of its 34 atoms change, +8.06 u in all (among them six aromatic carbons of type CR1 written with 12.011, which get CR1's 13.019)"
  claim "of the 66 pairs that topology lists, 63 are made: not the three aromatic H-H pairs HAC-HAF, HAB-HAE and HAZ-HAY. In 45a3, 53a6 and 54a7 all 66 are made."
  claim "bond constant 3682150.9 is 3682151.0 in \`topol.top\`"
  echo "== masses: surabhilata 9 of 34 atoms, +8.06 u, josoga2 none, in each force field; pairs: 63 of 66 in 43a1"
  echo "   (not HAC-HAF, HAB-HAE, HAZ-HAY), 66 in 45a3, 53a6 and 54a7; 3682150.9 built as 3682151.0: as the page says"
  # The charge groups of josoga2 that hold an OM or an NL atom sum to 0.
  groups=$(awk '/^\[ atoms \]/ { inside = 1; next } /^\[/ { inside = 0 }
                inside && NF >= 8 && !/^;/ { sum[$6] += $7; if ($2 == "OM" || $2 == "NL") held[$6] = held[$6] " " $2 }
                END { for (g in held) printf "%s:%+.3f\n", held[g], sum[g] }' "$prodrg/josoga2-unk44/DRGGMX.ITP" | sort | xargs)
  [ "$groups" = "NL:+0.000 NL:+0.000 OM OM:+0.000 OM OM:+0.000" ] || { echo "josoga2's OM and NL groups: $groups"; exit 1; }
  claim "both carboxylates (type OM) and both ammonium groups (type NL) are charge groups of 0.000"
  claim "Lemkul, Allen and Bevan, J. Chem. Inf. Model. 50 (2010) 2221"
  echo "== josoga2: its two OM OM groups and two NL groups of charge 0.000, as the page says"
  # The structure files: as many atoms as the topology, by name.
  names() {
    case $1 in
      *.gro | *.GRO) awk 'NR > 2 { print substr($0, 11, 5) }' "$1" | sed '$d' | tr -d ' ' ;;
      *) awk '/^(ATOM|HETATM)/ { print substr($0, 13, 4) }' "$1" | tr -d ' ' ;;
    esac
  }
  for pair in "josoga2-unk44 DRGGMX.PDB" "josoga2-unk44 DRGPOH.PDB" "josoga2-unk44 DRGPOH.GRO" "surabhilata-unk34 DRGAPH.pdb"; do
    read -r folder structure <<<"$pair"
    diff <(names "$prodrg/$folder/$structure") \
      <(awk '/^\[ atoms \]/ { inside = 1; next } /^\[/ { inside = 0 } inside && NF >= 8 && !/^;/ { print $5 }' "$prodrg/$folder/DRGGMX.ITP") >/dev/null ||
      { echo "$folder/$structure: not the topology's atoms"; exit 1; }
  done
  # An atom missing, an atom too many, and two copies of one residue number.
  mkdir -p "$home/work/structures"
  cp "$runs/$long/DRGGMX/entry.rtp" "$home/work/structures/"
  grep -E '^HETATM' "$prodrg/josoga2-unk44/DRGGMX.PDB" | grep -v ' H63 ' >"$home/work/structures/missing.pdb"
  { grep -E '^HETATM' "$prodrg/josoga2-unk44/DRGGMX.PDB"
    echo 'HETATM   45  H99 UNK     1      33.000  20.000  91.000  1.00 20.00           H'; } >"$home/work/structures/extra.pdb"
  { grep -E '^HETATM' "$prodrg/josoga2-unk44/DRGGMX.PDB"
    grep -E '^HETATM' "$prodrg/josoga2-unk44/DRGGMX.PDB" |
      awk '{ printf "%s%8.3f%s\n", substr($0, 1, 30), substr($0, 31, 8) + 15, substr($0, 39) }'; } >"$home/work/structures/copies.pdb"
  awk 'NR > 44 { $0 = substr($0, 1, 22) "   2" substr($0, 27) } { print }' "$home/work/structures/copies.pdb" >"$home/work/structures/numbered.pdb"
  pdb2gmx_of() {
    run_block structures "rm -rf gromos43a1.ff && cp -r \"\${GMXDATA:-/usr/share/gromacs}/top/gromos43a1.ff\" . && cat entry.rtp >> gromos43a1.ff/aminoacids.rtp
      gmx pdb2gmx -f $1 -o $1.gro -p $1.top -ff gromos43a1 -water none" </dev/null
  }
  ! pdb2gmx_of missing.pdb || { echo "pdb2gmx built a ligand without H63"; exit 1; }
  grep -qxF 'There were 1 missing atoms in molecule Other, if you want to use this' "$work/last.log" || failed_block
  claim '"There were 1 missing atoms in molecule Other"'
  ! pdb2gmx_of extra.pdb || { echo "pdb2gmx built a ligand with H99"; exit 1; }
  grep -qxF 'Atom H99 in residue UNK 1 was not found in rtp entry UNK with 44 atoms' "$work/last.log" || failed_block
  claim '"Atom H99 in residue UNK 1 was not found in rtp entry UNK with 44 atoms"'
  pdb2gmx_of copies.pdb || failed_block
  grep -qxF 'Now there are 44 atoms. Deleted 44 duplicates.' "$work/last.log" || failed_block
  [ "$(sed -n 2p "$home/work/structures/copies.pdb.gro" | tr -d ' ')" = 44 ]
  claim '"Now there are 44 atoms. Deleted 44 duplicates."'
  pdb2gmx_of numbered.pdb || failed_block
  [ "$(sed -n 2p "$home/work/structures/numbered.pdb.gro" | tr -d ' ')" = 88 ]
  echo "== structures: DRGGMX.PDB, DRGPOH.PDB, DRGPOH.GRO and DRGAPH.pdb hold their topology's atoms; an atom missing or"
  echo "   too many stops pdb2gmx, two copies of one residue number come out as one (44 atoms), numbered 1 and 2 as two (88)"
  # CR LF: the entry's line ends in the force field and in the molecule's
  # .itp; appended without the CRs, the same molecule.
  [ "$(grep -c $'\r$' "$home/work/rtpentry-example/gromos43a1.ff/aminoacids.rtp")" = "$(wc -l <"$home/work/rtpentry-example/result.rtp")" ]
  tr_line="tr -d '\\r' < result.rtp >> gromos43a1.ff/aminoacids.rtp"
  claim "\`$tr_line\`"
  mkdir "$home/work/line-ends"
  cp "$home/work/rtpentry-example/"{result.rtp,ethanol.gro,em.mdp} "$home/work/line-ends/"
  run_block line-ends "${gromacs_block/"$cat_line"/"$tr_line"}" </dev/null || failed_block
  ! grep -q $'\r' "$home/work/line-ends/gromos43a1.ff/aminoacids.rtp"
  grep -q $'\r$' "$home/work/rtpentry-example/topol.top"
  diff <(body "$home/work/rtpentry-example/topol.top" | tr -d '\r') <(body "$home/work/line-ends/topol.top")
  echo "== CR LF: appended as they are, in aminoacids.rtp and topol.top; with tr -d '\\r' the same topol.top without them"
else
  echo "== what topol.top holds: skipped (no real topologies)"
fi

# --- A protein with its ligand in water: the example's peptide (the
# script's output) beside the josoga2 ligand.
python3 tests/gromacs/make_peptide.py | cmp - examples/peptide.pdb
if [ -n "$prodrg" ]; then
  complex=$home/work/complex
  mkdir "$complex"
  cp "$prodrg/josoga2-unk44/DRGGMX.ITP" "$prodrg/josoga2-unk44/DRGGMX.PDB" "$complex/"
  complex_started=$SECONDS
  pdb2gmx_line=$(grep '^gmx pdb2gmx -f complex.pdb' <<<"$(readme_block "## A protein with its ligand in water" "$guide")")
  run_block complex "$(readme_block "## A protein with its ligand in water" "$guide")" </dev/null || failed_block
  converged=$(grep -m1 '^Steepest Descents converged to Fmax < 1000 in [0-9]* steps$' "$work/last.log") || failed_block
  fmax=$(awk '/^Maximum force/ { print $4 }' "$work/last.log")
  cp "$work/last.log" "$work/complex.log"
  # Every atom of the ligand, in its molecule and in the minimised system.
  ligand=$(awk '/^\[ atoms \]/ { inside = 1; next } /^\[/ { inside = 0 } inside && NF >= 8 && !/^;/ { print $5 }' "$complex/topol_Other.itp")
  diff <(awk '/^\[ atoms \]/ { inside = 1; next } /^\[/ { inside = 0 } inside && NF >= 8 && !/^;/ { print $5 }' "$complex/DRGGMX.ITP") - <<<"$ligand"
  [ "$(awk 'substr($0, 6, 5) == "UNK  "' "$complex/em.gro" | wc -l)" = 44 ]
  [ "$(grep -cE '^ +[0-9]+ +1 +1000 +1000 +1000$' "$complex/posre_Other.itp")" = 34 ]
  grep -qxF '#include "posre_Other.itp"' "$complex/topol_Other.itp"
  ions=$(awk '/^\[ molecules \]/ { inside = 1; next } inside && ($1 == "NA" || $1 == "CL") { print $2, $1 }' "$complex/topol.top" | xargs)
  read -r sodium _ chloride _ <<<"$ions"
  claim "here $sodium NA and $chloride CL"
  molecules=$(awk '/^\[ molecules \]/ { inside = 1; next } inside && !/^;/ && NF { print $1 }' "$complex/topol.top" | xargs)
  [ "$molecules" = "Protein_chain_A Other SOL NA CL" ] || { echo "molecules: $molecules"; exit 1; }
  # grompp: GROMOS's warning each time, and the net charge before genion.
  [ "$(grep -cE '^WARNING [0-9]+ \[file topol.top' "$work/last.log")" = 3 ] || failed_block
  # pdb2gmx's warnings are the peptide's, the same without the ligand.
  complex_warnings=$(grep -c '^WARNING' "$work/last.log" || true)
  traps=$home/work/complex-traps
  mkdir "$traps"
  cp -r "$complex/"{gromos43a1.ff,peptide.pdb,DRGGMX.PDB,complex.pdb} "$traps/"
  run_block complex-traps "grep -E '^ATOM' peptide.pdb > complex.pdb && $pdb2gmx_line" </dev/null || failed_block
  [ "$(grep -c '^WARNING: Duplicate line found in or between hackblock and rtp entries$' "$work/last.log")" = 40 ] || failed_block
  [ "$(grep -c '^WARNING' "$work/last.log")" = "$((complex_warnings - 4))" ] || failed_block
  atoms=$(sed -n 2p "$complex/em.gro" | tr -d ' ')
  echo "== protein and ligand in water: $atoms atoms, the ligand's 44 kept, posre_Other.itp for its 34 heavy atoms, ions $ions;"
  echo "   mdrun: $converged, Fmax $fmax ($((SECONDS - complex_started)) s)"
  # The page's two traps: -ignh, and the ligand in the protein's chain
  # with no TER.
  cp "$complex/complex.pdb" "$traps/"
  if run_block complex-traps "$pdb2gmx_line -ignh" </dev/null; then
    echo "pdb2gmx -ignh built the complex"
    exit 1
  fi
  grep -qxF 'There were 10 missing atoms in molecule Other, if you want to use this' "$work/last.log" || failed_block
  claim '"There were 10 missing atoms in molecule Other"'
  { grep -E '^(ATOM|HETATM)' "$complex/peptide.pdb"
    grep -E '^(ATOM|HETATM)' "$complex/DRGGMX.PDB" | sed 's/^\(.\{21\}\)./\1A/'; } >"$traps/complex.pdb"
  if run_block complex-traps "$pdb2gmx_line" </dev/null; then
    echo "pdb2gmx built the ligand in the protein's chain"
    exit 1
  fi
  grep -qxF "The residues in the chain ALA1--UNK1 do not have a consistent type. The first" "$work/last.log" || failed_block
  claim '"The residues in the chain ALA1--UNK1 do not have a consistent type."'
  echo "== -ignh: \"There were 10 missing atoms in molecule Other\"; no TER, one chain: \"... do not have a consistent type\""
else
  echo "== a protein with its ligand: skipped (no real topologies)"
fi
echo "== the page's recipes: $((SECONDS - started)) s"

# --- The README's uninstall line.
HOME=$home bash -euo pipefail -c "$(sed -n 2p <<<"$install_block")"
[ ! -e "$home/.local" ] || { echo "left after uninstalling:"; find "$home/.local"; exit 1; }
echo "== the README's uninstall line leaves nothing of the install"

# --- A prefix whose path holds a blank and an apostrophe (after the
# uninstall, since it writes install_manifest.txt anew): the installed
# page's lines that copy the examples take its path whole.
odd_prefix="$work/it's a prefix"
cmake --install build/program --prefix "$odd_prefix" >/dev/null
mkdir "$work/odd"
(cd "$work/odd" && PATH=$odd_prefix/bin:$PATH bash -euo pipefail -c \
  "$(readme_block "Running it" "$odd_prefix/share/doc/rtpentry/README.md")" <<<$'ethanol.itp\n' >/dev/null &&
  bash -euo pipefail -c "$(readme_block "## A protein with its ligand in water" "$odd_prefix/share/doc/rtpentry/README.md" | sed -n 1p)")
cmp "$work/odd/rtpentry-example/result.rtp" "$work/reference/ethanol.rtp"
[ -s "$work/odd/peptide.pdb" ] && [ -s "$work/odd/em-water.mdp" ]
rm -rf "$odd_prefix"
echo "== installed under \"$odd_prefix\": the page's copy lines of the examples take its path whole"
