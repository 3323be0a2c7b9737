#!/usr/bin/env python3
"""The charges of a GROMOS force field's own building blocks for a ligand's
chemical groups (carboxylates, ammonium groups, a sulfate, phosphodiesters:
the table in chemical_groups.js), shown beside PRODRG's and, when asked,
written into a copy of the topology or of the entry.

    gromos_charges.py --force-field FF [-o|--output FILE] [--json] INPUT

INPUT is PRODRG's topology (.itp) or an .rtp file of entries (result.rtp);
FF is 43a1, 45a3, 53a6 or 54a7. Without --output nothing is written: the
table of atoms is printed (PRODRG's charge, the force field's, the block,
each chemical group's sum, the net charge before and after). With --output
the same file is written there with those charges; FILE must not exist
yet. Atoms that no block holds keep PRODRG's values, and every atom its
charge group.

Exit status: 0 done, 1 FILE exists already, 2 bad input or use.
"""

import argparse
import json
import pathlib
import re
import sys

PROGRAM = "gromos_charges.py"
SECTIONS = {"atoms", "bonds", "angles", "impropers", "dihedrals", "exclusions", "pairs", "cmap",
            "bondedtypes", "moleculetype", "system", "molecules"}


class BadInput(Exception):
    pass


def table_path():
    here = pathlib.Path(__file__).resolve().parent
    for candidate in (here / "chemical_groups.js", here.parent / "web" / "chemical_groups.js"):
        if candidate.is_file():
            return candidate
    raise BadInput("chemical_groups.js is neither beside this script nor in ../web")


def load_table(path):
    lines = pathlib.Path(path).read_text(encoding="utf-8").split("\n")
    try:
        start, end = lines.index("{"), lines.index("}")
    except ValueError:
        raise BadInput(f"{path} holds no table between a line '{{' and a line '}}'") from None
    table = json.loads("\n".join(lines[start:end + 1]))
    for row in table["groups"]:
        row["centre_test"] = re.compile(f"(?:{row['centre']})")
        row["others_test"] = re.compile(f"(?:{row['others']})") if "others" in row else None
    return table


def is_hydrogen(atom_type):
    return atom_type[:1] == "H"


def match_groups(table, atoms, bonds):
    """The molecule's chemical groups, as chemical_groups.js's matchGroups finds them."""
    partners = [[] for _ in atoms]
    for a, b in bonds:
        if a == b or b in partners[a]:
            continue
        partners[a].append(b)
        partners[b].append(a)
    groups = []
    for centre, atom in enumerate(atoms):
        near = partners[centre]
        om = [i for i in near if atoms[i]["type"] == "OM"]
        hydrogens = [i for i in near if is_hydrogen(atoms[i]["type"])]
        others = [i for i in near if atoms[i]["type"] != "OM" and not is_hydrogen(atoms[i]["type"])]
        if atom["type"] == "NL":
            candidate = True
        elif atom["type"] == "OM":
            candidate = not others
        else:
            candidate = bool(om)
        if not candidate:
            continue
        written = " ".join(sorted(
            f"{atoms[i]['type']}[{','.join(sorted(atoms[j]['type'] for j in partners[i] if j != centre))}]"
            for i in others))
        row = next((r for r in table["groups"]
                    if r["centre_test"].fullmatch(atom["type"]) and r["om"] == len(om)
                    and r.get("hydrogens", len(hydrogens)) == len(hydrogens)
                    and (r["others_test"] is None or r["others_test"].fullmatch(written))), None)
        role = {centre: "centre"}

        def take(indices, name):
            for i in indices:
                role.setdefault(i, name)

        for name in (row["members"] if row else ["centre", "OM", "H"]):
            if name == "OM":
                take(om, name)
            if name == "H":
                take(hydrogens, name)
            if name == "OA":
                take([i for i in others if atoms[i]["type"] == "OA"], name)
            if name == "others":
                take(others, name)
            if name == "carbonyl":
                take([j for i in others for j in partners[i] if j != centre and atoms[j]["type"] == "O"], name)
        members = list(role)
        groups.append({"row": row, "centre": centre, "members": members, "role": role,
                       "charge": row["charge"] if row else None,
                       "sum": sum(atoms[i]["charge"] for i in members)})
    return groups


def block_charges(atoms, groups, force_field):
    """The force field's charges for those groups, as chemical_groups.js's blockCharges gives them."""
    charges = [atom["charge"] for atom in atoms]
    taken = {}
    touched = set()
    results = []
    for group in groups:
        block = group["row"]["blocks"].get(force_field) if group["row"] else None
        shared = next((i for i in group["members"] if i in taken), None) if block else None
        if not block or shared is not None:
            results.append({"group": group, "block": None, "outside": [], "sum": group["sum"],
                            "sharing": None if shared is None else {"atom": shared, "with": taken[shared]}})
            continue
        outside = []
        home = atoms[group["centre"]]["group"]
        for i in group["members"]:
            taken[i] = group["centre"]
            charges[i] = block["charges"][group["role"][i]]
            touched.add(atoms[i]["group"])
            if atoms[i]["group"] != home:
                outside.append({"atom": i, "group": atoms[i]["group"], "home": home})
        results.append({"group": group, "block": block, "outside": outside, "sharing": None,
                        "sum": sum(charges[i] for i in group["members"])})
    group_sums = []
    for number in sorted(touched):
        members = [i for i, atom in enumerate(atoms) if atom["group"] == number]
        group_sums.append({"group": number, "before": sum(atoms[i]["charge"] for i in members),
                           "after": sum(charges[i] for i in members)})
    return {"charges": charges, "results": results, "groupSums": group_sums,
            "before": sum(atom["charge"] for atom in atoms), "after": sum(charges)}


def amide_atoms(atoms, bonds):
    partners = [[] for _ in atoms]
    for a, b in bonds:
        partners[a].append(b)
        partners[b].append(a)
    found = set()
    for n, atom in enumerate(atoms):
        if atom["type"] != "N":
            continue
        h = [i for i in partners[n] if atoms[i]["type"] == "H"]
        for c in (i for i in partners[n] if atoms[i]["type"] == "C"):
            o = [i for i in partners[c] if atoms[i]["type"] == "O"]
            if h and o:
                found.update([n, *h, c, *o])
    return sorted(found)


# The input, read as lines (their ends kept) and the fields of the atoms.
def fields(line):
    return line.split(";", 1)[0].split()


def number(text, what, line_number):
    try:
        value = float(text)
    except ValueError:
        raise BadInput(f"line {line_number}: {what} {text!r} is not a number") from None
    if value != value or value in (float("inf"), float("-inf")):
        raise BadInput(f"line {line_number}: {what} {text!r} is not a number")
    return value


def read_molecules(lines):
    """Each molecule of an .itp or .rtp: name, atoms (each with the line and the
    field numbers of its charge and charge group) and bonds by atom index."""
    molecules = []
    section = None
    kind = None
    named = False
    for line_number, line in enumerate(lines, 1):
        words = fields(line)
        if not words:
            continue
        title = re.fullmatch(r"\[\s*([^\]\s]+)\s*\]", " ".join(words))
        if title:
            section = title.group(1)
            if section == "moleculetype":
                kind = "itp"
                named = False
            elif section not in SECTIONS and kind != "itp":
                kind = "rtp"
                molecules.append({"name": section, "atoms": [], "bonds": [], "index": {}})
            continue
        if kind == "itp" and section == "moleculetype":
            if not named:
                molecules.append({"name": words[0], "atoms": [], "bonds": [], "index": {}})
                named = True
            continue
        if not molecules:
            continue
        molecule = molecules[-1]
        if section == "atoms":
            if kind == "itp":
                if len(words) < 7:
                    raise BadInput(f"line {line_number}: an atom of fewer than 7 fields")
                name, atom_type, key, at = words[4], words[1], words[0], (6, 5)
            else:
                if len(words) < 4:
                    raise BadInput(f"line {line_number}: an atom of fewer than 4 fields")
                name, atom_type, key, at = words[0], words[1], words[0], (2, 3)
            group = number(words[at[1]], "the charge group", line_number)
            molecule["index"][key] = len(molecule["atoms"])
            molecule["atoms"].append({"name": name, "type": atom_type,
                                      "charge": number(words[at[0]], "the charge", line_number),
                                      "group": int(group), "line": line_number - 1, "fields": at})
        elif section == "bonds" and len(words) >= 2:
            try:
                molecule["bonds"].append((molecule["index"][words[0]], molecule["index"][words[1]]))
            except KeyError as missing:
                raise BadInput(f"line {line_number}: a bond names atom {missing}, which the atoms lack") from None
    if not any(m["atoms"] for m in molecules):
        raise BadInput("it holds no [ atoms ] of a molecule")
    return molecules


def replace_field(line, index, text):
    """The line with its index-th field (from the left, blank-separated)
    replaced by text, right-aligned where the field ended."""
    spans = [m.span() for m in re.finditer(r"\S+", line.split(";", 1)[0])]
    start, end = spans[index]
    floor = spans[index - 1][1] + 1 if index > 0 else 0
    begin = max(min(start, end - len(text)), floor)
    return line[:begin] + text.rjust(end - begin) + line[end:]


def decimals(text):
    return len(text.split(".", 1)[1]) if "." in text else 0


def charge_text(value, places=3):
    text = f"{value:.{places}f}"
    return text[1:] if re.fullmatch(r"-0\.0*", text) else text


def changed_lines(lines, molecules, outcomes):
    lines = list(lines)
    for molecule, outcome in zip(molecules, outcomes):
        for i, atom in enumerate(molecule["atoms"]):
            line = lines[atom["line"]]
            ending = line[len(line.rstrip("\r\n")):]
            body = line[:len(line) - len(ending)]
            words = fields(body)
            if outcome["charges"][i] != atom["charge"]:
                body = replace_field(body, atom["fields"][0],
                                     charge_text(outcome["charges"][i], max(3, decimals(words[atom["fields"][0]]))))
            lines[atom["line"]] = body + ending
    return lines


def summary(table, molecule, force_field):
    """What the page's table shows, as plain data (the tests compare it with the page's)."""
    atoms = molecule["atoms"]
    groups = match_groups(table, atoms, molecule["bonds"])
    outcome = block_charges(atoms, groups, force_field)
    block_of = {}
    for result in outcome["results"]:
        if result["block"]:
            for i in result["group"]["members"]:
                block_of[i] = result["group"]["row"]["id"]
    return outcome, {
        "name": molecule["name"], "forceField": force_field,
        "atoms": [{"name": a["name"], "type": a["type"], "charge": round(a["charge"], 6), "group": a["group"],
                   "newCharge": round(outcome["charges"][i], 6), "block": block_of.get(i)} for i, a in enumerate(atoms)],
        "groups": [{"id": r["group"]["row"]["id"] if r["group"]["row"] else None,
                    "centre": atoms[r["group"]["centre"]]["name"],
                    "members": [atoms[i]["name"] for i in r["group"]["members"]],
                    "charge": r["group"]["charge"], "sum": round(r["group"]["sum"], 6),
                    "newSum": round(r["sum"], 6), "block": r["block"] is not None,
                    "outside": [[atoms[m["atom"]]["name"], m["group"], m["home"]] for m in r["outside"]],
                    "sharing": atoms[r["sharing"]["atom"]]["name"] if r["sharing"] else None}
                   for r in outcome["results"]],
        "before": round(outcome["before"], 6), "after": round(outcome["after"], 6),
        "groupSums": [[g["group"], round(g["before"], 6), round(g["after"], 6)] for g in outcome["groupSums"]],
        "amide": [atoms[i]["name"] for i in amide_atoms(atoms, molecule["bonds"])]}


def report(table, data):
    ff = data["forceField"]
    out = [f"{data['name']}: the charges of GROMOS {ff}'s blocks (gromos{ff}.ff) beside PRODRG's",
           f"{'atom':>5} {'type':>5} {'PRODRG':>8} {ff:>8} {'group':>5}  block"]
    for atom in data["atoms"]:
        out.append(f"{atom['name']:>5} {atom['type']:>5} {charge_text(atom['charge']):>8} "
                   f"{charge_text(atom['newCharge']):>8} {atom['group']:>5}  {atom['block'] or '-'}")
    out.append("chemical groups:")
    rows = {row["id"]: row for row in table["groups"]}
    for group in data["groups"]:
        members = " ".join(group["members"])
        if group["id"] is None:
            out.append(f"  {members}: unclassified, no charge ({charge_text(group['sum'])})")
            continue
        row = rows[group["id"]]
        formal = f"{group['charge']:+d}" if group["charge"] else "0"
        text = f"  {members}: {row['what']}, {formal}: PRODRG {charge_text(group['sum'])}"
        if group["block"]:
            text += f", {ff} {charge_text(group['newSum'])} ({row['block']})"
            for name, own, home in group["outside"]:
                text += (f"; {name} lies in charge group {own}, outside group {home} of {group['centre']}: "
                         f"it takes the block's charge and stays in group {own}")
        elif group["sharing"]:
            text += f"; no block: it shares {group['sharing']} with a group before it"
        else:
            text += f"; no block in {ff}"
        out.append(text)
    if data["groupSums"]:
        out.append("charge groups the blocks touch, PRODRG's sum > the blocks': " + ", ".join(
            f"{number} {charge_text(before)} > {charge_text(after)}" for number, before, after in data["groupSums"]))
    out.append(f"net charge: PRODRG {charge_text(data['before'])}, with the blocks {charge_text(data['after'])}")
    amide = table["amide"][ff]
    if data["amide"] and amide != table["amide"]["43a1"]:
        out.append(f"In {ff} even the amide N-H and C=O differ from PRODRG's (the force field has N "
                   f"{charge_text(amide['N'])}, H {charge_text(amide['H'])}, C {charge_text(amide['C'])}, "
                   f"O {charge_text(amide['O'])}): {' '.join(data['amide'])} keep PRODRG's charges here.")
    out.append("Charge groups no longer shape a simulation (the Verlet scheme): the sums check the chemistry.")
    return "\n".join(out) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(prog=PROGRAM, description=__doc__.split("\n\n")[0])
    parser.add_argument("--force-field", required=True, choices=["43a1", "45a3", "53a6", "54a7"])
    parser.add_argument("-o", "--output", help="write INPUT with the force field's charges to this new file")
    parser.add_argument("--json", action="store_true", help="print the table as JSON")
    parser.add_argument("input")
    args = parser.parse_args(argv)
    try:
        table = load_table(table_path())
        try:
            data = pathlib.Path(args.input).read_bytes().decode("latin-1")
        except OSError as error:
            raise BadInput(f"cannot read it: {error.strerror}") from None
        lines = data.splitlines(keepends=True)
        molecules = [m for m in read_molecules(lines) if m["atoms"]]
    except BadInput as error:
        print(f"{PROGRAM}: {args.input}: {error}", file=sys.stderr)
        return 2
    outcomes, summaries = zip(*(summary(table, m, args.force_field) for m in molecules))
    if args.json:
        print(json.dumps(list(summaries), indent=1))
    else:
        sys.stdout.write("".join(report(table, s) for s in summaries))
    if args.output:
        try:
            with open(args.output, "xb") as out:
                out.write("".join(changed_lines(lines, molecules, outcomes)).encode("latin-1"))
        except FileExistsError:
            print(f"{PROGRAM}: {args.output} exists already: nothing written", file=sys.stderr)
            return 1
        except OSError as error:
            print(f"{PROGRAM}: {args.output}: {error.strerror}", file=sys.stderr)
            return 2
        print(f"written: {args.output}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
