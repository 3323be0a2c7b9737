#!/usr/bin/env python3
"""The files of the system's folder that the page puts into its zip as they
are in examples/ (the build script and its settings), as one script of the
page: SYSTEM_FILES, a tar-like run of "name NUL text NUL" for each file,
gzipped, in base64, as the program travels (embed_program.py).

    system_files.py EXAMPLES_FOLDER OUTPUT
"""
import base64
import gzip
import pathlib
import sys

NAMES = ("build-system.sh", "em-water.mdp", "nvt.mdp", "npt.mdp")
examples = pathlib.Path(sys.argv[1])
joined = b"".join(name.encode() + b"\0" + (examples / name).read_bytes() + b"\0" for name in NAMES)
packed = base64.b64encode(gzip.compress(joined, compresslevel=9, mtime=0)).decode()
pathlib.Path(sys.argv[2]).write_text(
    "'use strict';\n// The system folder's files from examples/, gzipped, in base64 (web/system_files.py).\n"
    f"const SYSTEM_FILES = '{packed}';\n", encoding="ascii")
