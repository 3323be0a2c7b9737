"""A hydrogen-database (.hdb) entry for the ligand of an .rtp entry, made from
the entry's bonds, so that gmx pdb2gmx places the ligand's hydrogens itself,
as it does a protein's: a structure of heavy atoms alone (a docked or a
crystal pose) then builds, and so does -ignh.

    python3 hdb_entry.py result.rtp ligand.rtp ligand.hdb

reads the entry of result.rtp, writes the .hdb entry to ligand.hdb and the
entry to ligand.rtp, with the hydrogens renamed where the database cannot
give PRODRG's names: a heavy atom's two or three hydrogens are named by
pdb2gmx as one stem followed by 1, 2, 3 (N4's H44, H45, H43 become H41,
H42, H43). Each renaming is printed, and the entry's other lines and line
ends stay as they were. Append ligand.rtp and ligand.hdb to the force
field's aminoacids.rtp and aminoacids.hdb; a structure that holds the
ligand's hydrogens under PRODRG's names needs the same renaming (or
pdb2gmx -ignh).

The kind of each heavy atom's hydrogens follows from its neighbours among
the heavy atoms (the .hdb types of GROMACS's manual): one hydrogen beside
two neighbours lies in their plane (1), beside one neighbour it is a
hydroxyl's (2), beside three a tetrahedral one (5); two hydrogens beside
two neighbours are tetrahedral (6), beside one they are planar (3, an amide
NH2) unless the atom's type is an amine's, NL or NT (4); three are
tetrahedral (4). Exit status 1, with the reason, for a hydrogen that cannot
be placed (on an atom without heavy neighbours, or beside one whose only
neighbour it is, where the database needs a third atom), and for a file
that is no entry (a topology given instead) or cannot be read.
"""

import re
import sys

AMINE_TYPES = {"NL", "NT"}


def read_entry(path):
    try:
        with open(path, encoding="ascii", newline="") as stream:
            lines = stream.readlines()
    except (OSError, UnicodeDecodeError) as error:
        sys.exit(f"hdb_entry.py: {path}: {error}")
    heading = re.match(r"\s*\[\s*(\S+)\s*\]", lines[0]) if lines else None
    if not heading or heading.group(1) in ("atoms", "moleculetype", "bondedtypes"):
        sys.exit(f"hdb_entry.py: {path} does not begin with an entry's name line, such as [ UNK ] "
                 "(give it the result.rtp that rtpentry wrote, not the .itp topology)")
    name = heading.group(1)
    atoms, types, bonds, section = [], {}, [], None
    for line in lines[1:]:
        heading = re.match(r"\s*\[\s*(\S+)\s*\]", line)
        if heading:
            section = heading.group(1)
            continue
        fields = line.split()
        if section == "atoms" and len(fields) >= 4:
            atoms.append(fields[0])
            types[fields[0]] = fields[1]
        elif section == "bonds" and len(fields) >= 2:
            bonds.append((fields[0], fields[1]))
    return name, lines, atoms, types, bonds


def hydrogen(atom, types):
    return types[atom].startswith("H")


def placements(atoms, types, bonds):
    """Per heavy atom bearing hydrogens: its hydrogens, the .hdb type and
    the control atoms, in the entry's order."""
    neighbours = {atom: [] for atom in atoms}
    for a, b in bonds:
        if a not in neighbours or b not in neighbours:
            sys.exit(f"hdb_entry.py: the bond {a}-{b} names an atom the entry does not hold")
        neighbours[a].append(b)
        neighbours[b].append(a)

    def heavy(atom):
        return [other for other in neighbours[atom] if not hydrogen(other, types)]

    out = []
    for atom in atoms:
        if hydrogen(atom, types):
            continue
        hydrogens = [other for other in atoms if other in neighbours[atom] and hydrogen(other, types)]
        if not hydrogens:
            continue
        around = sorted(heavy(atom), key=atoms.index)
        count = len(hydrogens)
        if not around:
            sys.exit(f"hdb_entry.py: {atom} has hydrogens and no heavy neighbour: pdb2gmx cannot place them")
        if count == 1 and len(around) == 2:
            kind, control = 1, around
        elif count == 1 and len(around) >= 3:
            kind, control = 5, around[:3]
        elif count == 2 and len(around) >= 2:
            kind, control = 6, around[:2]
        else:
            # One neighbour: the third atom is one of that neighbour's own.
            beyond = [other for other in sorted(heavy(around[0]), key=atoms.index) if other != atom]
            if not beyond:
                sys.exit(f"hdb_entry.py: {atom}'s hydrogens need an atom bonded to {around[0]} "
                         f"besides {atom}, and there is none: pdb2gmx cannot place them")
            if count == 1:
                kind = 2
            elif count == 2:
                kind = 4 if types[atom] in AMINE_TYPES else 3
            else:
                kind = 4
            control = [around[0], beyond[0]]
        out.append((atom, hydrogens, kind, control))
    return out


def stem(atom, hydrogens, atoms):
    """The names pdb2gmx gives a heavy atom's hydrogens: one hydrogen keeps
    its own; several take a stem and 1, 2, 3, the group's own stem where
    their names already are that, else H and the heavy atom's name without
    its element letter (N4: H4), else H and its whole name."""
    if len(hydrogens) == 1:
        return hydrogens[0], {}
    others = set(atoms) - set(hydrogens)
    common = hydrogens[0][:-1]
    numbered = [common + str(n) for n in range(1, len(hydrogens) + 1)]
    if sorted(hydrogens) == sorted(numbered):
        return common, {name: name for name in hydrogens}
    for candidate in ("H" + atom[1:], "H" + atom):
        names = [candidate + str(n) for n in range(1, len(hydrogens) + 1)]
        if len(names[-1]) <= 4 and not others & set(names):
            return candidate, dict(zip(hydrogens, names))
    sys.exit(f"hdb_entry.py: no free names for the hydrogens of {atom}")


def renamed(line, names):
    def one(match):
        blanks, word = match.group(1), match.group(2)
        new = names.get(word, word)
        return blanks[: max(len(blanks) + len(word) - len(new), 1 if blanks else 0)] + new

    return re.sub(r"(\s*)(\S+)", one, line)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    source, entry_out, hdb_out = sys.argv[1:]
    name, lines, atoms, types, bonds = read_entry(source)
    hdb, names = [], {}
    for atom, hydrogens, kind, control in placements(atoms, types, bonds):
        given, renames = stem(atom, hydrogens, atoms)
        names.update(renames)
        hdb.append("\t".join([str(len(hydrogens)), str(kind), given, atom, *control]))
    with open(hdb_out, "w", encoding="ascii") as stream:
        stream.write(f"{name}\t{len(hdb)}\n" + "".join(line + "\n" for line in hdb))
    with open(entry_out, "w", encoding="ascii", newline="") as stream:
        stream.write(lines[0])
        stream.writelines(renamed(line, names) for line in lines[1:])
    changed = [(old, new) for old, new in names.items() if old != new]
    for old, new in changed:
        print(f"renamed {old} {new}")
    if not changed:
        print("renamed none")


if __name__ == "__main__":
    main()
