#!/usr/bin/env python3
"""Checks of the tree's include structure that anyone can run.

    python3 tests/support/check_structure.py          # from anywhere; exit 0 when all hold

1. No cycle among stems: a stem is a header with its source file
   (recordio/rendering.h and recordio/rendering.cpp), and stem A depends on
   stem B when either file of A includes B's header. Every source and header
   of the tree counts, tests and tools too.
2. The conversion (conversion/topology.cpp) includes of the record
   layer only its public headers, none of recordio/detail/.
3. Each fixed-field statement has one body in the program's sources
   (platform/, recordio/, conversion/).

It also prints how many of the tree's headers topology_converter.cpp
reaches, directly and through other headers.
"""

import re
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
TREES = ["platform", "recordio", "conversion", "tests", "fuzz", "bench"]
PRODUCT = ["platform", "recordio", "conversion"]
CONVERSION = "conversion/topology.cpp"
# The headers a caller of the record layer includes.
PUBLIC = {
    "recordio/field_layout.h",
    "recordio/fixed_field.h",
    "recordio/data_item.h",
    "recordio/free_form.h",
    "recordio/connection.h",
    "recordio/run.h",
    "recordio/diagnostics.h",
}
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
    failures = []
    files = list(sources())

    graph, cycles = stem_cycles(files)
    print(f"stems: {len(graph)}, include edges between stems: "
          f"{sum(len(e) for e in graph.values())}")
    for cycle in cycles:
        failures.append("stem cycle: " + " -> ".join(cycle))

    direct = includes(CONVERSION)
    for header in direct:
        if header.startswith("recordio/") and header not in PUBLIC:
            failures.append(f"{CONVERSION} includes {header}, which is no public header")
    reached = reached_headers(CONVERSION)
    print(f"{CONVERSION}: includes {len(direct)} of the tree's headers directly "
          f"({', '.join(direct)}), reaches {len(reached)}")

    for name, places in statement_bodies().items():
        print(f"{name}: {len(places)} body ({', '.join(places) or 'none'})")
        if len(places) != 1:
            failures.append(f"{name} has {len(places)} bodies in the program, not one")

    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
