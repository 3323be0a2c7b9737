#!/usr/bin/env python3
"""Stamps one version into the page's folder, so that a browser never puts
together files of two versions: each script that index.html loads is named
with the hash of its bytes (page.js?v=HASH), which a browser's cache cannot
answer with another version's bytes, and service_worker.js is given the
address and hash of every file it keeps for use offline (index.html, the
users' guide beside it and those scripts), and the version they make
together. A folder stamped
before is stamped again from what it holds now.

    stamp_page.py FOLDER
"""

import hashlib
import json
import pathlib
import re
import sys

WORKER = "service_worker.js"
DOCUMENT = "index.html"


def content_hash(data):
    # The same figure the worker computes of what it fetches: the first 16
    # hexadecimal digits of SHA-256.
    return hashlib.sha256(data).hexdigest()[:16]


def replace_once(pattern, replacement, text, what):
    stamped, count = re.subn(pattern, lambda _: replacement, text, flags=re.MULTILINE)
    if count != 1:
        sys.exit(f"stamp_page.py: {what} found {count} times, not once")
    return stamped


folder = pathlib.Path(sys.argv[1])
files = sorted(p.name for p in folder.iterdir() if p.is_file())
scripts = [name for name in files if name.endswith(".js") and name != WORKER]
# Pages that index.html links to (the users' guide): kept whole for use
# offline, confirmed with the server like index.html.
linked_documents = [name for name in files if name.endswith(".html") and name != DOCUMENT]
document = (folder / DOCUMENT).read_bytes().decode("utf-8")
kept = []
for name in scripts:
    digest = content_hash((folder / name).read_bytes())
    address = f"{name}?v={digest}"
    document = replace_once(rf'src="{re.escape(name)}(\?v=[0-9a-f]*)?"', f'src="{address}"', document,
                            f'src="{name}" in {DOCUMENT}')
    kept.append([address, digest])
(folder / DOCUMENT).write_bytes(document.encode("utf-8"))
kept[:0] = [[DOCUMENT, content_hash(document.encode("utf-8"))]] + [
    [name, content_hash((folder / name).read_bytes())] for name in linked_documents]
version = content_hash("".join(f"{address} {digest}\n" for address, digest in kept).encode("utf-8"))

worker = (folder / WORKER).read_bytes().decode("utf-8")
worker = replace_once(r"^const VERSION = .*;$", f"const VERSION = '{version}';", worker, "const VERSION")
worker = replace_once(r"^const KEPT = .*;$", f"const KEPT = {json.dumps(kept)};", worker, "const KEPT")
(folder / WORKER).write_bytes(worker.encode("utf-8"))
