#!/usr/bin/env python3
"""The users' guide as a page beside the program's: doc/user-guide.md in
HTML, so that a browser shows it from the page's folder or a server (a
Markdown file is offered as a download there). It knows the Markdown the
guide is written in: headings, paragraphs, fenced code, lists, tables,
code spans, emphasis and links. A heading's id is its text in lower case,
without punctuation, blanks as hyphens, as the guide's links on a forge
read it.

The guide names the examples where an install puts them
(/usr/share/doc/rtpentry/examples); the page carries them in the folder
examples beside the guide, and --examples gives the path that the
commands of the page's guide take them from instead (the page's .zip
unpacked where a browser saves it), with a link to each file there.

    user_guide_html.py user-guide.md OUTPUT.html [--examples PATH]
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


INSTALLED_EXAMPLES = "/usr/share/doc/rtpentry/examples"


def with_page_examples(markdown, path, names):
    """The guide as the page carries it: its examples named at `path`, and
    linked in the folder examples beside it."""
    markdown, count = re.subn(r"the\s+folder\s+of\s+this\s+install\s+\(in\s+the\s+sources:\s+`examples/`\)",
                              "the folder `examples` of the page's folder", markdown)
    if count != 1 or INSTALLED_EXAMPLES not in markdown:
        sys.exit("user_guide_html.py: the guide no longer names its examples' folder as this script expects")
    # The .zip holds gromos_charges.py in its top folder, beside the table
    # it reads, where an install puts both among the examples.
    top = path.rsplit("/", 1)[0]
    markdown = markdown.replace(f"{INSTALLED_EXAMPLES}/gromos_charges.py", f"{top}/gromos_charges.py")
    markdown = markdown.replace(INSTALLED_EXAMPLES, path)
    links = ", ".join(f"[{name}](examples/{name})" for name in names)
    note = (f"This guide comes with the page, and so do its examples, beside it: {links}. The commands below "
            f"take them from `{path}/`, where the page's .zip unpacks in Downloads; where the page's folder "
            "lies elsewhere, put its path there. Where a command runs `rtpentry` and no install has it, "
            "convert the topology in the page instead and save the entry it offers as `result.rtp` in that "
            "command's folder.")
    heading_end = markdown.index("\n") + 1
    return markdown[:heading_end] + "\n" + note + "\n" + markdown[heading_end:]


def main():
    arguments = sys.argv[1:]
    examples = None
    if len(arguments) == 4 and arguments[2] == "--examples":
        examples = arguments.pop(3)
        arguments.pop(2)
    source, output = map(pathlib.Path, arguments)
    markdown = source.read_text(encoding="utf-8")
    if examples is not None:
        folder = output.parent / "examples"
        names = sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []
        if not names:
            sys.exit(f"user_guide_html.py: no examples in {folder}")
        markdown = with_page_examples(markdown, examples, names)
    title, body = convert(markdown)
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
