#!/usr/bin/env python3
"""Writes the functions of PROGRAM.wasm that asyncify must instrument so
that a read may suspend the program: those that call fd_read, the import
that may wait (a console read waiting for the user, a file read giving the
page its turn), or call one of them, and so on up to _start. The program is
made suspendable with this list alone (asyncify-onlylist): the rest of the
program runs uninstrumented, at full speed.

binaryen's own analysis finds them: its asyncify pass, told that only
fd_read may suspend and that no indirect call leads to it, says which
functions it would instrument and why. No read of this program sits under
an indirect call (a function pointer or a virtual call); the browser tests
suspend the program at every kind of read (each prompt, Stop, the file
reads of a long conversion) and would fail if one did.

    asyncify_onlylist.py WASM_OPT PROGRAM.wasm LIST

LIST gets the names, comma separated, as asyncify-onlylist@@LIST reads
them. PROGRAM.wasm must carry its function names (linked without
stripping them).
"""

import re
import subprocess
import sys
import tempfile

wasm_opt, program, listed = sys.argv[1:]
with tempfile.TemporaryDirectory() as scratch:
    done = subprocess.run([wasm_opt, "--asyncify",
                           "--pass-arg=asyncify-imports@wasi_snapshot_preview1.fd_read",
                           "--pass-arg=asyncify-ignore-indirect", "--pass-arg=asyncify-verbose",
                           program, "-o", f"{scratch}/analysed.wasm"],
                          capture_output=True, text=True, check=True)
# "[asyncify] NAME can change the state due to CALLEE", NAME escaped as
# binaryen prints names (\28 for "(").
found = re.findall(r"^\[asyncify\] (.*) can change the state due to ", done.stdout + done.stderr,
                   re.MULTILINE)
names = sorted({re.sub(r"\\([0-9a-f]{2})", lambda m: chr(int(m.group(1), 16)), name) for name in found})
# A program without its names has only numbers for them.
if not any("::" in name for name in names):
    sys.exit(f"asyncify_onlylist.py: no function of {program} with a name on a path to fd_read: "
             "is it linked with its names?")
with open(listed, "w", encoding="utf-8") as out:
    out.write(",".join(names))
print(f"asyncify_onlylist.py: {len(names)} functions on a path to fd_read")
