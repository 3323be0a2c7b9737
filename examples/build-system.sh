#!/bin/sh
# build-system.sh: a protein and its ligands, from this folder's files to a
# system equilibrated in water, with GROMACS alone (gmx on the path).
#
# The folder holds (the page's zip, or fill-system.sh, makes it):
#   force-field.txt   the force field's name: gromos43a1, gromos45a3,
#                     gromos53a6 or gromos54a7
#   ligands.rtp       the ligands' entries, each under its residue name
#   system.pdb        the protein, TER, each ligand's copy, TER
#   em-water.mdp nvt.mdp npt.mdp   the settings of each run
#
#   sh build-system.sh          every step, from the force field to NPT
#   sh build-system.sh check    the force field, the entries and the check
#                               of system.pdb only
#
# Each step's output goes to logs/STEP.log; the first step that fails stops
# the script with its name and what to do. RTPENTRY_EQUILIBRATION_STEPS=N
# runs NVT and NPT for N steps each instead of the settings' 100 ps (a quick
# trial; CI uses it). OMP_NUM_THREADS sets mdrun's threads.
set -u

say() { printf '%s\n' "$*"; }
# fail STEP WHAT-TO-DO
fail() {
  printf 'build-system.sh: step "%s" failed. %s\n' "$1" "$2" >&2
  exit 1
}
# run STEP WHAT-TO-DO COMMAND...: COMMAND's output in logs/STEP.log; its
# last lines and WHAT-TO-DO when it fails.
times=
run() {
  step=$1 advice=$2 started=$(date +%s)
  shift 2
  say "== $step"
  if "$@" >"logs/$step.log" 2>&1; then
    times="$times${times:+, }$step $(($(date +%s) - started)) s"
    return 0
  fi
  tail -n 12 "logs/$step.log" >&2
  fail "$step" "$advice (its whole output: logs/$step.log)"
}

for file in force-field.txt ligands.rtp system.pdb em-water.mdp nvt.mdp npt.mdp; do
  [ -f "$file" ] || fail files "This folder has no $file: run the script in the system's folder (the page's zip unpacked, or fill-system.sh's output)."
done
ff=$(head -n 1 force-field.txt | tr -d '[:space:]')
case $ff in
  gromos43a1 | gromos45a3 | gromos53a6 | gromos54a7) ;;
  *) fail files "force-field.txt names \"$ff\": write gromos43a1, gromos45a3, gromos53a6 or gromos54a7 in it." ;;
esac
command -v gmx >/dev/null 2>&1 || fail files "gmx is not on the path: install GROMACS, or source its GMXRC."
mkdir -p logs

# --- The force field: this folder's copy, or GROMACS's own copied here.
top=
if [ -n "${GMXDATA:-}" ] && [ -d "$GMXDATA/top/$ff.ff" ]; then
  top=$GMXDATA/top
else
  prefix=$(gmx --version 2>/dev/null | sed -n 's/^Data prefix: *//p')
  [ -n "$prefix" ] && [ -d "$prefix/share/gromacs/top/$ff.ff" ] && top=$prefix/share/gromacs/top
fi
[ -n "$top" ] || fail "force field" "Found no $ff.ff in \$GMXDATA/top nor under the data prefix that gmx --version reports: set GMXDATA to the share/gromacs folder of your GROMACS."
if [ -d "$ff.ff" ]; then
  say "== force field: this folder's $ff.ff (GROMACS's in $top left alone)"
else
  cp -R "$top/$ff.ff" . || fail "force field" "Could not copy $top/$ff.ff here: is the folder writable?"
  say "== force field: $ff.ff copied from $top"
fi

# --- The entries: each appended to the force field's aminoacids.rtp where
# no entry of its name is there; one of the same bytes is left as it is,
# one of other bytes stops the script.
# entry NAME FILE...: the lines of the entry NAME (of any case) in FILEs,
# from its heading to the next entry's.
entry() {
  wanted=$1
  shift
  awk -v name="$wanted" '
    /^[ \t]*\[/ {
      heading = $0; sub(/^[ \t]*\[[ \t]*/, "", heading); sub(/[ \t]*\][ \t\r]*$/, "", heading)
      if (heading !~ /^(bondedtypes|atoms|bonds|angles|dihedrals|impropers|exclusions|cmap)$/)
        inside = toupper(heading) == toupper(name)
    }
    inside { print }' "$@"
}
names=$(awk '/^[ \t]*\[/ { h = $0; sub(/^[ \t]*\[[ \t]*/, "", h); sub(/[ \t]*\][ \t\r]*$/, "", h)
  if (h !~ /^(bondedtypes|atoms|bonds|angles|dihedrals|impropers|exclusions|cmap)$/) print h }' ligands.rtp)
[ -n "$names" ] || fail entries "ligands.rtp holds no entry: put the ligands' entries (the program's result.rtp, renamed) in it."
say "== entries: $(echo $names)"
for name in $names; do
  type=$(awk -v name="$name" 'toupper($1) == toupper(name) { print $2; exit }' "$top/residuetypes.dat")
  [ -z "$type" ] ||
    fail entries "$name is listed in GROMACS's residuetypes.dat, as $type: pdb2gmx would not build the ligand as a molecule of its own (a Protein, DNA or RNA residue is given termini). Give it another name, in ligands.rtp and system.pdb."
  awk -v name="$name" '/^\[ *moleculetype *\]/ { getline; while ($0 ~ /^ *;/) getline; if (toupper($1) == toupper(name)) found = 1 }
    END { exit !found }' "$ff.ff/ions.itp" &&
    fail entries "$name is an ion of $ff (ions.itp): give the ligand another name, in ligands.rtp and system.pdb."
  entry "$name" ligands.rtp >logs/entry.new
  entry "$name" "$ff.ff"/*.rtp >logs/entry.old
  if [ ! -s logs/entry.old ]; then
    # A last line without its line feed would run into the entry's heading.
    [ -z "$(tail -c 1 "$ff.ff/aminoacids.rtp")" ] || echo >>"$ff.ff/aminoacids.rtp"
    cat logs/entry.new >>"$ff.ff/aminoacids.rtp"
    say "   $name appended to $ff.ff/aminoacids.rtp"
  elif cmp -s logs/entry.new logs/entry.old; then
    say "   $name already in $ff.ff, the same entry: left as it is"
  else
    fail entries "$ff.ff already holds an entry named $name (of any case), other than ligands.rtp's: pdb2gmx would stop on the second one. Give the ligand another name (in ligands.rtp and system.pdb), or remove the old entry from $ff.ff if it is an earlier version of this ligand."
  fi
done
rm -f logs/entry.new logs/entry.old

# --- The structure checked before pdb2gmx: what pdb2gmx or grompp would stop
# on, or build wrongly.
say "== check of system.pdb"
cat >logs/check.awk <<'CHECK'
function trim(s) { gsub(/^[ \t]+|[ \t\r]+$/, "", s); return s }
function hydrogen(atom) { sub(/^[0-9]+/, "", atom); return atom ~ /^[Hh]/ }
function say(text) { print text; problems++ }
function residue_of(i) { return trim(resname[i]) " " trim(resnum[i]) }
BEGIN {
  n = split(ligands, list, " ")
  for (i = 1; i <= n; i++) ligand[toupper(list[i])] = 1
  file = 0
}
FNR == 1 { file++ }
# The entries' atoms and bonds (ligands.rtp), the force field's atom names
# per entry (aminoacids.rtp), the protein's residue names (residuetypes.dat).
file <= 2 && /^[ \t]*\[/ {
  heading = trim($0); sub(/^\[[ \t]*/, "", heading); sub(/[ \t]*\]$/, "", heading)
  if (heading ~ /^(bondedtypes|atoms|bonds|angles|dihedrals|impropers|exclusions|cmap)$/) section = heading
  else { current = toupper(heading); section = "" }
  next
}
file == 1 && section == "atoms" && NF >= 4 { atoms[current] = atoms[current] " " $1; count[current]++; next }
file == 1 && section == "bonds" && NF >= 3 { bonds[current] = bonds[current] " " $1 "/" $2 "/" $3; next }
file == 2 && section == "atoms" && NF >= 4 && current !~ /^[-;]/ { known[substr(current, 1, 3) " " $1] = 1; next }
file == 3 && NF >= 2 && $2 == "Protein" { protein[toupper($1)] = 1; next }
file == 4 && /^TER/ { segment++; next }
file == 4 && /^(ATOM  |HETATM)/ {
  chain = substr($0, 22, 1)
  if (total > 0 && chain != chainof[total]) segment++
  total++
  name[total] = trim(substr($0, 13, 4)); resname[total] = substr($0, 18, 3); resnum[total] = substr($0, 23, 5)
  chainof[total] = chain; seg[total] = segment
  x[total] = substr($0, 31, 8) / 10; y[total] = substr($0, 39, 8) / 10; z[total] = substr($0, 47, 8) / 10
  key = segment SUBSEP resname[total] SUBSEP resnum[total]
  if (key != last) { residues++; first[residues] = total; if (key in seen) again[residues] = seen[key]; seen[key] = residues; last = key }
  resof[total] = residues
  if ((residues SUBSEP name[total]) in atomof) twice[residues] = twice[residues] " " name[total]
  atomof[residues, name[total]] = total
}
END {
  first[residues + 1] = total + 1
  for (r = 1; r <= residues; r++) {
    i = first[r]; rn = toupper(trim(resname[i])); where = residue_of(i) " (chain '" chainof[i] "')"
    if (r in again || r in twice)
      say(where ": two residues of one name and number in one chain" (r in twice ? " (atoms" twice[r] " twice)" : "") \
        ". pdb2gmx would take them as one residue and keep a mix of their atoms: give each copy a number of its own, or put a TER line between them.")
    if (rn in ligand) {
      # Its atoms against its entry's.
      missing = ""; extra = ""
      split(atoms[rn], entry_atoms, " ")
      for (a in entry_atoms) if (!((r SUBSEP entry_atoms[a]) in atomof)) missing = missing " " entry_atoms[a]
      for (j = first[r]; j < first[r + 1]; j++) if (index(atoms[rn] " ", " " name[j] " ") == 0) extra = extra " " name[j]
      if (missing != "")
        say(where " lacks atoms of its entry:" missing ". pdb2gmx would stop (\"missing atoms\"): take the structure file PRODRG wrote with the topology, the one holding its polar hydrogens (as many atoms as the entry's " count[rn] ").")
      if (extra != "")
        say(where " holds atoms its entry does not:" extra ". pdb2gmx would stop (\"was not found in rtp entry\"): take the structure file whose atoms are the entry's, or delete those lines.")
      # Its bonds against the entry's lengths.
      nb = split(bonds[rn], bond, " "); off = ""
      for (b = 1; b <= nb; b++) {
        split(bond[b], part, "/")
        if (!((r SUBSEP part[1]) in atomof) || !((r SUBSEP part[2]) in atomof)) continue
        p = atomof[r, part[1]]; q = atomof[r, part[2]]
        d = sqrt((x[p] - x[q]) ^ 2 + (y[p] - y[q]) ^ 2 + (z[p] - z[q]) ^ 2)
        if (d > part[3] * 1.15 || d < part[3] * 0.85) off = off sprintf(" %s-%s %.3f nm (entry %.3f)", part[1], part[2], d, part[3])
      }
      if (off != "")
        say(where " does not fit its entry's bonds (each within 15 % of its length):" off ". Its atoms are named like the entry's, but it is another molecule or another isomer: take the structure PRODRG wrote with this topology.")
      # A ligand in a chain of other residues.
      for (j = first[r]; j <= total && seg[j] == seg[i]; j++) if (toupper(trim(resname[j])) != rn) break
      for (k = first[r]; k >= 1 && seg[k] == seg[i]; k--) if (toupper(trim(resname[k])) != rn) break
      if ((j <= total && seg[j] == seg[i]) || (k >= 1 && seg[k] == seg[i]))
        say(where " shares its chain with " residue_of(j <= total && seg[j] == seg[i] ? j : k) " with no TER line between: pdb2gmx would join them into one chain and stop (\"do not have a consistent type\"). Put a TER line before and after the ligand.")
    } else if (rn in protein) {
      for (j = first[r]; j < first[r + 1]; j++)
        if (hydrogen(name[j]) && !((substr(rn, 1, 3) " " name[j]) in known) && name[j] !~ /^H[123]$/) unknown = unknown " " name[j] "(" residue_of(j) ")"
    }
  }
  if (unknown != "")
    say("the protein's hydrogens" unknown " are not named as in " ff ": pdb2gmx would stop on them. Delete the protein's hydrogen lines (pdb2gmx adds its own), the ligands' kept, e.g. in the protein's file before joining: awk '!/^(ATOM|HETATM)/ || substr($0, 13, 4) !~ /^ *[0-9]*H/' protein.pdb > protein-noH.pdb")
  # Atoms of different residues closer than 0.1 nm, found in cells of 0.1 nm.
  for (i = 1; i <= total; i++) cell[int(x[i] * 10 + 1000), int(y[i] * 10 + 1000), int(z[i] * 10 + 1000)] = cell[int(x[i] * 10 + 1000), int(y[i] * 10 + 1000), int(z[i] * 10 + 1000)] " " i
  close_pairs = 0
  for (c in cell) {
    split(c, at, SUBSEP); ni = split(cell[c], here, " ")
    for (dx = -1; dx <= 1; dx++) for (dy = -1; dy <= 1; dy++) for (dz = -1; dz <= 1; dz++) {
      if (!((at[1] + dx, at[2] + dy, at[3] + dz) in cell)) continue
      nj = split(cell[at[1] + dx, at[2] + dy, at[3] + dz], there, " ")
      for (a = 1; a <= ni; a++) for (b = 1; b <= nj; b++) {
        p = here[a] + 0; q = there[b] + 0
        if (p >= q || resof[p] == resof[q]) continue
        d = sqrt((x[p] - x[q]) ^ 2 + (y[p] - y[q]) ^ 2 + (z[p] - z[q]) ^ 2)
        if (d < 0.1 && close_pairs++ < 5) closest = closest sprintf(" %s of %s and %s of %s (%.3f nm);", name[p], residue_of(p), name[q], residue_of(q), d)
      }
    }
  }
  if (close_pairs > 0)
    say(close_pairs " pairs of atoms of different residues are closer than 0.1 nm:" closest " the structures overlap, and the minimisation would not converge. Move the ligand's structure where nothing of the protein or another ligand is.")
  if (total == 0) say("system.pdb holds no ATOM or HETATM line.")
  exit problems > 0
}
CHECK
if ! awk -v ligands="$(echo $names)" -v ff="$ff" -f logs/check.awk ligands.rtp "$ff.ff/aminoacids.rtp" "$top/residuetypes.dat" \
  system.pdb >logs/check.log; then
  sed 's/^/   /' logs/check.log >&2
  fail check "system.pdb would not build as it stands: see above, mend the structure files and make the folder again."
fi
say "   every ligand's atoms are its entry's, its bonds fit, each in a chain of its own; nothing overlaps"
[ "${1:-}" != check ] || exit 0

# --- pdb2gmx to the equilibrated system.
run pdb2gmx "pdb2gmx did not build the topology: its words are above." \
  gmx pdb2gmx -f system.pdb -o built.gro -p topol.top -ff "$ff" -water spc
run editconf "editconf did not make the box." \
  gmx editconf -f built.gro -o box.gro -c -d 1.0 -bt dodecahedron
run solvate "solvate did not fill the box with water." \
  gmx solvate -cp box.gro -cs spc216.gro -o solvated.gro -p topol.top

# grompp_step STEP MDP STRUCTURE OUTPUT [OPTION...]: grompp with GROMOS's own
# warning let pass (-maxwarn 1): the GROMOS force fields were parametrised
# with a twin-range cut-off, which GROMACS no longer has. Any other warning
# stops the step.
grompp_step() {
  log=logs/$1.log mdp=$2 structure=$3 output=$4
  shift 4
  gmx grompp -f "$mdp" -c "$structure" -p topol.top -o "$output" -maxwarn 1 "$@" || return
  awk '/^WARNING/ { getline; print }' "$log" | grep -qv 'The GROMOS force fields have been parametrized' && {
    echo "a warning other than GROMOS's own: see above"
    return 1
  }
  return 0
}
# The ions' run input is made from settings without particle-mesh Ewald, so
# that the system's net charge before genion is no warning.
ions_settings() {
  sed -e 's/^coulombtype .*/coulombtype   = reaction-field/' em-water.mdp >logs/ions.mdp &&
    grompp_step grompp-ions logs/ions.mdp solvated.gro ions.tpr
}
run grompp-ions "grompp did not accept the solvated system: its words are above." ions_settings
genion_step() {
  echo SOL | gmx genion -s ions.tpr -o ions.gro -p topol.top -pname NA -nname CL -neutral -conc 0.15
}
run genion "genion did not place the ions." genion_step
run grompp-em "grompp did not accept the minimisation's settings." grompp_step grompp-em em-water.mdp ions.gro em.tpr
run mdrun-em "The minimisation did not run." gmx mdrun -deffnm em -ntmpi 1
converged=$(sed -n '/converged to Fmax </{p;q;}' logs/mdrun-em.log)
[ -n "$converged" ] ||
  fail mdrun-em "The minimisation did not converge to emtol (logs/mdrun-em.log says how far it came): atoms too close, most often a ligand placed into the protein. Check the ligands' coordinates."
say "   $converged"

steps=${RTPENTRY_EQUILIBRATION_STEPS:+-nsteps $RTPENTRY_EQUILIBRATION_STEPS}
[ -z "$steps" ] || say "   NVT and NPT of $RTPENTRY_EQUILIBRATION_STEPS steps each (RTPENTRY_EQUILIBRATION_STEPS), not the settings' 100 ps"
run grompp-nvt "grompp did not accept the NVT settings." grompp_step grompp-nvt nvt.mdp em.gro nvt.tpr -r em.gro
run mdrun-nvt "The NVT equilibration stopped: see its last lines above (LINCS warnings or a blowing up system point to atoms too close)." \
  gmx mdrun -deffnm nvt -ntmpi 1 $steps
run grompp-npt "grompp did not accept the NPT settings." grompp_step grompp-npt npt.mdp nvt.gro npt.tpr -r em.gro -t nvt.cpt
run mdrun-npt "The NPT equilibration stopped: see its last lines above." \
  gmx mdrun -deffnm npt -ntmpi 1 $steps

say "== done: npt.gro and npt.cpt hold the system equilibrated in water at 300 K and 1 bar;"
say "   topol.top and its .itp files its topology ($ff, SPC water, NA and CL), posre*.itp the position"
say "   restraints, em.* nvt.* npt.* each run's files, logs/ each step's output."
say "   The steps' times: $times."
