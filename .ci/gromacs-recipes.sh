#!/usr/bin/env bash
# CI: the users' page (doc/user-guide.md) as a user meets it after the
# README's install for one user, its blocks run as they stand from the
# installed copy, with the GROMACS that .ci/gromacs.sh installs:
#  - the README's install line into ~/.local of a scratch home; the
#    installed page names that prefix's folder of the example, and its
#    first commands ("Running it") work from there; the program ignores
#    its arguments, and redirected output takes the question;
#  - the loop of "Converting many topologies" (the manual page's too) over the example and the two
#    real PRODRG topologies, under names with blanks, a comma and an
#    apostrophe, with one copy cut short and one empty: each entry kept
#    under its topology's name, the two failures reported, their
#    result.rtp partial and empty;
#  - the GROMACS steps (energy minimisation included), and what pdb2gmx
#    says of a ligand, with residuetypes.dat left alone, listing it as
#    Other, or as Protein;
#  - the two right places of an entry (aminoacids.rtp; a file of its own
#    that begins with the force field's [ bondedtypes ]) give the same
#    topol.top; the file without that block gives harmonic bonds and
#    angles, which grompp accepts;
#  - two ligands named UNK stop pdb2gmx; renamed as the page says, both
#    real ligands go through pdb2gmx and grompp in one force field copy;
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
trap 'rm -rf "$work"' EXIT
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
grep -q "^cp $examples/\\* \\.$" "$guide" || { echo "the installed page does not name $examples"; exit 1; }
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

# --- The loop: the example and the real topologies under awkward names,
# one copy cut short in its bonds and one empty file.
ligands=$home/work/ligands
mkdir -p "$ligands"
cp examples/ethanol.itp "$ligands/ethanol.itp"
good=(ethanol)
if [ -n "$prodrg" ]; then
  cp "$prodrg/surabhilata-unk34/DRGGMX.ITP" "$ligands/drug 1.itp"
  cp "$prodrg/josoga2-unk44/DRGGMX.ITP" "$ligands/it's, unk44.itp"
  reference "drug 1" "$ligands/drug 1.itp"
  reference "it's, unk44" "$ligands/it's, unk44.itp"
  good+=("drug 1" "it's, unk44")
  cut_from="$ligands/drug 1.itp"
else
  echo "== the loop without the real topologies: the example under their names"
  cp examples/ethanol.itp "$ligands/drug 1.itp"
  cp examples/ethanol.itp "$ligands/it's, unk44.itp"
  cp "$work/reference/ethanol.rtp" "$work/reference/drug 1.rtp"
  cp "$work/reference/ethanol.rtp" "$work/reference/it's, unk44.rtp"
  good+=("drug 1" "it's, unk44")
  cut_from=$ligands/ethanol.itp
fi
# Cut after the first bond record: the entry's atoms are written, its bonds not all.
awk '{ print } /^\[ bonds \]/ { bonds = 1 } bonds && /^ *[0-9]/ { exit }' "$cut_from" >"$ligands/cut short.itp"
reference "cut short" "$cut_from"
: >"$ligands/empty.itp"
if run_block . "$(readme_block "### Converting many topologies" "$guide")" </dev/null; then
  echo "the loop ended with status 0 after two failures"
  exit 1
fi
for name in "${good[@]}"; do
  cmp "$home/work/runs/$name/$name.rtp" "$work/reference/$name.rtp"
done
for name in "cut short" empty; do
  [ ! -e "$home/work/runs/$name/$name.rtp" ] || { echo "runs/$name/$name.rtp kept after a failure"; exit 1; }
  grep -qx "ligands/$name.itp failed (exit status 24): rtpentry: severe (24): end-of-file during read, unit 10, file $ligands/$name.itp" \
    "$work/last.log" || failed_block
done
grep -qx '2 failed' "$work/last.log" || failed_block
partial=$home/work/runs/cut\ short/result.rtp
[ -s "$partial" ] && [ "$(stat -c %s "$partial")" -lt "$(stat -c %s "$work/reference/cut short.rtp")" ]
cmp -n "$(stat -c %s "$partial")" "$partial" "$work/reference/cut short.rtp"
[ -e "$home/work/runs/empty/result.rtp" ] && [ ! -s "$home/work/runs/empty/result.rtp" ]
echo "== the loop: runs/NAME/NAME.rtp for ${good[*]}; \"cut short\" and \"empty\" reported, their result.rtp partial and empty, exit status 1"
grep -E '^(ligands/|[0-9]+ failed)' "$work/last.log" | sed 's/^/   /'

# The manual page's loop is the page's.
loop=$(readme_block "### Converting many topologies" "$guide")
man_loop=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$home/.local/share/man/man1/rtpentry.1.gz" 2>/dev/null |
  sed -n '/^EXAMPLES/,/^SEE ALSO/p' | sed -n '/^ *failed=0$/,/^ *echo "$failed failed"/p')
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
tr -d '\r' <"$home/work/wrong/topol.top" | grep -qE '^ +1 +2 +1 +0\.1530 +7150000\.0$'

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
  cp "$home/work/runs/drug 1/drug 1.rtp" "$home/work/same-name/first.rtp"
  cp "$home/work/runs/it's, unk44/it's, unk44.rtp" "$home/work/same-name/second.rtp"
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
  grep -c '^WARNING' "$work/last.log" | grep -qx 1 || failed_block
  echo "== two ligands, LGA (34 atoms) and LGB (44), one force field copy: pdb2gmx and grompp (GROMOS's one warning)"
else
  echo "== two ligands: skipped (no real topologies)"
fi
echo "== the page's recipes: $((SECONDS - started)) s"

# --- The README's uninstall line.
HOME=$home bash -euo pipefail -c "$(sed -n 2p <<<"$install_block")"
[ ! -e "$home/.local" ] || { echo "left after uninstalling:"; find "$home/.local"; exit 1; }
echo "== the README's uninstall line leaves nothing of the install"
