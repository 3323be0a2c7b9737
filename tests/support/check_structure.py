#!/usr/bin/env python3
"""Checks of the tree's layout that anyone can run.

    python3 tests/support/check_structure.py          # from anywhere; exit 0 when all hold
    python3 tests/support/check_structure.py --root DIR   # another tree (an export)

The rules are CONTRIBUTING.md's, "Where code goes": it checks rules 1 to 5
and names the include or the declaration that breaks one. The lists below
(PUBLIC, STATEMENT_STEMS, LEAVES) are the ones that section names, and
CONTRIBUTING.md's list of public headers must be PUBLIC.

It also prints how many of the tree's headers each file of conversion/
reaches, directly and through other headers.
"""

import argparse
import re
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]  # --root replaces it
TREES = ["platform", "recordio", "conversion", "tests", "fuzz", "bench"]
PRODUCT = ["platform", "recordio", "conversion"]
# The headers a caller of the record layer includes (rule 2); CONTRIBUTING.md
# lists the same.
PUBLIC = {
    "recordio/connection.h",
    "recordio/data_item.h",
    "recordio/field_layout.h",
    "recordio/fixed_field.h",
    "recordio/free_form.h",
    "recordio/run.h",
}
DETAIL = "recordio/detail/"
# Besides its owner: the trees that reach a fast path alone.
DETAIL_TOOLS = ("tests/", "fuzz/", "bench/")
# The tiers of the record layer, top to bottom (rule 3): the statements,
# the body (the rest), detail, the leaves.
STATEMENT_STEMS = {"recordio/connection", "recordio/run", "recordio/fixed_field", "recordio/free_form"}
LEAVES = {
    "recordio/ascii.h",
    "recordio/bytes.h",
    "recordio/data_item.h",
    "recordio/field_layout.h",
    "recordio/render_status.h",
}
TIER_NAMES = ["the statements", "the body", "detail", "the leaves"]
OWNER_LINE = re.compile(r"^// Owned by (recordio/\w+)\b")
LISTED_PUBLIC = re.compile(r"public headers are the ones\s+a caller includes:\s+((?:`[\w/]+\.h`[,;]?\s*(?:and\s+)?)+)")
STATEMENTS = ["readFixedRecord", "writeFixedRecord"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def sources():
    for tree in TREES:
        for path in sorted((REPO / tree).rglob("*")):
            if path.suffix in (".h", ".cpp"):
                yield path.relative_to(REPO).as_posix()


def includes(relative):
    """The tree's files that `relative` includes, as paths from the root."""
    text = (REPO / relative).read_text(encoding="utf-8")
    found = []
    for name in INCLUDE.findall(text):
        if (REPO / name).is_file():
            found.append(name)
    return found


def stem(relative):
    return relative.rsplit(".", 1)[0]


def stem_cycles(files):
    graph = {}
    for f in files:
        edges = graph.setdefault(stem(f), set())
        for target in includes(f):
            if stem(target) != stem(f):
                edges.add(stem(target))
    # Depth-first search; a grey stem met again closes a cycle.
    colour, path, cycles = {}, [], []

    def visit(node):
        colour[node] = "grey"
        path.append(node)
        for nxt in sorted(graph.get(node, ())):
            if colour.get(nxt) == "grey":
                cycles.append(path[path.index(nxt):] + [nxt])
            elif nxt not in colour:
                visit(nxt)
        path.pop()
        colour[node] = "black"

    for node in sorted(graph):
        if node not in colour:
            visit(node)
    return graph, cycles


def reached_headers(start):
    seen, todo = set(), list(includes(start))
    while todo:
        header = todo.pop()
        if header in seen:
            continue
        seen.add(header)
        todo.extend(includes(header))
    return seen


def conversion_failures(files):
    failures = []
    for f in files:
        if not f.startswith("conversion/"):
            continue
        direct = includes(f)
        for header in direct:
            if not header.startswith("conversion/") and header not in PUBLIC:
                failures.append(f"{f} includes {header}, which is no public header of the "
                                "record layer")
        print(f"{f}: includes {len(direct)} of the tree's headers directly, "
              f"reaches {len(reached_headers(f))}")
    return failures


def listed_public_failures():
    text = (REPO / "CONTRIBUTING.md").read_text(encoding="utf-8")
    match = LISTED_PUBLIC.search(text)
    if not match:
        return ["CONTRIBUTING.md names no list of the record layer's public headers"]
    named = {"recordio/" + name.rsplit("/", 1)[-1] for name in re.findall(r"`([\w/]+\.h)`",
                                                                          match.group(1))}
    failures = []
    for header in sorted(PUBLIC - named):
        failures.append(f"CONTRIBUTING.md leaves the public header {header} out")
    for header in sorted(named - PUBLIC):
        failures.append(f"CONTRIBUTING.md names {header} as public, which this list has not")
    return failures


COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.DOTALL)
# A declaration at namespace scope: a type, an alias, a constant or a
# function (the name before the first parenthesis).
TYPE_NAME = re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:struct|class|enum\s+class|enum)\s+(\w+)")
ALIAS_NAME = re.compile(r"^using\s+(\w+)\s*=")
CONSTANT_NAME = re.compile(r"\b(\w+)\s*(?:\[[^\]]*\])?\s*=")
FUNCTION_NAME = re.compile(r"(\w+)\s*\(")


def namespace_declarations(text):
    """(kind, name, text) of each declaration at namespace scope."""
    text = COMMENT.sub(" ", text)
    text = re.sub(r"^\s*#.*$", " ", text, flags=re.MULTILINE)
    found, depth, start, scopes = [], 0, 0, []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "{":
            head = text[start:i].strip()
            opens_namespace = depth == 0 and re.fullmatch(r"namespace\s*[\w:]*", head)
            if depth == 0 and not opens_namespace and head:
                found.append(head)
            scopes.append(bool(opens_namespace))
            if opens_namespace:
                start = i + 1
            else:
                depth += 1
        elif c == "}":
            if scopes.pop():
                start = i + 1
            else:
                depth -= 1
                if depth == 0:
                    start = i + 1
        elif c == ";" and depth == 0:
            head = text[start:i].strip()
            if head:
                found.append(head)
            start = i + 1
        i += 1
    declarations = []
    for head in found:
        head = " ".join(head.split())
        head = re.sub(r"\[\[[^\]]*\]\]\s*", "", head)
        if not head or head.startswith(("using namespace", "static_assert")):
            continue
        for kind, pattern in (("type", TYPE_NAME), ("type", ALIAS_NAME)):
            match = pattern.match(head)
            if match:
                declarations.append((kind, match.group(1), head))
                break
        else:
            if "(" in head and not re.match(r"^(?:inline\s+)?(?:constexpr|constinit)\b[^(]*=", head):
                declarations.append(("function", FUNCTION_NAME.search(head).group(1), head))
            else:
                match = CONSTANT_NAME.search(head)
                if match:
                    declarations.append(("constant", match.group(1), head))
    return declarations


def public_header_failures():
    """Declarations of the public headers that no caller needs."""
    def code(path):
        return COMMENT.sub(" ", path.read_text(encoding="utf-8"))

    conversion = " ".join(code(p) for p in sorted((REPO / "conversion").rglob("*"))
                          if p.suffix in (".h", ".cpp"))
    public_code = " ".join(code(REPO / h) for h in sorted(PUBLIC) if (REPO / h).is_file())
    failures, count = [], 0
    for header in sorted(PUBLIC):
        path = REPO / header
        if not path.is_file():
            continue
        for kind, name, _ in namespace_declarations(path.read_text(encoding="utf-8")):
            count += 1
            word = re.compile(r"\b" + re.escape(name) + r"\b")
            if word.search(conversion):
                continue
            # A type or constant that another public declaration is made of.
            if kind != "function" and len(word.findall(public_code)) > 1:
                continue
            failures.append(f"{header} declares {name}, which no file of conversion/ "
                            f"{'calls' if kind == 'function' else 'names'}: an internal "
                            "header holds it")
    print(f"public declarations: {count} in {len(PUBLIC)} headers")
    return failures


def tier(relative):
    """0 for the statements, 1 the body, 2 detail, 3 the leaves."""
    if relative in LEAVES or relative == "recordio/field_layout.cpp":
        return 3
    if relative.startswith(DETAIL):
        return 2
    if stem(relative) in STATEMENT_STEMS:
        return 0
    return 1


def tier_failures(files):
    failures, edges = [], 0
    for f in files:
        if not f.startswith("recordio/"):
            continue
        for header in includes(f):
            if not header.startswith("recordio/"):
                if f in LEAVES:
                    failures.append(f"{f} includes {header}: a leaf includes nothing of the tree")
                continue
            edges += 1
            if tier(header) < tier(f):
                failures.append(f"{f} ({TIER_NAMES[tier(f)]}) includes {header}, which stands "
                                f"higher ({TIER_NAMES[tier(header)]})")
            elif f.startswith(DETAIL) and not (header.startswith(DETAIL) or header in LEAVES):
                failures.append(f"{f} includes {header}: a detail file includes only detail "
                                "files and the leaves")
    print(f"includes inside recordio: {edges}, none may run up")
    return failures


def detail_failures(files):
    failures = []
    owners = {}
    for f in files:
        if f.startswith(DETAIL) and f.endswith(".h"):
            first = (REPO / f).read_text(encoding="utf-8").split("\n", 1)[0]
            match = OWNER_LINE.match(first)
            if not match:
                failures.append(f"{f}: the first line names no owner "
                                "(\"// Owned by recordio/<stem>: ...\")")
            elif not (REPO / (match.group(1) + ".h")).is_file():
                failures.append(f"{f}: its owner {match.group(1)} is no stem of the tree")
            else:
                owners[f] = match.group(1)
    for f in files:
        for header in includes(f):
            if not header.startswith(DETAIL) or header not in owners:
                continue
            if stem(f) == owners[header] or f.startswith(DETAIL_TOOLS):
                continue
            failures.append(f"{f} includes {header}, whose owner is {owners[header]}")
    print(f"detail headers and their owners: "
          f"{', '.join(f'{h} -> {o}' for h, o in sorted(owners.items())) or 'none'}")
    return failures


def statement_bodies():
    """Definitions (a parameter list followed by a body) of each statement."""
    bodies = {name: [] for name in STATEMENTS}
    for tree in PRODUCT:
        for path in sorted((REPO / tree).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            text = path.read_text(encoding="utf-8")
            for name in STATEMENTS:
                pattern = re.compile(r"\bvoid\s+" + name + r"\s*\([^;{]*\)\s*\{")
                for match in pattern.finditer(text):
                    line = text.count("\n", 0, match.start()) + 1
                    bodies[name].append(f"{path.relative_to(REPO).as_posix()}:{line}")
    return bodies


def main():
    global REPO
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", type=Path, default=REPO,
                        help="the tree to check (default: the one holding this script)")
    REPO = parser.parse_args().root.resolve()
    failures = []
    files = list(sources())

    graph, cycles = stem_cycles(files)
    print(f"stems: {len(graph)}, include edges between stems: "
          f"{sum(len(e) for e in graph.values())}")
    for cycle in cycles:
        failures.append("stem cycle: " + " -> ".join(cycle))

    failures += conversion_failures(files)
    failures += listed_public_failures()
    failures += public_header_failures()
    failures += tier_failures(files)
    failures += detail_failures(files)

    for name, places in statement_bodies().items():
        print(f"{name}: {len(places)} body ({', '.join(places) or 'none'})")
        if len(places) != 1:
            failures.append(f"{name} has {len(places)} bodies in the program, not one")

    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
