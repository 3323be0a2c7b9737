#!/usr/bin/env python3
"""The users' guide as a page beside the program's: doc/user-guide.md in
HTML, so that a browser shows it from the page's folder or a server (a
Markdown file is offered as a download there). It knows the Markdown the
guide is written in: headings, paragraphs, fenced code, lists, tables,
code spans, emphasis and links. A heading's id is its text in lower case,
without punctuation, blanks as hyphens, as the guide's links on a forge
read it.

    user_guide_html.py user-guide.md OUTPUT.html
"""

import html
import pathlib
import re
import sys


def inline(text):
    """A line's text with its code spans, links and emphasis."""
    pieces = re.split(r"(`[^`]+`)", text)
    out = []
    for piece in pieces:
        if piece.startswith("`") and piece.endswith("`") and len(piece) > 1:
            out.append(f"<code>{html.escape(piece[1:-1], quote=False)}</code>")
            continue
        piece = html.escape(piece, quote=False)
        piece = re.sub(r"&lt;(https?://[^\s&]+)&gt;", r'<a href="\1">\1</a>', piece)
        piece = re.sub(r"\[([^\]]+)\]\(([^)\s]+)\)", r'<a href="\2">\1</a>', piece)
        piece = re.sub(r"\*\*([^*]+)\*\*", r"<strong>\1</strong>", piece)
        piece = re.sub(r"(?<![\w*])\*([^*\s][^*]*)\*(?![\w*])", r"<em>\1</em>", piece)
        out.append(piece)
    return "".join(out)


def slug(heading):
    words = re.sub(r"[^\w\- ]", "", heading.lower())
    return words.replace(" ", "-")


def table(rows):
    cells = [[cell.strip() for cell in row.strip().strip("|").split("|")] for row in rows]
    head, body = cells[0], cells[2:]
    out = ["<table>", "<thead><tr>" + "".join(f"<th>{inline(c)}</th>" for c in head) + "</tr></thead>",
           "<tbody>"]
    out += ["<tr>" + "".join(f"<td>{inline(c)}</td>" for c in row) + "</tr>" for row in body]
    return out + ["</tbody>", "</table>"]


def convert(markdown):
    lines = markdown.splitlines()
    out = []
    title = "rtpentry"
    paragraph = []
    items = None  # (tag, [item texts]) of the list being read

    def flush():
        nonlocal paragraph, items
        if paragraph:
            out.append(f"<p>{inline(' '.join(paragraph))}</p>")
            paragraph = []
        if items:
            tag, texts = items
            out.append(f"<{tag}>" + "".join(f"<li>{inline(t)}</li>" for t in texts) + f"</{tag}>")
            items = None

    at = 0
    while at < len(lines):
        line = lines[at]
        if line.startswith("```"):
            flush()
            end = at + 1
            while end < len(lines) and not lines[end].startswith("```"):
                end += 1
            code = "\n".join(lines[at + 1:end])
            out.append(f"<pre><code>{html.escape(code, quote=False)}</code></pre>")
            at = end + 1
            continue
        heading = re.match(r"(#{1,6}) +(.*?) *#*$", line)
        if heading:
            flush()
            level, text = len(heading.group(1)), heading.group(2)
            if level == 1 and title == "rtpentry":
                title = re.sub(r"`", "", text)
            out.append(f'<h{level} id="{slug(text)}">{inline(text)}</h{level}>')
        elif line.startswith("|") and at + 1 < len(lines) and re.match(r"^\|[\s:|-]+\|$", lines[at + 1].strip()):
            flush()
            end = at
            while end < len(lines) and lines[end].startswith("|"):
                end += 1
            out += table(lines[at:end])
            at = end
            continue
        elif re.match(r"^([-*]|\d+\.) +", line):
            if paragraph:
                flush()
            tag = "ol" if line[0].isdigit() else "ul"
            if items is None or items[0] != tag:
                flush()
                items = (tag, [])
            items[1].append(re.sub(r"^([-*]|\d+\.) +", "", line))
        elif line.strip() == "":
            flush()
        elif items is not None and line.startswith(" "):
            items[1][-1] += " " + line.strip()
        else:
            if items is not None:
                flush()
            paragraph.append(line.strip())
        at += 1
    flush()
    return title, "\n".join(out)


def main():
    source, output = map(pathlib.Path, sys.argv[1:])
    title, body = convert(source.read_text(encoding="utf-8"))
    if "<h2" not in body:
        sys.exit(f"{source}: no section found; the page would link to nothing")
    output.write_text(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        f"<title>{html.escape(title)}: the users' guide</title>\n"
        "<style>\n"
        "  body { font-family: system-ui, sans-serif; margin: 1.5rem auto; max-width: 48rem; padding: 0 1rem;\n"
        "         line-height: 1.45; color: #1d1d1f; background: #fafafa; }\n"
        "  pre { background: #fff; border: 1px solid #ccc; padding: 0.5rem; overflow: auto; }\n"
        "  code { font-family: ui-monospace, monospace; font-size: 0.9em; overflow-wrap: anywhere; }\n"
        "  pre code { overflow-wrap: normal; }\n"
        "  table { border-collapse: collapse; } td, th { border-bottom: 1px solid #ddd; padding: 0.2rem 0.5rem; }\n"
        "</style>\n</head>\n<body>\n<main>\n"
        "<p><a href=\"index.html\">Back to the page</a></p>\n"
        f"{body}\n</main>\n</body>\n</html>\n",
        encoding="utf-8")


if __name__ == "__main__":
    main()
