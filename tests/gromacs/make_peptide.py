#!/usr/bin/env python3
"""Writes examples/peptide.pdb: the protein of the users' protein-ligand recipe.

A pentapeptide, Ala-Lys-Ala-Lys-Ala (net charge +2 with its charged termini
and lysines, so that genion has ions to add), as a straight beta strand built
from textbook bond lengths, angles and torsions. Only the heavy atoms are
written: pdb2gmx adds the hydrogens the force field's .hdb names, and the
C-terminal second oxygen with them. The strand lies along z beside where
PRODRG placed the josoga2 ligand (x about 27-33 A, y 11-21 A, z 82-92 A),
at least 5 A from each of its atoms.

  python3 tests/gromacs/make_peptide.py > examples/peptide.pdb
"""

import math

SEQUENCE = ("ALA", "LYS", "ALA", "LYS", "ALA")
# Backbone and side-chain geometry (A, degrees).
N_CA, CA_C, C_N, C_O, CA_CB, CHAIN = 1.458, 1.525, 1.329, 1.231, 1.530, 1.520
N_CA_C, CA_C_N, C_N_CA, CA_C_O, N_CA_CB, CHAIN_ANGLE = 111.2, 116.2, 121.7, 120.5, 110.5, 111.0
PHI, PSI, OMEGA = -120.0, 130.0, 180.0
# Where the strand starts, and the direction it is turned to.
ORIGIN = (41.0, 16.0, 80.0)


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def unit(a):
    length = math.sqrt(sum(x * x for x in a))
    return [x / length for x in a]


def place(a, b, c, length, angle, torsion):
    """The atom bonded to c at length, with angle b-c-atom and torsion a-b-c-atom."""
    bc = unit(sub(c, b))
    n = unit(cross(sub(b, a), bc))
    m = cross(n, bc)
    theta, phi = math.radians(angle), math.radians(torsion)
    d = [-length * math.cos(theta), length * math.sin(theta) * math.cos(phi),
         length * math.sin(theta) * math.sin(phi)]
    return [c[i] + d[0] * bc[i] + d[1] * m[i] + d[2] * n[i] for i in range(3)]


def residues():
    """(residue name, [(atom name, position)]) for each residue, in order."""
    n = [0.0, 0.0, 0.0]
    ca = [N_CA, 0.0, 0.0]
    c = place([0.0, 1.0, 0.0], n, ca, CA_C, N_CA_C, -60.0)
    built = []
    for index, name in enumerate(SEQUENCE):
        atoms = [("N", n), ("CA", ca), ("C", c)]
        if index + 1 < len(SEQUENCE):
            next_n = place(n, ca, c, C_N, CA_C_N, PSI)
            atoms.append(("O", place(next_n, ca, c, C_O, CA_C_O, 180.0)))
        else:
            atoms.append(("O", place(n, ca, c, C_O, CA_C_O, PSI + 180.0)))
        cb = place(c, n, ca, CA_CB, N_CA_CB, -122.6)
        if name != "GLY":
            atoms.append(("CB", cb))
        if name == "LYS":
            chain = [n, ca, cb]
            for atom in ("CG", "CD", "CE", "NZ"):
                chain.append(place(chain[-3], chain[-2], chain[-1], CHAIN, CHAIN_ANGLE, 180.0))
                atoms.append((atom, chain[-1]))
        built.append((name, atoms))
        if index + 1 < len(SEQUENCE):
            next_ca = place(ca, c, next_n, N_CA, C_N_CA, OMEGA)
            next_c = place(c, next_n, next_ca, CA_C, N_CA_C, PHI)
            n, ca, c = next_n, next_ca, next_c
    return built


def main():
    built = residues()
    # Turn the strand from its first N to its last C onto z, then move it.
    first = built[0][1][0][1]
    last = built[-1][1][2][1]
    axis = unit(sub(last, first))
    z = [0.0, 0.0, 1.0]
    v = cross(axis, z)
    s = math.sqrt(sum(x * x for x in v))
    cosine = sum(axis[i] * z[i] for i in range(3))
    k = [x / s for x in v]

    def turn(p):
        # Rodrigues' rotation of p about k by the angle between axis and z.
        p = sub(p, first)
        kxp = cross(k, p)
        kp = sum(k[i] * p[i] for i in range(3))
        return [p[i] * cosine + kxp[i] * s + k[i] * kp * (1 - cosine) + ORIGIN[i] for i in range(3)]

    print("REMARK   Ala-Lys-Ala-Lys-Ala, heavy atoms, written by tests/gromacs/make_peptide.py")
    serial = 0
    for number, (name, atoms) in enumerate(built, start=1):
        for atom, position in atoms:
            serial += 1
            x, y, z_ = turn(position)
            element = atom[0]
            print(f"ATOM  {serial:5d}  {atom:<3s} {name} A{number:4d}    "
                  f"{x:8.3f}{y:8.3f}{z_:8.3f}  1.00  0.00          {element:>2s}")
    print("TER")
    print("END")


main()
