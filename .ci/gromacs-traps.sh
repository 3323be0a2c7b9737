#!/usr/bin/env bash
# CI: the traps of the users' page (doc/user-guide.md) between a user's
# structure files and pdb2gmx, its blocks run as they stand with the build
# tree's program first on the path and the GROMACS that .ci/gromacs.sh
# installs:
#  - how to cite: CITATION.cff, the README, the users' page and the page;
#  - two copies of one residue number: one residue of mixed copies,
#    "Deleted 44 duplicates" and grompp's largest distance between excluded
#    atoms; numbered as the page says, two molecules;
#  - the protein's hydrogens under another program's names deleted by the
#    page's line, the ligand's kept; a .gro complex one Protein molecule,
#    and the page's line back to a PDB with chains;
#  - the loop (the page's and the manual page's) after a topology became a
#    broken link and with a run folder it cannot make;
#  - a pose of heavy atoms: -missing's topology (-2.608); the .hdb way
#    (examples/hdb_entry.py) on a pose turned about two bonds, hydrogens at
#    their bond lengths, the minimisation converged, -ignh; the rigid fit,
#    taken for a rigid move and refused above 0.03 nm;
#  - the josoga2 entry with each GROMOS force field's block charges
#    (tools/gromos_charges.py) through pdb2gmx, grompp and mdrun, alone and
#    with the peptide in water: the groups' and the molecule's sums, and
#    topol.top term by term against the program's entry's.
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
# body FILE: FILE without the comment lines at its head (folder, time).
body() {
  awk 'body || !/^;/ { body = 1; print }' "$1"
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
# pdb2gmx FOLDER FILE [WATER [OPTION...]]: pdb2gmx on FILE in $work/FOLDER, in GROMOS 43a1,
# writing NAME.top and NAME.gro (NAME-built.gro from NAME.gro).
pdb2gmx() {
  local built=${2%.*}.gro
  [ "$built" != "$2" ] || built=${2%.*}-built.gro
  (cd "$work/$1" && gmx pdb2gmx -f "$2" -o "$built" -p "${2%.*}.top" -ff gromos43a1 -water "${3:-none}" "${@:4}") \
    >"$work/last.log" 2>&1
}
# grompp FOLDER NAME MDP MAXWARN: NAME.gro in a box, and grompp on NAME.top.
grompp() {
  (cd "$work/$1" && gmx editconf -f "$2.gro" -o "$2-box.gro" -c -d 1.5 -bt cubic >/dev/null 2>&1 &&
    gmx grompp -f "$3" -c "$2-box.gro" -p "$2.top" -o "$2.tpr" -maxwarn "$4") >"$work/last.log" 2>&1
}
# off_structure GRO PDB NM [heavy]: how many coordinates of GRO's atoms (its
# heavy atoms alone with "heavy") lie more than NM from those of PDB's
# lines, taken in order.
off_structure() {
  local pick='NR > 2 && NF == 6'
  [ "${4:-}" = heavy ] && pick+=' && $2 !~ /^H/'
  paste <(awk "$pick { print \$4, \$5, \$6 }" "$1") \
    <(awk '{ print substr($0, 31, 8) / 10, substr($0, 39, 8) / 10, substr($0, 47, 8) / 10 }' "$2") |
    awk -v nm="$3" '{ for (i = 1; i <= 3; i++) { d = $i - $(i + 3); if (d > nm || d < -nm) n++ } } END { print n + 0 }'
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
  moved=$(off_structure "$work/copies/numbered.gro" "$work/copies/copies.pdb" 0.001)
  [ "$moved" = 0 ] || { echo "numbered.pdb: $moved coordinates of atoms not where their copy has them"; exit 1; }
  grompp copies numbered em-water.mdp 1 || failed_block
  grep -qx 'The largest distance between excluded atoms is 0.390 nm' "$work/last.log" || failed_block
  # Three copies: three molecules.
  { cat "$work/copies/copies.pdb"
    awk '{ printf "%s%8.3f%s\n", substr($0, 1, 30), substr($0, 31, 8) + 28, substr($0, 39) }' "$work/copies/one.pdb"
  } >"$work/copies/three.pdb"
  run_block copies "$(readme_block "### Copies of one ligand" "$guide" | sed 's/copies\.pdb > numbered\.pdb$/three.pdb > numbered3.pdb/')" ||
    failed_block
  pdb2gmx copies numbered3.pdb || failed_block
  [ "$(field molecules 1 "$work/copies/numbered3.top" | xargs)" = "Other Other2 Other3" ] || { cat "$work/copies/numbered3.top"; exit 1; }
  echo "== two copies of one residue number: one residue of 19 atoms of the first and 25 of the second (a TER and chain"
  echo "   letters between them too), \"Deleted 44 duplicates\", excluded atoms 1.726 nm apart (0.390 alone);"
  echo "   numbered as the page says: Other and Other2, each copy whole (three copies: Other, Other2, Other3)"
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
  [ "$(cd "$hydrogens/gro" && shopt -s nullglob && echo posre*.itp complex_*.itp)" = posre.itp ]
  claim 'one molecule, `Protein` in `topol.top` (in `topol.top` itself, with no `topol_*.itp`), holding the ligand as its last residue, with one restraint file, `posre.itp`, for both'
  # The page's line back to a PDB with chains.
  gro_line=$(grep '^gmx editconf -f complex.gro ' "$guide")
  run_block hydrogens/gro "$gro_line" || failed_block
  pdb2gmx hydrogens/gro complex.pdb spc || failed_block
  [ "$(field molecules 1 "$hydrogens/gro/complex.top" | xargs)" = "Protein_chain_A Other_chain_B" ]
  [ "$(cd "$hydrogens/gro" && echo posre*.itp)" = "posre.itp posre_Other_chain_B.itp posre_Protein_chain_A.itp" ]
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

# --- A pose without hydrogens. The poses: PRODRG's heavy atoms of josoga2
# as they are, turned about bonds (the atoms on the second atom's side
# move), or moved as one rigid body.
cat >"$work/pose.py" <<'PY'
"""pose.py PDB RTP turn A B DEGREES | move: the PDB's atoms turned about
bond A-B of the entry RTP, or all of them rotated by 40 degrees about an
axis through their centre and moved by 0.5 nm."""
import math, sys
pdb, rtp, how, *rest = sys.argv[1:]
lines = [line for line in open(pdb) if line.startswith(("ATOM", "HETATM"))]
name = lambda line: line[12:16].strip()
xyz = {name(line): [float(line[30 + 8 * i:38 + 8 * i]) for i in range(3)] for line in lines}
def rotate(points, origin, axis, degrees):
    norm = math.sqrt(sum(c * c for c in axis)); k = [c / norm for c in axis]
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    for atom in points:
        v = [xyz[atom][i] - origin[i] for i in range(3)]
        cross = [k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]]
        dot = sum(k[i] * v[i] for i in range(3))
        xyz[atom] = [origin[i] + v[i] * c + cross[i] * s + k[i] * dot * (1 - c) for i in range(3)]
if how == "turn":
    a, b, degrees = rest[0], rest[1], float(rest[2])
    bonds, section = [], None
    for line in open(rtp):
        fields = line.split()
        if line.strip().startswith("["):
            section = line.strip(" []\r\n")
        elif section == "bonds" and len(fields) >= 2 and fields[0] in xyz and fields[1] in xyz:
            bonds.append((fields[0], fields[1]))
    side, todo = {b}, [b]
    while todo:
        atom = todo.pop()
        for p, q in bonds + [(q, p) for p, q in bonds]:
            if p == atom and q != a and q not in side:
                side.add(q); todo.append(q)
    assert a not in side, f"{a}-{b} lies in a ring"
    rotate(side - {b}, xyz[a], [xyz[b][i] - xyz[a][i] for i in range(3)], degrees)
else:
    centre = [sum(p[i] for p in xyz.values()) / len(xyz) for i in range(3)]
    rotate(list(xyz), centre, [1.0, 2.0, 3.0], 40.0)
    for atom in xyz:
        xyz[atom] = [xyz[atom][0] + 5.0, xyz[atom][1] - 3.0, xyz[atom][2] + 4.0]
for line in lines:
    x, y, z = xyz[name(line)]
    sys.stdout.write(f"{line[:30]}{x:8.3f}{y:8.3f}{z:8.3f}{line[54:]}")
PY
# check_hydrogens GRO ENTRY polar|all: every polar hydrogen (on N, O or S)
# of ENTRY's bonds, or every hydrogen, lies at its bond length from its
# heavy atom in GRO (within 0.002 nm: the .gro's 0.001 nm twice); prints
# how many.
check_hydrogens() {
  python3 - "$1" "$2" "$3" <<'PY'
import math, sys
gro, rtp, which = sys.argv[1:]
lines = open(gro).read().splitlines()
xyz = {line[10:15].strip(): [float(line[20 + 8 * i:28 + 8 * i]) for i in range(3)] for line in lines[2:2 + int(lines[1])]}
types, section, checked, wrong = {}, None, 0, []
for line in open(rtp):
    fields = line.split()
    if line.strip().startswith("["):
        section = line.strip(" []\r\n")
    elif section == "atoms" and len(fields) >= 4:
        types[fields[0]] = fields[1]
    elif section == "bonds" and len(fields) >= 3:
        a, b, length = fields[0], fields[1], float(fields[2])
        if types[b].startswith("H"):
            a, b = b, a
        if types[a].startswith("H") and (which == "all" or types[b][0] in "NOS"):
            checked += 1
            distance = math.dist(xyz[a], xyz[b])
            if abs(distance - length) > 0.002:
                wrong.append(f"{a}-{b} {distance:.4f} nm, its bond {length}")
if wrong or not checked:
    sys.exit(f"{gro}: hydrogens not at their bond lengths: {'; '.join(wrong)}")
print(checked)
PY
}
if [ -n "$prodrg" ]; then
  poses=$work/poses
  mkdir -p "$poses"
  grep '^HETATM' "$josoga2/DRGGMX.PDB" | awk '{ name = substr($0, 13, 4); gsub(/ /, "", name) } name !~ /^H/' >"$poses/heavy.pdb"
  python3 "$work/pose.py" "$poses/heavy.pdb" "$entry" turn C2 C3 120 >"$poses/turned-once.pdb"
  python3 "$work/pose.py" "$poses/turned-once.pdb" "$entry" turn C9 C7 -60 >"$poses/turned.pdb"
  python3 "$work/pose.py" "$poses/heavy.pdb" "$entry" turn C4 C11 120 >"$poses/end-turned.pdb"
  python3 "$work/pose.py" "$poses/heavy.pdb" "$entry" move >"$poses/moved.pdb"

  # -missing: 34 atoms, -2.608.
  force_field poses "$entry"
  ! pdb2gmx poses heavy.pdb || { echo "pdb2gmx built the ligand without its hydrogens"; exit 1; }
  grep -qxF 'There were 10 missing atoms in molecule Other, if you want to use this' "$work/last.log" || failed_block
  (cd "$poses" && gmx pdb2gmx -f heavy.pdb -o missing.gro -p missing.top -ff gromos43a1 -water none -missing) \
    >"$work/last.log" 2>&1 || failed_block
  without=$(awk '/^\[ atoms \]/ { inside = 1; next } /^\[/ { inside = 0 }
                 inside && $1 ~ /^[0-9]+$/ { n++; q += $7 } END { printf "%d %.3f", n, q }' "$poses/missing.top")
  [ "$without" = "34 -2.608" ] || { echo "pdb2gmx -missing: $without (atoms, charge)"; exit 1; }
  cp examples/em.mdp "$poses/"
  grompp poses missing em.mdp 2 || failed_block
  grep -qF 'System has non-zero total charge: -2.608000' "$work/last.log" || failed_block
  claim "The josoga2 ligand then has 34 atoms and a net charge of -2.608"
  echo "== a pose without hydrogens: \"There were 10 missing atoms\"; with -missing 34 atoms and a charge of -2.608"

  # The .hdb way, on the pose turned about C2-C3 and C9-C7, as the page
  # says; then -ignh on PRODRG's own structure and on the complex.
  hdb_block=$(readme_block "### The ligand's hydrogens from a database entry" "$guide")
  hdb_block=${hdb_block//\/usr\/share\/doc\/rtpentry\/examples\//$root/examples/}
  mkdir -p "$work/hdb"
  cp "$josoga2/DRGGMX.ITP" examples/em.mdp "$work/hdb/"
  cp "$poses/turned.pdb" "$work/hdb/pose.pdb"
  run_block hdb "$hdb_block" || failed_block
  renamed=$(grep '^renamed ' "$work/last.log" | xargs)
  [ "$renamed" = "renamed H44 H41 renamed H45 H42 renamed H64 H61 renamed H65 H62" ] || { echo "hdb_entry.py: $renamed"; exit 1; }
  claim "on N4 H44, H45 and H43 become H41, H42 and H43, and on N6 H64, H65 and H63 become H61, H62 and H63"
  # Only the renamed names differ between the two entries.
  diff <(sed 's/H44/H41/; s/H45/H42/; s/H64/H61/; s/H65/H62/' "$work/hdb/result.rtp") "$work/hdb/ligand.rtp"
  converged=$(grep -m1 '^Steepest Descents converged to Fmax < 100 in [0-9]* steps$' "$work/last.log") || failed_block
  [ "$(sed -n 2p "$work/hdb/pose-built.gro" | tr -d ' ')" = 44 ]
  # The pose's heavy atoms where the pose has them.
  moved=$(off_structure "$work/hdb/pose-built.gro" "$poses/turned.pdb" 0.001 heavy)
  [ "$moved" = 0 ] || { echo "pose-built.gro: $moved coordinates of heavy atoms not the pose's"; exit 1; }
  placed=$(check_hydrogens "$work/hdb/pose-built.gro" "$work/hdb/ligand.rtp" polar)
  check_hydrogens "$work/hdb/em.gro" "$work/hdb/ligand.rtp" all >/dev/null
  echo "== the .hdb way: the pose turned about C2-C3 and C9-C7 (heavy-atom RMSD to PRODRG's, below), renamed"
  echo "   H44/H45 H41/H42, H64/H65 H61/H62; pdb2gmx placed $placed hydrogens at their bond lengths (and so after"
  echo "   the minimisation): $converged"
  # The other real topology (aromatic hydrogens, an amide N-H) and the
  # example (a hydroxyl), each from its structure under -ignh and minimised.
  for molecule in "surabhilata $prodrg/surabhilata-unk34/DRGGMX.ITP $prodrg/surabhilata-unk34/DRGAPH.pdb" \
    "ethanol examples/ethanol.itp examples/ethanol.gro"; do
    read -r name itp structure <<<"$molecule"
    mkdir -p "$work/hdb-$name"
    cp "$itp" "$work/hdb-$name/mol.itp"
    cp "$structure" examples/em.mdp "$work/hdb-$name/"
    block=${hdb_block//DRGGMX.ITP/mol.itp}
    block=${block/-f pose.pdb/-f $(basename "$structure") -ignh}
    run_block "hdb-$name" "$block" || failed_block
    grep -qx 'renamed none' "$work/last.log" || failed_block
    grep -q '^Steepest Descents converged to Fmax < 100 in [0-9]* steps$' "$work/last.log" || failed_block
    polar=$(check_hydrogens "$work/hdb-$name/pose-built.gro" "$work/hdb-$name/ligand.rtp" polar)
    all=$(check_hydrogens "$work/hdb-$name/em.gro" "$work/hdb-$name/ligand.rtp" all)
    echo "   $name from its structure with -ignh: $polar polar hydrogens placed at their bond lengths, all $all after the minimisation"
  done
  # What it refuses, with the reason: a hydroxyl on a united-atom methyl (no
  # third atom for its hydrogen), the topology given for the entry, a bond
  # to an atom the entry lacks, a file that is not there.
  printf '[ MOH ]\n [ atoms ]\n  C  CH3  0.266  0\n  O   OA -0.674  0\n  H    H  0.408  0\n [ bonds ]\n  C  O\n  O  H\n' >"$work/hdb/methanol.rtp"
  printf '[ MOH ]\n [ atoms ]\n  C  CH3  0.266  0\n [ bonds ]\n  C  O\n' >"$work/hdb/unbonded.rtp"
  while IFS='|' read -r input message; do
    if python3 examples/hdb_entry.py "$input" "$work/hdb/refused.rtp" "$work/hdb/refused.hdb" 2>"$work/last.log"; then
      echo "hdb_entry.py took $input"
      exit 1
    fi
    grep -qxF "hdb_entry.py: $message" "$work/last.log" || failed_block
    [ ! -e "$work/hdb/refused.rtp" ] && [ ! -e "$work/hdb/refused.hdb" ]
  done <<TABLE
$work/hdb/methanol.rtp|O's hydrogens need an atom bonded to C besides O, and there is none: pdb2gmx cannot place them
$josoga2/DRGGMX.ITP|$josoga2/DRGGMX.ITP does not begin with an entry's name line, such as [ UNK ] (give it the result.rtp that rtpentry wrote, not the .itp topology)
$work/hdb/unbonded.rtp|the bond C-O names an atom the entry does not hold
$work/hdb/gone.rtp|$work/hdb/gone.rtp: [Errno 2] No such file or directory: '$work/hdb/gone.rtp'
TABLE
  # -ignh: PRODRG's structure, and the complex of the protein recipe.
  cp "$josoga2/DRGGMX.PDB" "$work/hdb/"
  pdb2gmx hdb DRGGMX.PDB none -ignh || failed_block
  check_hydrogens "$work/hdb/DRGGMX.gro" "$work/hdb/ligand.rtp" polar >/dev/null
  { grep -E '^(ATOM|HETATM)' examples/peptide.pdb; echo TER; grep -E '^(ATOM|HETATM)' "$josoga2/DRGGMX.PDB"; } >"$work/hdb/complex.pdb"
  pdb2gmx hdb complex.pdb spc -ignh || failed_block
  [ "$(field molecules 1 "$work/hdb/complex.top" | xargs)" = "Protein_chain_A Other" ]
  [ "$(field atoms 5 "$work/hdb/complex_Other.itp" | wc -l)" = 44 ]
  echo "== with the .hdb entry, -ignh builds PRODRG's structure and the complex (the ligand's 44 atoms)"

  # PRODRG's structure with its hydrogens renamed by the page's line, without
  # -ignh: built, each hydrogen where PRODRG put it under its old name.
  python3 examples/hdb_entry.py "$work/hdb/result.rtp" "$work/hdb/again.rtp" "$work/hdb/again.hdb" >"$work/hdb/renamed.txt"
  cmp "$work/hdb/again.rtp" "$work/hdb/ligand.rtp"
  run_block hdb "$(grep '^awk .NR == FNR { new' "$guide")" || failed_block
  pdb2gmx hdb DRGGMX-renamed.pdb || failed_block
  diff <(awk 'NR > 2 && NF == 6 { print $4, $5, $6 }' "$work/hdb/DRGGMX-renamed.gro") \
    <(grep '^HETATM' "$josoga2/DRGGMX.PDB" | awk '{ printf "%.3f %.3f %.3f\n", substr($0, 31, 8) / 10, substr($0, 39, 8) / 10, substr($0, 47, 8) / 10 }')
  [ "$(awk 'NR > 2 && NF == 6 && $2 ~ /^H[46][0-9]$/ { print $2 }' "$work/hdb/DRGGMX-renamed.gro" | xargs)" = "H41 H42 H43 H61 H62 H63" ]
  echo "== PRODRG's structure renamed by the page's line: built without -ignh, its hydrogens where PRODRG put them"
  # The rigid fit as the page says: PRODRG's structure onto its heavy atoms
  # moved as one body (taken), onto the turned poses (refused).
  fit_block=$(readme_block "### A rigid fit of PRODRG's structure onto the pose" "$guide")
  rmsds=
  for pose in moved end-turned turned-once turned; do
    mkdir -p "$work/fit-$pose"
    cp "$josoga2/DRGGMX.PDB" "$work/fit-$pose/"
    cp "$poses/$pose.pdb" "$work/fit-$pose/pose.pdb"
    if run_block "fit-$pose" "$fit_block"; then taken=taken; else taken=refused; fi
    rmsd=$(sed -n 's/^heavy-atom RMSD after the fit: \(.*\) nm$/\1/p' "$work/last.log")
    [ -n "$rmsd" ] || failed_block
    rmsds+=" $pose $rmsd $taken;"
    if [ "$pose" = moved ]; then
      [ "$taken" = taken ] || failed_block
      [ "$(grep -c '^HETATM' "$work/fit-$pose/fitted.pdb")" = 44 ]
      force_field "fit-$pose" "$entry"
      pdb2gmx "fit-$pose" fitted.pdb || failed_block
      moved=$(off_structure "$work/fit-$pose/fitted.gro" "$poses/moved.pdb" 0.002 heavy)
      [ "$moved" = 0 ] || { echo "fitted.pdb: $moved coordinates of heavy atoms off the pose"; exit 1; }
    else
      [ "$taken" = refused ] || { echo "the fit onto $pose.pdb was taken (RMSD $rmsd nm)"; exit 1; }
      grep -qxF 'above 0.03 nm: the pose is not this conformation, the fit is refused' "$work/last.log" || failed_block
    fi
  done
  grep -q ' end-turned 0.0409 refused; turned-once 0.0891 refused;' <<<"$rmsds" || { echo "the fits:$rmsds"; exit 1; }
  claim "a turn of 120° about C2-C3 (three heavy atoms moved) gives 0.089 nm, one about C4-C11 (N4 alone moved) 0.041 nm"
  echo "== the rigid fit (refused above 0.03 nm), heavy-atom RMSD:$rmsds the moved pose built by pdb2gmx in place"
else
  echo "== a pose without hydrogens: skipped (no real topologies)"
fi

# --- The force field's charges in GROMACS: the josoga2 entry with each
# GROMOS force field's block charges (tools/gromos_charges.py) through
# pdb2gmx, grompp and mdrun alone, and in 43a1 with the peptide in water as
# the page's recipe has it; each matched chemical group sums to its formal
# charge in topol.top, the molecule to the sum of its groups, and topol.top
# differs from the one of the program's entry in the matched atoms' charges
# alone.
# compare_charges PLAIN CHARGED JSON: the two topologies' molecules term by
# term; prints the atoms whose charge changed and the groups' sums.
compare_charges() {
  python3 - "$@" <<'PY'
import json, sys
plain, charged, table = sys.argv[1:]
def sections(path):
    out, name = {}, None
    for line in open(path, encoding="utf-8"):
        line = line.split(";")[0].strip()
        if line.startswith("["):
            name = line.strip("[] ")
            out.setdefault(name, [])
        elif line and name and not line.startswith("#"):
            out[name].append(line.split())
    return out
a, b = sections(plain), sections(charged)
assert a.keys() == b.keys(), (a.keys(), b.keys())
for name in a:
    if name != "atoms":
        assert a[name] == b[name], f"[ {name} ] differs"
assert len(a["atoms"]) == len(b["atoms"])
entry = json.load(open(table))[0]
expected = {atom["name"]: atom for atom in entry["atoms"]}
changed, charges = [], {}
for before, after in zip(a["atoms"], b["atoms"]):
    name = before[4]
    # Every field but the charge (the 7th) is the same, charge groups too.
    assert before[:6] + before[7:] == after[:6] + after[7:], (before, after)
    charges[name] = float(after[6])
    if float(before[6]) != float(after[6]):
        changed.append(name)
        assert expected[name]["block"], f"{name}: its charge changed outside any block"
    assert abs(float(after[6]) - expected[name]["newCharge"]) < 1e-6, (name, after[6])
    assert abs(float(before[6]) - expected[name]["charge"]) < 1e-6, (name, before[6])
sums = []
for group in entry["groups"]:
    if not group["block"]:
        continue
    total = sum(charges[member] for member in group["members"])
    assert abs(total - group["charge"]) < 1e-6, (group["members"], total)
    sums.append(total)
molecule = sum(charges.values())
assert abs(molecule - sum(sums)) < 1e-6 and abs(molecule - entry["after"]) < 1e-6, (molecule, sums)
# An atom of a block outside its centre's charge group keeps its group in
# the entry; pdb2gmx numbers charge groups by runs of one number in the atom
# order, so it is a group of its own there.
groups = {}
for after in b["atoms"]:
    groups.setdefault(after[5], []).append(after[4])
alone = []
for group in entry["groups"]:
    for name, own, home in group["outside"]:
        number = next(after[5] for after in b["atoms"] if after[4] == name)
        members = groups[number]
        alone.append(f"{name} (group {own} in the entry, outside group {home} of {group['centre']}) in group {number} of {' '.join(members)}")
print(f"{len(changed)} charges changed ({' '.join(changed)}), groups {' '.join(f'{s:+.3f}' for s in sums)}, "
      f"molecule {molecule:+.3f}; {'; '.join(alone) or 'no charge group changed'}")
PY
}
if [ -n "$prodrg" ]; then
  for force_field in gromos43a1 gromos45a3 gromos53a6 gromos54a7; do
    folder=$work/charges-$force_field
    mkdir -p "$folder/plain" "$folder/charged"
    python3 tools/gromos_charges.py --force-field "${force_field#gromos}" "$entry" --json >"$folder/groups.json"
    python3 tools/gromos_charges.py --force-field "${force_field#gromos}" "$entry" -o "$folder/UNK-gromos-charges.rtp" \
      >"$work/last.log" 2>&1 || failed_block
    cp "$entry" "$folder/plain/result.rtp"
    cp "$folder/UNK-gromos-charges.rtp" "$folder/charged/result.rtp"
    block=$(readme_block "Using result.rtp with GROMACS" "$guide")
    block=${block//gromos43a1/$force_field}
    block=${block//ethanol/DRGGMX}
    for entry_kind in plain charged; do
      cp "$josoga2/DRGGMX.PDB" examples/em.mdp "$folder/$entry_kind/"
      mv "$folder/$entry_kind/DRGGMX.PDB" "$folder/$entry_kind/DRGGMX.gro.pdb"
      run_block "charges-$force_field/$entry_kind" "${block//DRGGMX.gro/DRGGMX.gro.pdb}" || failed_block
      converged=$(grep -m1 '^Steepest Descents converged to Fmax < 100 in [0-9]* steps$' "$work/last.log") || failed_block
    done
    compared=$(compare_charges "$folder/plain/topol.top" "$folder/charged/topol.top" "$folder/groups.json") ||
      { echo "$force_field: $compared"; exit 1; }
    printf '   %-11s %s; %s\n' "$force_field" "$compared" "${converged#Steepest Descents }"
  done
  # With the peptide in water, as the page's recipe: the entry with 43a1's
  # block charges in place of the program's.
  water=$(readme_block "## A protein with its ligand in water" "$guide")
  water=${water//\/usr\/share\/doc\/rtpentry\/examples\//$root/examples/}
  cat_line='cat result.rtp >> gromos43a1.ff/aminoacids.rtp'
  grep -qxF "$cat_line" <<<"$water"
  for entry_kind in plain charged; do
    mkdir -p "$work/water-$entry_kind"
    cp "$josoga2/DRGGMX.ITP" "$josoga2/DRGGMX.PDB" "$work/water-$entry_kind/"
    block=$water
    [ "$entry_kind" = plain ] ||
      block=${water/"$cat_line"/"python3 $root/tools/gromos_charges.py --force-field 43a1 result.rtp -o UNK-gromos-charges.rtp && cat UNK-gromos-charges.rtp >> gromos43a1.ff/aminoacids.rtp"}
    run_block "water-$entry_kind" "$block" || failed_block
    converged=$(grep -m1 '^Steepest Descents converged to Fmax < 1000 in [0-9]* steps$' "$work/last.log") || failed_block
    ions=$(awk '/^\[ molecules \]/ { inside = 1; next } inside && ($1 == "NA" || $1 == "CL") { print $2, $1 }' "$work/water-$entry_kind/topol.top" | xargs)
    [ "$ions" = "6 NA 8 CL" ] || { echo "in water ($entry_kind): ions $ions"; exit 1; }
    echo "   in water, the program's entry ($entry_kind): ions $ions, $converged" | sed 's/the program.s entry (charged)/43a1'"'"'s block charges/; s/ (plain)//'
  done
  compared=$(compare_charges "$work/water-plain/topol_Other.itp" "$work/water-charged/topol_Other.itp" \
    "$work/charges-gromos43a1/groups.json") || { echo "in water: $compared"; exit 1; }
  diff <(body "$work/water-plain/topol_Protein_chain_A.itp") <(body "$work/water-charged/topol_Protein_chain_A.itp")
  echo "   in water, the ligand's molecule: $compared; the peptide's the same"
  n6_group=$(awk '$1 ~ /^[0-9]+$/ && NF >= 8 && $5 == "N6" { group = $6 } $1 ~ /^[0-9]+$/ && NF >= 8 { q[$6] += $7 }
                   END { printf "%.3f", q[group] }' "$work/charges-gromos43a1/charged/topol.top")
  [ "$n6_group" = 0.873 ] || { echo "N6's charge group: $n6_group"; exit 1; }
  claim "differs from the one of the program's entry in the charges of 10 atoms alone"
  claim '`genion` adds the same 6 NA and 8 CL'
  claim "is a charge group of its own in \`topol.top\` (C16 0.127; N6 and its three hydrogens 0.873)"
  echo "== the force field's charges through pdb2gmx, grompp and mdrun, as above"
fi
