"""The names the page's system folder needs of GROMACS's data (version 2022),
written as web/gromacs_names.js: the residue names residuetypes.dat lists,
with their types; each GROMOS force field's residues (its .rtp entries) and
ions (ions.itp's molecule types); and the hydrogen names those force fields
give each protein residue (the .rtp entries of the residue's first three
letters, LYS's LYSH included).

  python3 tests/gromacs/gromacs_names.py GMXDATA_TOP > web/gromacs_names.js
"""
import json
import pathlib
import re
import sys

FORCE_FIELDS = ("gromos43a1", "gromos45a3", "gromos53a6", "gromos54a7")
SUBSECTIONS = {"bondedtypes", "atoms", "bonds", "angles", "dihedrals", "impropers", "exclusions", "cmap"}


def rtp_entries(path):
    """Each entry's name and its atoms' names."""
    entries, current, section = {}, None, None
    for line in path.read_text(encoding="latin-1").splitlines():
        line = line.split(";")[0].strip()
        match = re.fullmatch(r"\[\s*(\S+)\s*\]", line)
        if match:
            if match[1] in SUBSECTIONS:
                section = match[1]
            else:
                current, section = match[1], None
                entries[current] = []
        elif current and section == "atoms" and line:
            entries[current].append(line.split()[0])
    return entries


def ions(path):
    names, expect = [], False
    for line in path.read_text(encoding="latin-1").splitlines():
        line = line.split(";")[0].strip()
        if re.fullmatch(r"\[\s*moleculetype\s*\]", line):
            expect = True
        elif expect and line:
            names.append(line.split()[0])
            expect = False
    return names


def hydrogen(name):
    return re.sub(r"^[0-9]+", "", name).upper().startswith("H")


def main():
    top = pathlib.Path(sys.argv[1])
    types = {}
    for line in (top / "residuetypes.dat").read_text().splitlines():
        fields = line.split()
        if len(fields) >= 2:
            types[fields[0]] = fields[1]
    reserved, hydrogens = {}, {}
    protein = sorted({name[:3].upper() for name, kind in types.items() if kind == "Protein"})
    for field in FORCE_FIELDS:
        folder = top / f"{field}.ff"
        entries = {}
        for rtp in sorted(folder.glob("*.rtp")):
            entries.update(rtp_entries(rtp))
        reserved[field] = " ".join(sorted(set(entries) | set(ions(folder / "ions.itp"))))
        for name, atoms in entries.items():
            if name[:3].upper() in protein:
                hydrogens.setdefault(name[:3].upper(), set()).update(a for a in atoms if hydrogen(a))
    data = {
        "residueTypes": {kind: " ".join(n for n, k in types.items() if k == kind) for kind in dict.fromkeys(types.values())},
        "reserved": reserved,
        "hydrogens": {name: " ".join(sorted(names)) for name, names in sorted(hydrogens.items()) if names},
    }
    print("// Written by tests/gromacs/gromacs_names.py from GROMACS 2022's data (residuetypes.dat, the GROMOS")
    print("// force fields' .rtp files and ions.itp); .ci/system-folder.sh checks it against the GROMACS it installs.")
    print("'use strict';")
    print(f"const GROMACS_NAMES = {json.dumps(data, indent=1)};")


main()
