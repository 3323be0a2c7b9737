#!/usr/bin/env python3
"""The manual page's table of diagnostics, for the page: each number's cause
and advice as plain text, read from the DIAGNOSTICS section of the page's
source, so that the page tells a user what the manual says and the two
cannot drift apart.

    diagnostics_from_manual.py rtpentry.1.in OUTPUT.js

Writes a script that sets globalThis.rtpentryDiagnostics to
{NUMBER: {"title": ..., "text": ...}}. Fails when the section has no
entries, or an entry's tag names no number: the page would lose its words.
"""

import json
import pathlib
import re
import shlex
import sys

ESCAPES = {r"\-": "-", r"\e": "\\", r"\(aq": "'", r"\(em": "\u2014", r"\ ": " ", r"\&": ""}


def plain(text):
    text = re.sub(r"\\f[BIRP]", "", text)
    for escape, character in ESCAPES.items():
        text = text.replace(escape, character)
    return text


def line_text(line):
    """A line of the entry as the reader sees it, fonts dropped."""
    if not line.startswith("."):
        return plain(line)
    macro, _, rest = line.partition(" ")
    if macro in (".B", ".I"):
        return plain(rest.strip('"'))
    if macro in (".BR", ".RB", ".IR", ".RI", ".BI", ".IB"):
        # Alternating fonts: the words run together.
        return plain("".join(shlex.split(rest.replace("\\", "\\\\"))))
    return ""  # paragraph and display macros carry no words here


def entries(source):
    inside = False
    entry = None
    found = []
    for line in source.splitlines():
        if line.startswith(".SH"):
            inside = line == ".SH DIAGNOSTICS"
            entry = None
            continue
        if not inside:
            continue
        if line == ".TP":
            entry = {"tag": None, "lines": []}
            found.append(entry)
        elif entry is not None and entry["tag"] is None:
            entry["tag"] = line
        elif entry is not None:
            text = line_text(line)
            if text:
                entry["lines"].append(text)
    return found


def table(source):
    diagnostics = {}
    for entry in entries(source):
        tag = entry["tag"]
        number_part, _, title = tag.partition("\\fR")
        numbers = [int(word) for word in re.findall(r"\d+", line_text(number_part))]
        if not numbers:
            sys.exit(f"a DIAGNOSTICS entry without a number: {tag!r}")
        text = " ".join(entry["lines"])
        for number in numbers:
            diagnostics[str(number)] = {"title": plain(title).strip(), "text": text}
    if not diagnostics:
        sys.exit("the manual page has no DIAGNOSTICS entries")
    return diagnostics


def main():
    manual, output = map(pathlib.Path, sys.argv[1:])
    diagnostics = table(manual.read_text())
    output.write_text("'use strict';\n// The manual page's DIAGNOSTICS table "
                      "(web/diagnostics_from_manual.py).\n"
                      f"globalThis.rtpentryDiagnostics = {json.dumps(diagnostics, indent=1)};\n")


if __name__ == "__main__":
    main()
