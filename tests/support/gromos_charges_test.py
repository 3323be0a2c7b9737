#!/usr/bin/env python3
"""tools/gromos_charges.py: the table's rows on molecules of each kind, each
block's charges against the installed GROMOS force fields, the josoga2
topology and the program's entry of it, and bad input.

    gromos_charges_test.py [RTPENTRY]

RTPENTRY, the program, converts the josoga2 topology for the entry's
checks; RTPENTRY_SHARED_DIR names the folder of the real topologies and
GMXDATA_TOP that of the force fields (/usr/share/gromacs/top): the checks
that need one skip without it.
"""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
TOOL = ROOT / "tools" / "gromos_charges.py"
CASES = ROOT / "tests" / "support" / "chemical_groups_cases.rtp"
SHARED = pathlib.Path(os.environ.get("RTPENTRY_SHARED_DIR", ROOT.parent / "shared"))
JOSOGA2 = SHARED / "testdata" / "prodrg" / "josoga2-unk44" / "DRGGMX.ITP"
TOP = pathlib.Path(os.environ.get("GMXDATA_TOP", "/usr/share/gromacs/top"))
PROGRAM = str(pathlib.Path(sys.argv[1]).resolve()) if len(sys.argv) > 1 and sys.argv[1] else None
FORCE_FIELDS = ["43a1", "45a3", "53a6", "54a7"]

sys.path.insert(0, str(TOOL.parent))
import gromos_charges  # noqa: E402

TABLE = gromos_charges.load_table(ROOT / "web" / "chemical_groups.js")


def run(*args, cwd=None):
    return subprocess.run([sys.executable, str(TOOL), *map(str, args)], capture_output=True, text=True, cwd=cwd)


def summaries(path, ff):
    result = run("--force-field", ff, "--json", path)
    assert result.returncode == 0, result.stderr
    return {s["name"]: s for s in json.loads(result.stdout)}


# The josoga2 atoms that the blocks give a charge, the same in the four
# force fields.
JOSOGA2_BLOCKS = {"O7": -0.635, "C20": 0.27, "O8": -0.635,
                  "C11": 0.127, "N4": 0.129, "H44": 0.248, "H45": 0.248, "H43": 0.248,
                  "C14": 0.27, "O5": -0.635, "O3": -0.635,
                  "C16": 0.127, "N6": 0.129, "H64": 0.248, "H65": 0.248, "H63": 0.248}


class Rows(unittest.TestCase):
    # entry: (the row of its first group, formal charge, does 43a1 / 53a6 / 54a7 have a block)
    EXPECTED = {
        "PHOSPHATE_DIANION": ("phosphate-monoester", -2, (False, False, False)),
        "PHOSPHODIESTER": ("phosphodiester", -1, (True, True, True)),
        "PHOSPHONATE": ("phosphonate", -2, (False, False, False)),
        "SULFATE": ("sulfate", -2, (True, True, True)),
        "SULFATE_MONOESTER": ("sulfate-monoester", -1, (False, False, False)),
        "SULFONATE": ("sulfonate", -1, (False, False, False)),
        "CHOLINE": ("choline", 1, (False, True, False)),
        "NH2_TERMINUS": ("n-terminus-amine", 0, (True, True, True)),
        "ASN_AMIDE": ("amide-nh2", 0, (True, True, True)),
        "METHYLAMMONIUM": ("ammonium", 1, (False, False, False)),
        "PIPERIDINIUM": ("secondary-ammonium", 1, (False, False, False)),
        "PHENOLATE": ("one-om", -1, (False, False, False)),
        "ORTHOPHOSPHATE": (None, None, (False, False, False)),
        "NITRO": (None, None, (False, False, False)),
    }

    def test_each_molecule_finds_its_row_charge_and_blocks(self):
        found = {ff: summaries(CASES, ff) for ff in ("43a1", "53a6", "54a7")}
        self.assertEqual(set(found["43a1"]), set(self.EXPECTED))
        for name, (row, charge, blocks) in self.EXPECTED.items():
            for ff, has_block in zip(("43a1", "53a6", "54a7"), blocks):
                with self.subTest(name=name, ff=ff):
                    group = found[ff][name]["groups"][0]
                    self.assertEqual((group["id"], group["charge"], group["block"]), (row, charge, has_block))
                    if has_block:
                        self.assertAlmostEqual(group["newSum"], charge, places=6)
                    else:
                        self.assertEqual([a["newCharge"] for a in found[ff][name]["atoms"]],
                                         [a["charge"] for a in found[ff][name]["atoms"]])

    def test_atoms_outside_the_centres_charge_group_are_said_and_stay_in_theirs(self):
        amide = summaries(CASES, "53a6")["ASN_AMIDE"]
        self.assertEqual(amide["groups"][0]["outside"], [["CG", 2, 3], ["OD1", 2, 3]])
        self.assertEqual(amide["groupSums"], [[2, 0, -0.16], [3, 0, 0.16]])
        self.assertEqual([a["group"] for a in amide["atoms"]], [1, 2, 2, 3, 3, 3])
        charges = {a["name"]: a["newCharge"] for a in amide["atoms"]}
        self.assertEqual(charges, {"CB": 0.0, "CG": 0.29, "OD1": -0.45, "ND2": -0.72, "HD21": 0.44, "HD22": 0.44})


SECTIONS = {"atoms", "bonds", "angles", "impropers", "dihedrals", "exclusions", "cmap", "replace", "add", "delete"}


def force_field_charges(ff, file, entry):
    """Atom (or, in a terminus database, replaced or added atom) name -> charge."""
    charges = {}
    inside = False
    section = None
    for line in (TOP / f"gromos{ff}.ff" / file).read_text(encoding="latin-1").splitlines():
        words = line.split(";", 1)[0].split()
        if not words:
            continue
        if words[0] == "[" and len(words) == 3:
            if words[1] in SECTIONS:
                section = words[1]
            else:
                inside = words[1] == entry
                section = None
            continue
        if not inside:
            continue
        if file.endswith(".rtp"):
            if section == "atoms" and len(words) == 4:
                charges.setdefault(words[0], float(words[2]))
        elif section in ("replace", "add"):
            # The charge follows the mass, the first field with a point.
            mass = next((k for k, w in enumerate(words) if "." in w), None)
            if mass is not None and mass + 1 < len(words):
                charges[words[0]] = float(words[mass + 1])
    return charges


@unittest.skipUnless((TOP / "gromos54a7.ff").is_dir(), f"no GROMOS force fields in {TOP}")
class Blocks(unittest.TestCase):
    def test_every_block_is_the_force_fields_own(self):
        checked = 0
        for row in TABLE["groups"]:
            for ff, block in row["blocks"].items():
                for source in row["checked"]:
                    if source.get("ff", ff) != ff:
                        continue
                    charges = force_field_charges(ff, source["file"], source["entry"])
                    for role, names in source["names"].items():
                        for name in [names] if isinstance(names, str) else names:
                            with self.subTest(row=row["id"], ff=ff, entry=source["entry"], atom=name):
                                self.assertIn(name, charges)
                                self.assertAlmostEqual(charges[name], block["charges"][role], places=6)
                                checked += 1
        for ff in FORCE_FIELDS:
            charges = force_field_charges(ff, TABLE["amideChecked"]["file"], TABLE["amideChecked"]["entry"])
            for role, name in TABLE["amideChecked"]["names"].items():
                self.assertAlmostEqual(charges[name], TABLE["amide"][ff][role], places=6)
        self.assertGreater(checked, 50)

    def test_a_block_in_a_force_field_has_a_check_there(self):
        for row in TABLE["groups"]:
            for ff, block in row["blocks"].items():
                roles = {role for s in row["checked"] if s.get("ff", ff) == ff for role in s["names"]}
                self.assertEqual(roles, set(block["charges"]), f"{row['id']} in {ff}")


@unittest.skipUnless(JOSOGA2.is_file(), f"no {JOSOGA2}")
class Josoga2(unittest.TestCase):
    def check(self, found):
        for atom in found["atoms"]:
            self.assertAlmostEqual(atom["newCharge"], JOSOGA2_BLOCKS.get(atom["name"], atom["charge"]), places=6,
                                   msg=atom["name"])
        self.assertEqual([(g["id"], g["centre"], g["charge"], round(g["sum"], 3), round(g["newSum"], 3))
                          for g in found["groups"]],
                         [("carboxylate", "C20", -1, 0, -1), ("lysine-ammonium", "N4", 1, 0, 1),
                          ("carboxylate", "C14", -1, 0, -1), ("n-terminus-ammonium", "N6", 1, 0, 1)])
        self.assertEqual(found["groups"][3]["outside"], [["C16", 23, 25]])
        self.assertEqual(found["groupSums"], [[1, 0, -1], [14, 0, 1], [20, 0, -1], [23, 0, 0.127], [25, 0, 0.873]])
        self.assertEqual((round(found["before"], 6), round(found["after"], 6)), (0, 0))

    def test_the_topology_gets_the_blocks_charges_in_each_force_field(self):
        for ff in FORCE_FIELDS:
            with self.subTest(ff=ff):
                self.check(summaries(JOSOGA2, ff)["UNK"])
        text = run("--force-field", "54a7", JOSOGA2).stdout
        self.assertIn("C16 lies in charge group 23, outside group 25 of N6: it takes the block's charge and stays in group 23",
                      text)
        self.assertIn("In 54a7 even the amide N-H and C=O differ from PRODRG's", text)
        self.assertNotIn("amide", run("--force-field", "43a1", JOSOGA2).stdout)

    @unittest.skipUnless(PROGRAM, "no program given")
    def test_the_entry_and_the_topology_give_the_same_entry(self):
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder)
            for sub in ("prodrg", "blocks"):
                (folder / sub).mkdir()
            (folder / "prodrg" / "DRGGMX.ITP").write_bytes(JOSOGA2.read_bytes())
            result = run("--force-field", "53a6", "-o", folder / "blocks" / "DRGGMX.ITP", JOSOGA2)
            self.assertEqual(result.returncode, 0, result.stderr)
            for sub in ("prodrg", "blocks"):
                # The program asks for a second name after the first; the end of
                # its input ends it.
                subprocess.run([PROGRAM], input=b"DRGGMX.ITP\n", cwd=folder / sub, capture_output=True)
            entry = folder / "prodrg" / "result.rtp"
            self.check(summaries(entry, "53a6")["UNK"])
            self.assertEqual(run("--force-field", "53a6", "-o", folder / "entry.rtp", entry).returncode, 0)
            self.assertEqual((folder / "entry.rtp").read_bytes(), (folder / "blocks" / "result.rtp").read_bytes())
            # Only the blocks' atoms' lines change, each end of line kept.
            before = entry.read_bytes().split(b"\r\n")
            after = (folder / "entry.rtp").read_bytes().split(b"\r\n")
            changed = [b.split()[0].decode() for a, b in zip(before, after) if a != b]
            self.assertEqual(sorted(changed), sorted(n for n in JOSOGA2_BLOCKS if not n.startswith("H")))


def guide_block(heading):
    """The first sh block under a heading of the users' page, as .ci/lib.sh's readme_block takes it."""
    lines = (ROOT / "doc" / "user-guide.md").read_text(encoding="utf-8").split("\n")
    at = lines.index(heading)
    start = next(k for k in range(at, len(lines)) if lines[k] == "```sh") + 1
    return "\n".join(lines[start:lines.index("```", start)]) + "\n"


@unittest.skipUnless(JOSOGA2.is_file() and PROGRAM, "no josoga2 topology or no program")
class Guide(unittest.TestCase):
    def test_the_users_page_lines_as_a_user_of_the_install_runs_them(self):
        block = guide_block("### The force field's charges for charged groups")
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder)
            # The tool and its table in a folder of examples, as an install has them.
            examples = folder / "installed examples"
            examples.mkdir()
            for source in (TOOL, ROOT / "web" / "chemical_groups.js"):
                (examples / source.name).write_bytes(source.read_bytes())
            self.assertIn("/usr/share/doc/rtpentry/examples/gromos_charges.py", block)
            block = block.replace("/usr/share/doc/rtpentry/examples/", f"{examples}/")
            (folder / "DRGGMX.ITP").write_bytes(JOSOGA2.read_bytes())
            subprocess.run([PROGRAM], input=b"DRGGMX.ITP\n", cwd=folder, capture_output=True)
            done = subprocess.run(["sh", "-e"], input=block, text=True, capture_output=True, cwd=folder)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("  C16   CH1    0.000    0.127    23  n-terminus-ammonium", done.stdout)
            self.assertIn("net charge: PRODRG 0.000, with the blocks 0.000", done.stdout)
            written = (folder / "UNK-gromos54a7-charges.rtp").read_bytes()
            self.check_written(written, (folder / "result.rtp").read_bytes())
            # Pasted twice, it writes over nothing.
            again = subprocess.run(["sh", "-e"], input=block, text=True, capture_output=True, cwd=folder)
            self.assertEqual(again.returncode, 1)
            self.assertEqual((folder / "UNK-gromos54a7-charges.rtp").read_bytes(), written)

    def check_written(self, written, entry):
        lines = dict(zip(entry.decode().split("\r\n"), written.decode().split("\r\n")))
        self.assertEqual(lines["  C16   CH1     0.00000    23"], "  C16   CH1     0.12700    23")
        self.assertEqual(lines["   N6    NL    -0.74400    25"], "   N6    NL     0.12900    25")
        self.assertEqual(lines["  C20     C     0.72000     1"], "  C20     C     0.27000     1")


class Refusals(unittest.TestCase):
    def test_bad_input_is_said_and_nothing_is_written(self):
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder)
            cases = {"empty.rtp": " [ UNK ]\r\n  [ bonds ]\r\n",
                     "cut.rtp": " [ UNK ]\r\n  [ atoms ]\r\n   O7    OM\r\n",
                     "stars.rtp": " [ UNK ]\r\n  [ atoms ]\r\n   O7    OM    ********     1\r\n",
                     "bond.rtp": " [ UNK ]\r\n  [ atoms ]\r\n   O7    OM    -1.00000     1\r\n  [ bonds ]\r\n   O7    C9\r\n"}
            words = {"empty.rtp": "holds no [ atoms ]", "cut.rtp": "fewer than 4 fields",
                     "stars.rtp": "is not a number", "bond.rtp": "names atom 'C9'"}
            for name, text in cases.items():
                (folder / name).write_text(text)
                result = run("--force-field", "43a1", "-o", "out.rtp", name, cwd=folder)
                self.assertEqual(result.returncode, 2, name)
                self.assertIn(words[name], result.stderr)
                self.assertFalse((folder / "out.rtp").exists())
            self.assertIn("cannot read it", run("--force-field", "43a1", folder / "none.rtp").stderr)
            (folder / "taken.rtp").write_bytes(b"keep")
            result = run("--force-field", "43a1", "-o", folder / "taken.rtp", CASES)
            self.assertEqual(result.returncode, 1)
            self.assertIn("exists already", result.stderr)
            self.assertEqual((folder / "taken.rtp").read_bytes(), b"keep")
            self.assertEqual(run("--force-field", "43a2", CASES).returncode, 2)

    def test_each_molecule_type_of_a_topology_is_its_own(self):
        acetate = ("[ moleculetype ]\n{name} 3\n\n[ atoms ]\n"
                   "     1       CH3     1  ACE      C1     1    0.000  15.0350\n"
                   "     2         C     1  ACE      C2     1    0.500  12.0110\n"
                   "     3        OM     1  ACE      O1     1   -0.750  15.9994\n"
                   "     4        OM     1  ACE      O2     1   -0.750  15.9994\n\n"
                   "[ bonds ]\n   1   2   2\n   2   3   2\n   2   4   2\n\n")
        with tempfile.TemporaryDirectory() as folder:
            both = pathlib.Path(folder) / "both.itp"
            both.write_text(acetate.format(name="AC1") + acetate.format(name="AC2"))
            found = summaries(both, "43a1")
        self.assertEqual(sorted(found), ["AC1", "AC2"])
        for molecule in found.values():
            self.assertEqual([a["newCharge"] for a in molecule["atoms"]], [0.0, 0.27, -0.635, -0.635])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
