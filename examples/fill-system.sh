#!/bin/sh
# fill-system.sh: the system's folder that build-system.sh builds, from a
# protein's PDB file and PRODRG's files of its ligands: each topology
# converted by rtpentry, each entry and structure renamed, the structures
# joined (the protein, TER, each ligand's copy, TER) and checked.
#
#   sh fill-system.sh -o FOLDER -p PROTEIN.pdb [-f FORCE_FIELD] \
#     -l TOPOLOGY [-n NAME] STRUCTURE [STRUCTURE ...] [-l TOPOLOGY ...]
#
# -f: gromos43a1 (unless given), gromos45a3, gromos53a6 or gromos54a7.
# -l: a ligand's topology (or an entry already made, a .rtp file: taken as
#     it is, renamed only), followed by its structure file (.pdb or .gro),
#     one per copy of the molecule in the system; -n names its residue
#     (three characters). Unnamed, one ligand stays UNK, several are named
#     LG1, LG2, ... in their order.
# The folder's settings and build-system.sh come from this script's folder.
# With gmx on the path, the end of the script runs build-system.sh's check.
set -u
say() { printf '%s\n' "$*"; }
die() {
  printf 'fill-system.sh: %s\n' "$*" >&2
  exit 1
}
usage="usage: sh fill-system.sh -o FOLDER -p PROTEIN.pdb [-f FORCE_FIELD] -l TOPOLOGY [-n NAME] STRUCTURE... [-l ...]"
here=$(cd "$(dirname "$0")" && pwd)
folder='' protein='' ff=gromos43a1 ligands=0
work=$(mktemp -d "${TMPDIR:-/tmp}/fill-system.XXXXXX") || die "no scratch folder"
trap 'rm -rf "$work"' EXIT

# The ligands as the arguments give them: $work/N/topology.itp, its name
# (or none) in $work/N/name, its structures' paths one a line in
# $work/N/structures.
while [ $# -gt 0 ]; do
  case $1 in
    -o) folder=${2:?$usage}; shift 2 ;;
    -p) protein=${2:?$usage}; shift 2 ;;
    -f) ff=${2:?$usage}; shift 2 ;;
    -l)
      ligands=$((ligands + 1))
      mkdir "$work/$ligands"
      [ -f "${2:?$usage}" ] || die "no topology $2"
      cp "$2" "$work/$ligands/topology.itp"
      printf '%s\n' "$2" >"$work/$ligands/source"
      : >"$work/$ligands/structures"
      shift 2 ;;
    -n)
      [ "$ligands" -gt 0 ] || die "-n names the ligand of the -l before it"
      printf '%s\n' "${2:?$usage}" >"$work/$ligands/name"
      shift 2 ;;
    -*) die "$usage" ;;
    *)
      [ "$ligands" -gt 0 ] || die "a structure belongs to the -l TOPOLOGY before it: $1"
      [ -f "$1" ] || die "no structure file $1"
      printf '%s\n' "$1" >>"$work/$ligands/structures"
      shift ;;
  esac
done
[ -n "$folder" ] && [ -n "$protein" ] && [ "$ligands" -gt 0 ] || die "$usage"
[ -f "$protein" ] || die "no protein file $protein"
case $ff in
  gromos43a1 | gromos45a3 | gromos53a6 | gromos54a7) ;;
  *) die "-f takes gromos43a1, gromos45a3, gromos53a6 or gromos54a7, not $ff" ;;
esac
command -v rtpentry >/dev/null 2>&1 || die "rtpentry is not on the path"

# --- The names: given ones kept, the others proposed; three characters,
# distinct without regard to case.
taken=" "
n=1
while [ $n -le $ligands ]; do
  [ -s "$work/$n/structures" ] || die "ligand $n has no structure file after its -l"
  if [ -f "$work/$n/name" ]; then
    name=$(cat "$work/$n/name")
    case $name in
      [A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]) ;;
      *) die "the residue name \"$name\" is not three letters or digits (the PDB's residue columns hold three)" ;;
    esac
    upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
    case $taken in *" $upper "*) die "two ligands are named $name (names are told apart without regard to case)" ;; esac
    taken="$taken$upper "
  fi
  n=$((n + 1))
done
n=1 proposal=1
while [ $n -le $ligands ]; do
  if [ ! -f "$work/$n/name" ]; then
    if [ "$ligands" -eq 1 ]; then
      name=UNK
    else
      while case $taken in *" LG$proposal "*) true ;; *) false ;; esac; do proposal=$((proposal + 1)); done
      name=LG$proposal
      taken="$taken$name "
    fi
    printf '%s\n' "$name" >"$work/$n/name"
  fi
  n=$((n + 1))
done

# --- Each topology converted, its entry renamed in its heading (the
# columns kept: "[ LG1   ]").
mkdir -p "$folder" || die "cannot make $folder"
: >"$folder/ligands.rtp"
n=1
while [ $n -le $ligands ]; do
  name=$(cat "$work/$n/name")
  case $(cat "$work/$n/source") in
    *.rtp | *.RTP) cp "$work/$n/topology.itp" "$work/$n/result.rtp"
      echo "$name: the entry $(cat "$work/$n/source"), as given" >>"$work/entries" ;;
    *)
      (cd "$work/$n" && printf 'topology.itp\n\n' | rtpentry >console.txt 2>errors.txt) ||
        die "rtpentry could not convert ligand $n's topology: $(sed -n '/^rtpentry:/{p;q;}' "$work/$n/errors.txt")"
      echo "$name: rtpentry's entry of $(cat "$work/$n/source"), its charges PRODRG's" >>"$work/entries" ;;
  esac
  awk -v name="$name" 'NR == 1 && match($0, /\[ *[^] ]+ *\]/) {
      inner = substr($0, RSTART + 1, RLENGTH - 2); width = length(inner)
      fill = sprintf("%-" (width > length(name) + 2 ? width - 1 : length(name) + 1) "s", name)
      $0 = substr($0, 1, RSTART) " " fill substr($0, RSTART + RLENGTH - 1)
    } { print }' "$work/$n/result.rtp" >>"$folder/ligands.rtp"
  n=$((n + 1))
done

# --- The structures joined: the protein's records, TER, then each copy of
# each ligand as a residue of its own number, each followed by TER.
awk '/^(ATOM  |HETATM|TER)/' "$protein" | tr -d '\r' >"$folder/system.pdb"
tail -n 1 "$folder/system.pdb" | grep -q '^TER' || echo TER >>"$folder/system.pdb"
number=$(awk '/^(ATOM  |HETATM)/ { n = substr($0, 23, 4) + 0; if (n > max) max = n } END { print max + 0 }' "$folder/system.pdb")
n=1
while [ $n -le $ligands ]; do
  name=$(cat "$work/$n/name")
  while IFS= read -r structure; do
    number=$((number + 1))
    case $structure in
      *.gro | *.GRO)
        # nm to Angstrom, into PDB's columns.
        awk -v name="$name" -v number="$number" 'NR == 2 { atoms = $1 + 0 } NR > 2 && NR <= 2 + atoms {
            atom = substr($0, 11, 5); gsub(/ /, "", atom)
            printf "HETATM%5d %-4s %-3s  %4d    %8.3f%8.3f%8.3f  1.00  0.00\n", NR - 2, length(atom) < 4 ? " " atom : atom,
              name, number, substr($0, 21, 8) * 10, substr($0, 29, 8) * 10, substr($0, 37, 8) * 10 }' "$structure" ;;
      *)
        awk -v name="$name" -v number="$number" '/^(ATOM  |HETATM)/ {
            printf "%s%-3s %s%4d %s\n", substr($0, 1, 17), name, " ", number, substr($0, 28) }' "$structure" | tr -d '\r' ;;
    esac >>"$folder/system.pdb"
    echo TER >>"$folder/system.pdb"
    say "$name $number: $structure"
  done <"$work/$n/structures"
  n=$((n + 1))
done
echo END >>"$folder/system.pdb"
# Atoms numbered through the whole file.
awk '/^(ATOM  |HETATM)/ { $0 = substr($0, 1, 6) sprintf("%5d", ++n % 100000) substr($0, 12) } { print }' \
  "$folder/system.pdb" >"$work/system.pdb" && cp "$work/system.pdb" "$folder/system.pdb"

# --- The settings, the build script and the force field's name.
for file in em-water.mdp nvt.mdp npt.mdp build-system.sh; do
  cp "$here/$file" "$folder/" || die "no $file beside this script"
done
printf '%s\n' "$ff" >"$folder/force-field.txt"
{
  cat <<EOF
The system's folder: a protein and its ligands, to be built with GROMACS
(gmx on the path) by: sh build-system.sh

Files
  system.pdb       the protein, TER, each ligand's copy (a residue number of
                   its own), TER
  ligands.rtp      the ligands' entries, appended to $ff.ff/aminoacids.rtp
                   by the script where the force field has no entry of the
                   name (the same entry: left alone; another: it stops)
  force-field.txt  the force field: $ff, copied here from GROMACS's data
                   folder when this folder has no $ff.ff
  em-water.mdp     minimisation in water (PME, 1.4 nm cut-offs)
  nvt.mdp npt.mdp  100 ps NVT, then 100 ps NPT (C-rescale), protein and
                   ligands held by position restraints (-DPOSRES)
  build-system.sh  the steps below; each one's output in logs/

Steps: the force field copied, the entries appended, system.pdb checked,
pdb2gmx (-water spc), editconf, solvate, grompp and genion (-neutral -conc
0.15), the minimisation (converged to Fmax < emtol), NVT, NPT. The only
warning let pass (-maxwarn 1) is GROMACS's for every GROMOS force field:
they were parametrised with a twin-range cut-off, which GROMACS no longer
has; the script stops on any other.

Entries used
EOF
  sed 's/^/  /' "$work/entries"
  cat <<EOF

Cite: PRODRG (Schuettelkopf and van Aalten, Acta Cryst. D60 (2004) 1355),
the GROMOS parameter set $ff, and GROMACS.
EOF
} >"$folder/README.txt"
say "$folder: README.txt, ligands.rtp, system.pdb, force-field.txt ($ff), em-water.mdp, nvt.mdp, npt.mdp, build-system.sh"
if command -v gmx >/dev/null 2>&1; then
  (cd "$folder" && sh build-system.sh check) || exit 1
  say "checked; to build: cd $folder && sh build-system.sh"
else
  say "gmx is not on the path: build-system.sh checks the structure when it runs"
fi
