#!/usr/bin/env python3
"""Where a result record's instructions go: a run's callgrind profiles
(the folder that `run_bench.py --keep` leaves for one size) summed by part,
per result record.

Each instruction counts once, in the source file and line where the compiler
left it: code inlined from a header counts in the header, not in its caller.
A part is a set of files, or of functions inside a file (records.h and
field_steps.h hold several parts); the first rule that matches a line takes
it. The parts add up to the whole run; the floor's own instructions (its
reads, its memchr, its writes) are counted in the floor's profile and
printed beside them, and the total beyond the floor is the difference.

    python3 bench/run_bench.py --sizes 1e5 --repeats 1 --molecule-repeats 0 --keep
    python3 bench/record_parts.py /tmp/rtpentry-bench-XXXX/100000-XXXX
"""

import argparse
import re
import sys
from collections import Counter
from pathlib import Path

# (part, file pattern, function pattern or None). The function is the one
# whose definition encloses the line in that file (functions_by_line).
RULES = [
    ("line cutting", r"memchr|record_area\.h|records\.cpp|/read\.c$|string_view$", None),
    ("line cutting", r"recordio/records\.h$", r"getRecord|finishRecord"),
    ("statement glue", r"recordio/records\.h$", r"beginStatement"),
    ("write path", r"recordio/records\.h$", r"writeRecordBytes|putRecord"),
    ("write path", r"platform/posix\.cpp$|platform/descriptors\.h$", None),
    ("system call's user side", r"/write\.c$", None),
    ("statement glue", r"unit_table\.h$|unit_slots\.h$|atomic_base\.h$", None),
    ("numbers read", r"real_reading_fast\.h$|integer_reading_fast\.h$|numeric_input\.cpp$", None),
    ("numbers read", r"field_steps\.h$", r"readInteger$|readReal$"),
    ("text copies", r"field_steps\.h$", r"readText|writeTextField"),
    ("rendering", r"field_steps\.h$", r"writeField"),
    ("field steps", r"field_steps\.h$|field_steps\.cpp$", None),
    ("rendering", r"rendering_plain\.h$|rendering\.cpp$|c\+\+/\d+/bit$", None),
    ("text copies", r"memcpy|memmove|memset|memcmp|bytes\.h$|string_fortified\.h$|/string\.h$|char_traits\.h$", None),
    ("record assembly and reading's frame", r"fixed_statement\.h$", None),
    ("section loops", r"conversion/topology\.cpp$", None),
]
OTHER = "the rest (start, dialogue, dynamic loading)"

FUNCTION_START = re.compile(r"^(?:\[\[[^\]]*\]\]\s*)?(?:inline\s+|constexpr\s+|static\s+)*[\w:<>,\s\*&]+?\b(\w+)\s*\(")
NOT_FUNCTIONS = ("}", "/", "#", " ", "namespace", "template", "struct", "class", "using", "enum")


def functions_by_line(path):
    """The enclosing function's name for each line of a source file: a
    definition starts at column 0; its body and continuation lines are
    indented."""
    names = {}
    current = ""
    try:
        lines = Path(path).read_text().splitlines()
    except OSError:
        return names
    for number, line in enumerate(lines, start=1):
        if line and not line.startswith(NOT_FUNCTIONS):
            found = FUNCTION_START.match(line)
            if found:
                current = found.group(1)
        names[number] = current
    return names


def line_costs(profile):
    """Instructions by (file, line) from a callgrind profile written with
    its defaults (line positions, compressed names and positions). The
    cost line after `calls=` is the call's inclusive cost: skipped."""
    names = {}
    costs = Counter()
    file = "???"
    base_file = "???"
    line = 0
    skip_next = False

    def name_of(text):
        found = re.match(r"\((\d+)\)(?: (.*))?", text)
        if not found:
            return text
        if found.group(2) is not None:
            names[found.group(1)] = found.group(2)
        return names.get(found.group(1), "???")

    for raw in Path(profile).read_text().splitlines():
        if raw.startswith("fl="):
            base_file = file = name_of(raw[3:])
        elif raw.startswith(("fi=", "fe=")):
            file = name_of(raw[3:])
        elif raw.startswith("fn="):
            file = base_file
        elif raw.startswith(("cfi=", "cfl=")):
            name_of(raw[4:])  # a called function's file: its name may be defined here
        elif raw.startswith("calls="):
            skip_next = True
        elif raw and (raw[0].isdigit() or raw[0] in "+-*"):
            fields = raw.split()
            position = fields[0]
            if position.startswith("+"):
                line += int(position[1:])
            elif position.startswith("-"):
                line -= int(position[1:])
            elif position != "*":
                line = int(position)
            if skip_next:
                skip_next = False
                continue
            if len(fields) > 1:
                costs[(file, line)] += int(fields[1])
    return costs


def parts_of(costs, source_root):
    functions = {}
    parts = Counter()
    for (file, line), cost in costs.items():
        part = OTHER
        for name, file_pattern, function_pattern in RULES:
            if not re.search(file_pattern, file):
                continue
            if function_pattern:
                if file not in functions:
                    inside = re.search(r"(?:recordio|conversion|platform)/.*$", file)
                    local = source_root / (inside.group(0) if inside else file)
                    functions[file] = functions_by_line(local)
                if not re.search(function_pattern, functions[file].get(line, "")):
                    continue
            part = name
            break
        parts[part] += cost
    return parts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("run_dir", type=Path, help="a size's folder kept by run_bench.py --keep")
    parser.add_argument("--source", type=Path, default=Path(__file__).resolve().parents[1],
                        help="the source tree the program was built from (default: this one)")
    args = parser.parse_args()
    result = args.run_dir / "result.rtp"
    records = result.read_bytes().count(b"\n")
    if records == 0:
        sys.exit(f"record_parts: no records in {result}")
    ours = parts_of(line_costs(args.run_dir / "callgrind.rtpentry"), args.source)
    floor = sum(line_costs(args.run_dir / "callgrind.floor").values())
    total = sum(ours.values())
    print(f"{records} result records; instructions per result record:")
    order = [name for name, _, _ in RULES] + [OTHER]
    for name in dict.fromkeys(order):
        if name in ours:
            print(f"  {ours[name] / records:7.1f}  {name}")
    print(f"  {total / records:7.1f}  in all")
    print(f"  {floor / records:7.1f}  the floor's own")
    print(f"  {(total - floor) / records:7.1f}  beyond the floor")


if __name__ == "__main__":
    main()
