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


# The josoga2 atoms that the blocks change, the same in the four force
# fields: (charge, charge group).
JOSOGA2_BLOCKS = {"O7": (-0.635, 1), "C20": (0.27, 1), "O8": (-0.635, 1),
                  "C11": (0.127, 14), "N4": (0.129, 14), "H44": (0.248, 14), "H45": (0.248, 14), "H43": (0.248, 14),
                  "C14": (0.27, 20), "O5": (-0.635, 20), "O3": (-0.635, 20),
                  "C16": (0.127, 25), "N6": (0.129, 25), "H64": (0.248, 25), "H65": (0.248, 25), "H63": (0.248, 25)}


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

    def test_charge_group_moves_follow_the_centre(self):
        amide = summaries(CASES, "53a6")["ASN_AMIDE"]
        self.assertEqual(amide["groups"][0]["moved"], [["CG", 2, 3], ["OD1", 2, 3]])
        self.assertEqual(amide["emptied"], [2])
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
            charge, group = JOSOGA2_BLOCKS.get(atom["name"], (atom["charge"], atom["group"]))
            self.assertAlmostEqual(atom["newCharge"], charge, places=6, msg=atom["name"])
            self.assertEqual(atom["newGroup"], group, atom["name"])
        self.assertEqual([(g["id"], g["centre"], g["charge"], round(g["sum"], 3), round(g["newSum"], 3))
                          for g in found["groups"]],
                         [("carboxylate", "C20", -1, 0, -1), ("lysine-ammonium", "N4", 1, 0, 1),
                          ("carboxylate", "C14", -1, 0, -1), ("n-terminus-ammonium", "N6", 1, 0, 1)])
        self.assertEqual(found["groups"][3]["moved"], [["C16", 23, 25]])
        self.assertEqual(found["emptied"], [23])
        self.assertEqual((round(found["before"], 6), round(found["after"], 6)), (0, 0))

    def test_the_topology_gets_the_blocks_charges_in_each_force_field(self):
        for ff in FORCE_FIELDS:
            with self.subTest(ff=ff):
                self.check(summaries(JOSOGA2, ff)["UNK"])
        text = run("--force-field", "54a7", JOSOGA2).stdout
        self.assertIn("C16 moves from charge group 23 to 25", text)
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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
