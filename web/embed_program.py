#!/usr/bin/env python3
"""Writes the program as the page carries it: a script that sets
globalThis.rtpentryProgram to the .wasm, gzipped, in base64. A page opened
from its folder (file://) may run a script but not fetch a .wasm.

    embed_program.py PROGRAM.wasm OUTPUT.js
"""

import base64
import gzip
import pathlib
import sys

program, output = map(pathlib.Path, sys.argv[1:])
# mtime 0: the same program gives the same bytes.
packed = gzip.compress(program.read_bytes(), compresslevel=9, mtime=0)
output.write_text("'use strict';\n// rtpentry.wasm, gzipped, in base64 (web/embed_program.py).\n"
                  f"globalThis.rtpentryProgram = '{base64.b64encode(packed).decode()}';\n")
