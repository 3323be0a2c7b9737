#!/usr/bin/env python3
"""Stamps one version into the page's folder, so that a browser never puts
together files of two versions: each script that index.html loads is named
with the hash of its bytes (page.js?v=HASH), which a browser's cache cannot
answer with another version's bytes, and ends with a line that marks it
whole for index.html's check; service_worker.js is given the
address and hash of every file it keeps for use offline (index.html and
every other file of the folder, such as the users' guide, by its name;
the scripts by those addresses), and the version they make together. The
build stamps the folder once it holds every file; a link of the page or
of a page beside it to a file the folder lacks stops the stamp, since
offline that link would lead nowhere. A folder stamped before is stamped
again from what it holds now.

    stamp_page.py FOLDER
"""

import hashlib
import json
import pathlib
import re
import sys
import urllib.parse

WORKER = "service_worker.js"
DOCUMENT = "index.html"


def content_hash(data):
    # The same figure the worker computes of what it fetches: the first 16
    # hexadecimal digits of SHA-256.
    return hashlib.sha256(data).hexdigest()[:16]


# The last line of each script: its element marked whole, which index.html
# looks for (under Node, where the host and the drawing also run, there is
# no document).
WHOLE = "globalThis.document?.currentScript?.setAttribute('data-whole', '');\n"


def marked_whole(data):
    text = data.decode("utf-8")
    if not text.endswith("\n"):
        text += "\n"
    return (text if text.endswith(WHOLE) else text + WHOLE).encode("utf-8")


def replace_once(pattern, replacement, text, what):
    stamped, count = re.subn(pattern, lambda _: replacement, text, flags=re.MULTILINE)
    if count != 1:
        sys.exit(f"stamp_page.py: {what} found {count} times, not once")
    return stamped


def check_links(folder, files):
    """Every address of the folder's pages that names a file of the page's
    own (no scheme, no leading slash) names one of `files`."""
    for name in files:
        if not name.endswith(".html"):
            continue
        text = (folder / name).read_text(encoding="utf-8")
        for address in re.findall(r'(?:href|src)="([^"#?]*)', text):
            if address == "" or re.match(r"^[a-z][a-z0-9+.-]*:|^/", address):
                continue
            linked = pathlib.PurePosixPath(name).parent / urllib.parse.unquote(address)
            if linked.as_posix() not in files:
                sys.exit(f"stamp_page.py: {name} links to {address}, which the folder does not hold")


folder = pathlib.Path(sys.argv[1])
files = sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_file())
check_links(folder, files)
scripts = [name for name in files if name.endswith(".js") and "/" not in name and name != WORKER]
# Every other file (the users' guide, the examples it names): kept whole
# for use offline under its name, confirmed with the server like index.html.
other_files = [name for name in files if name not in scripts and name not in (DOCUMENT, WORKER)]
document = (folder / DOCUMENT).read_bytes().decode("utf-8")
kept = []
for name in scripts:
    (folder / name).write_bytes(marked_whole((folder / name).read_bytes()))
    digest = content_hash((folder / name).read_bytes())
    address = f"{name}?v={digest}"
    document = replace_once(rf'src="{re.escape(name)}(\?v=[0-9a-f]*)?"', f'src="{address}"', document,
                            f'src="{name}" in {DOCUMENT}')
    kept.append([address, digest])
(folder / DOCUMENT).write_bytes(document.encode("utf-8"))
kept[:0] = [[DOCUMENT, content_hash(document.encode("utf-8"))]] + [
    [name, content_hash((folder / name).read_bytes())] for name in other_files]
version = content_hash("".join(f"{address} {digest}\n" for address, digest in kept).encode("utf-8"))

worker = (folder / WORKER).read_bytes().decode("utf-8")
worker = replace_once(r"^const VERSION = .*;$", f"const VERSION = '{version}';", worker, "const VERSION")
worker = replace_once(r"^const KEPT = .*;$", f"const KEPT = {json.dumps(kept)};", worker, "const KEPT")
(folder / WORKER).write_bytes(worker.encode("utf-8"))
