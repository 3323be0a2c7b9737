#!/usr/bin/env python3
"""A cross build of rtpentry, run by its emulator beside the native Linux build.

Every topology and dialogue is run by both programs, each in a scratch
directory of its own with standard input from a file. The two runs must give
the same exit status (the low eight bits, all that a Linux parent sees), the
same standard output and the same result.rtp, byte for byte, and the same
diagnostic lines once the scratch directory is put in place of the path
(Z:\\tmp\\... under Wine). The system's own error texts differ between Wine
and Linux and are compared only between two Linux builds.

    compare_builds.py windows NATIVE CROSS CONSOLE_EVENT -- EMULATOR...
    compare_builds.py linux NATIVE CROSS -- EMULATOR...
    compare_builds.py wasi NATIVE CROSS -- EMULATOR...

windows: CROSS is rtpentry.exe, run under Wine. Console events, which only
the Windows build has, are raised through the CONSOLE_EVENT helper, and the
full 32-bit exit status is read through it.
linux: CROSS is a Linux build for another processor (aarch64 under
qemu-aarch64). Both builds also get SIGINT, SIGQUIT and SIGHUP at the two
console prompts and must end alike.
wasi: CROSS is the page's rtpentry-program.js, run by the page's own WASI host
under Node (tests/support/host_run.mjs).
A WebAssembly program has no stack walk, so its diagnostics end without a
traceback, and no signals: its console events come from the page.

Exit status 0 when every check passed, 1 when one failed, 77 when there is
no native build to compare with (CTest reports a skip).
"""

import os
import pathlib
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
# The build's RTPENTRY_SHARED_DIR, which CTest passes on; ../shared without it.
REAL_TOPOLOGIES = (pathlib.Path(os.environ.get("RTPENTRY_SHARED_DIR", ROOT.parent / "shared"))
                   / "testdata" / "prodrg")
TIMEOUT = 120

TRACEBACK_HEADER = b"Image              PC        Routine            Line        Source             \r\n"


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def expect(self, what, condition, detail=""):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL: {what}" + (f"\n      {detail}" if detail else ""))


class Run:
    """One program run in a scratch directory."""

    def __init__(self, directory, status, output, error):
        self.directory = directory
        self.status = status
        self.output = output
        self.error = error

    def result(self):
        path = self.directory / "result.rtp"
        return path.read_bytes() if path.is_file() else None

    def error_lines(self):
        """Lines cut after each LF; a diagnostic line ends in CR CR LF."""
        return [line + b"\n" for line in self.error.split(b"\n")[:-1]]

    def error_before_traceback(self):
        """Standard error up to the traceback, "%" for the scratch directory."""
        lines = self.error_lines()
        if TRACEBACK_HEADER in lines:
            lines = lines[:lines.index(TRACEBACK_HEADER)]
        return b"".join(lines).replace(str(self.directory).encode(), b"%")

    def traceback_frames(self):
        """The frame lines after the traceback header, or None without one."""
        lines = self.error_lines()
        if TRACEBACK_HEADER not in lines:
            return None
        return lines[lines.index(TRACEBACK_HEADER) + 1:]


def windows_path(directory):
    """The name Wine gives a Linux directory: drive Z: is the Linux root."""
    return "Z:" + str(directory).replace("/", "\\")


def run(command, directory, dialogue):
    (directory / "dialogue").write_bytes(dialogue)
    with open(directory / "dialogue", "rb") as standard_input:
        # Standard output is a pipe: Wine cannot cut a redirected disk file
        # (SetEndOfFile on an inherited Unix descriptor fails), which the
        # program does after its first record to a disk file.
        done = subprocess.run(command, cwd=directory, stdin=standard_input, capture_output=True,
                              timeout=TIMEOUT)
    return Run(directory, done.returncode & 0xFF, done.stdout, done.stderr)


def run_until_signalled(command, directory, dialogue, prompt, signal_number):
    """The program with `dialogue` in a pipe that stays open, sent
    `signal_number` once standard output ends with the line `prompt`."""
    process = subprocess.Popen(command, cwd=directory, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stdin.write(dialogue)
    process.stdin.flush()
    output = b""
    deadline = time.monotonic() + TIMEOUT
    while not output.endswith(prompt + b"\r\n") and time.monotonic() < deadline:
        if select.select([process.stdout], [], [], 1)[0]:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            output += chunk
    process.send_signal(signal_number)
    # Standard input stays open until the program has ended: end of file
    # would race with the signal.
    status = process.wait(timeout=TIMEOUT)
    output += process.stdout.read()
    error = process.stderr.read()
    for stream in (process.stdin, process.stdout, process.stderr):
        stream.close()
    return Run(directory, status & 0xFF, output, error)


class Sides:
    """The native build and the cross build with its emulator."""

    def __init__(self, kind, native, cross, emulator, scratch, console_event=None):
        self.windows = kind == "windows"
        self.wasi = kind == "wasi"
        self.console_event = console_event
        self.names = {"windows": ("Linux", "Wine"), "wasi": ("native", "WASI")}.get(
            kind, ("native", "emulated"))
        self.native = [native]
        self.cross = emulator + [cross]
        self.emulator = emulator
        self.cross_program = cross
        self.scratch = scratch
        self.count = 0

    def directory(self, files):
        self.count += 1
        directory = self.scratch / f"run{self.count}"
        directory.mkdir()
        for name, content in files.items():
            if content is None:
                (directory / name).mkdir()
            elif isinstance(content, pathlib.Path):
                shutil.copyfile(content, directory / name)
            else:
                (directory / name).write_bytes(content)
        return directory

    def both(self, dialogue, files):
        return (run(self.native, self.directory(files), dialogue),
                run(self.cross, self.directory(files), dialogue))

    def in_place(self, line, directory, cross):
        """A diagnostic line with "%" for the scratch directory and "/"
        between its names, as the platform writes it."""
        if cross and self.windows:
            text = line.replace("%/", "%\\").replace("%", windows_path(directory))
        else:
            text = line.replace("%", str(directory))
        return text.encode()

    def same(self, checks, what, native, cross):
        checks.expect(what, native == cross,
                      f"{self.names[0]:8} {native!r}\n      {self.names[1]:8} {cross!r}")


def compare_conversion(checks, sides, name, topology):
    native, cross = sides.both(f"{topology.name}\n\n".encode(), {topology.name: topology})
    sides.same(checks, f"{name}: exit status", native.status, cross.status)
    checks.expect(f"{name}: exit status 0", native.status == 0, str(native.status))
    sides.same(checks, f"{name}: standard output", native.output, cross.output)
    sides.same(checks, f"{name}: result.rtp", native.result(), cross.result())
    checks.expect(f"{name}: a result", native.result())
    sides.same(checks, f"{name}: standard error", native.error, cross.error)


def compare_failure(checks, sides, name, dialogue, files, status, line, line_number=0):
    """A run that ends with a diagnostic: `line` is its line number
    `line_number` on standard error, "%" standing for the scratch directory."""
    native, cross = sides.both(dialogue, files)
    checks.expect(f"{name}: exit status {status}", native.status == status == cross.status,
                  f"{sides.names[0]} {native.status}, {sides.names[1]} {cross.status}")
    sides.same(checks, f"{name}: standard output", native.output, cross.output)
    sides.same(checks, f"{name}: result.rtp", native.result(), cross.result())
    for side, is_cross in ((native, False), (cross, True)):
        lines = side.error_lines()
        expected = sides.in_place(line, side.directory, is_cross)
        got = lines[line_number] if len(lines) > line_number else b""
        checks.expect(f"{name}: diagnostic line, {sides.names[is_cross]}",
                      got == expected, f"expected {expected!r}\n      got      {got!r}")
    if not sides.windows:
        # The same system, so the same texts: all of it up to the traceback,
        # whose program counters are the processor's own.
        sides.same(checks, f"{name}: standard error before the traceback",
                   native.error_before_traceback(), cross.error_before_traceback())
    return native, cross


def compare_common(checks, sides):
    """The conversions and failures that every build must run alike."""
    # Conversions: the real topologies, the example and the fixtures.
    topologies = sorted(REAL_TOPOLOGIES.glob("*/DRGGMX.ITP"))
    if not topologies:
        print(f"no real topologies in {REAL_TOPOLOGIES}: those comparisons skipped")
    topologies += [ROOT / "examples" / "ethanol.itp"]
    topologies += sorted((ROOT / "tests" / "conversion" / "fixtures").glob("*.itp"))
    for topology in topologies:
        compare_conversion(checks, sides, str(topology.relative_to(topology.parents[1])),
                           topology)

    # Failures: the diagnostic line, standard output and what result.rtp holds.
    native, cross = compare_failure(
        checks, sides, "end of input at the prompt", b"", {}, 24,
        "rtpentry: severe (24): end-of-file during read, unit -4, file CONIN$\r\r\n")
    module = (b"rtpentry.exe" if sides.windows else b"rtpentry").ljust(19)
    for side, name in zip((native, cross) if not sides.wasi else (native,), sides.names):
        frames = side.traceback_frames()
        checks.expect(f"traceback, {name}", frames, side.error.decode(errors="replace"))
        checks.expect(f"traceback, {name}: 1 to 20 frames", frames and len(frames) <= 20)
    if sides.wasi:
        checks.expect(f"no traceback, {sides.names[1]}", cross.traceback_frames() is None,
                      cross.error.decode(errors="replace"))
    else:
        checks.expect(f"traceback, {sides.names[1]}: the program's own frames",
                      any(f.startswith(module) for f in cross.traceback_frames() or []))

    compare_failure(
        checks, sides, "a missing file, then a directory", b"missing.itp\ndir\n",
        {"dir": None}, 9,
        "rtpentry: severe (9): permission to access file denied, unit 10, file %/dir\r\r\n")
    compare_failure(
        checks, sides, "a letter in a charge", b"bad.itp\n\n", {"bad.itp": lettered()}, 64,
        "rtpentry: severe (64): input conversion error, unit 10, file %/bad.itp\r\r\n")
    # The result file is held without write sharing: the system's text
    # for the sharing violation comes first (its words are the system's).
    native, cross = compare_failure(
        checks, sides, "the result file as input", b"result.rtp\n",
        {"result.rtp": b"old\r\n"}, 30,
        "rtpentry: severe (30): open failure, unit 10, file %/result.rtp\r\r\n", 1)
    for side, name in zip((native, cross), sides.names):
        first = side.error_lines()[0] if side.error else b""
        checks.expect(f"the result file as input: a system text line, {name}",
                      first.startswith(b"rtpentry: ") and first.endswith(b"\r\r\n")
                      and b"severe" not in first, repr(first))
    compare_failure(checks, sides, "the null device", b"nul\n", {}, 24,
                    "rtpentry: severe (24): end-of-file during read, unit 10, file nul\r\r\n")


def compare_generated(checks, sides):
    """Topologies made from the example, WASI only: enlarged to many blocks
    of records, and cut short after each of its lines. Whatever a run ends
    with, both builds must end alike, traceback aside."""
    cases = [(f"the example enlarged {times} times", enlarged(ethanol(), times))
             for times in (2, 300, 20000)]
    lines = ethanol().split(b"\n")
    cases += [(f"the example cut after line {count}", b"\n".join(lines[:count]))
              for count in range(0, len(lines), 3)]
    for name, topology in cases:
        native, cross = sides.both(b"mol.itp\n\n", {"mol.itp": topology})
        sides.same(checks, f"{name}: exit status", native.status, cross.status)
        sides.same(checks, f"{name}: standard output", native.output, cross.output)
        sides.same(checks, f"{name}: result.rtp", native.result(), cross.result())
        sides.same(checks, f"{name}: standard error before the traceback",
                   native.error_before_traceback(), cross.error_before_traceback())


def ethanol():
    return (ROOT / "examples" / "ethanol.itp").read_bytes()


def lettered():
    """The example with a letter in a charge."""
    text = ethanol().replace(b"    0.266  ", b"    0.2x6  ", 1)
    assert text != ethanol()
    return text


# Each console event: its name in diagnostic 200, the exit status, the
# Linux signal that stands for it, and the console_event helper's word for
# it (Wine cannot close a console window).
INTERRUPTS = (("control-C", 0, signal.SIGINT, "ctrl-c"),
              ("control-BREAK", 1, signal.SIGQUIT, "ctrl-break"),
              ("window-CLOSE", 2, signal.SIGHUP, None))


def interrupt_line(event_name):
    return f"rtpentry: error (200): program aborting due to {event_name} event\r\r\n".encode()


def waits(complete):
    """The two console reads an interrupt meets: the prompt and dialogue that
    lead there, and what result.rtp then holds."""
    return ((b" Input filename", b"", None),
            (b" Press any key to exit", b"ethanol.itp\n", complete))


def event(sides, name, prompt, dialogue, files, delay_ms=None):
    """The Windows program started by the console_event helper, which raises
    the event `delay_ms` after the prompt (its own default when None)."""
    command = sides.emulator + [sides.console_event, name, prompt, sides.cross_program]
    if delay_ms is not None:
        command.append(str(delay_ms))
    return run(command, sides.directory(files), dialogue)


def enlarged(topology, times):
    """The topology with the data records of each section repeated `times`
    times: a long conversion with the same layout."""
    out = []
    section = None
    for line in topology.split(b"\n"):
        if line.startswith(b"[ "):
            section = None if line.startswith(b"[ moleculetype") else []
            out.append(line)
        elif section is not None and line.strip() == b"":
            out.extend(section * times)
            out.append(line)
            section = None
        elif section is not None and not line.startswith(b";"):
            section.append(line)
        else:
            out.append(line)
    return b"\n".join(out)


def compare_interrupted_conversions(checks, sides):
    """Ctrl+C at moments spread over a long conversion, Windows only: each
    run must end with the interrupt's line alone and status 0, and leave
    result.rtp absent or holding whole records of the complete result."""
    big = {"big.itp": enlarged(ethanol(), 20000)}
    complete = sides.both(b"big.itp\n\n", big)[0].result()
    checks.expect("a long conversion on Linux", complete)
    counts = {"absent": 0, "partial": 0, "complete": 0}
    for delay in (50, 150, 250, 400, 600, 900):
        name = f"Ctrl+C {delay} ms into a long conversion"
        ended = event(sides, "ctrl-c", " Input filename", b"big.itp\n", big, delay)
        checks.expect(f"{name}: exit status 0",
                      ended.output.endswith(b"exit status 00000000\r\n"), ended.output[-40:])
        checks.expect(f"{name}: diagnostic 200 alone", ended.error == interrupt_line("control-C"),
                      repr(ended.error))
        written = ended.result()
        if written is None:
            counts["absent"] += 1
            continue
        checks.expect(f"{name}: whole records of the complete result",
                      complete is not None and complete.startswith(written)
                      and (written == b"" or written.endswith(b"\r\n")),
                      f"{len(written)} bytes, ending {written[-20:]!r}")
        counts["complete" if written == complete else "partial"] += 1
    print("interrupted conversions under Wine: result " +
          ", ".join(f"{what} {count}" for what, count in counts.items()))

    # A program started with Ctrl+C disabled keeps it so: the conversion
    # and the rest of the run go on as if no Ctrl+C had come.
    for delay in (150, 400):
        name = f"Ctrl+C disabled, Ctrl+C {delay} ms into a long conversion"
        ended = event(sides, "ctrl-c-disabled", " Input filename", b"big.itp\n\n", big, delay)
        checks.expect(f"{name}: exit status 0",
                      ended.output.endswith(b"exit status 00000000\r\n"), ended.output[-40:])
        checks.expect(f"{name}: no diagnostic", ended.error == b"", repr(ended.error))
        checks.expect(f"{name}: the complete result", ended.result() == complete,
                      f"{len(ended.result() or b'')} of {len(complete or b'')} bytes")


def compare_held_topology(checks, sides):
    """A topology that another opener holds for reading with read sharing
    alone, as a second run of the program holds it: the run reads it all
    the same. Windows only; the helper is beside console_event."""
    holder = pathlib.Path(sides.console_event).with_name("hold_file.exe")
    files = {"ethanol.itp": ethanol()}
    native = run(sides.native, sides.directory(files), b"ethanol.itp\n\n")
    directory = sides.directory(files)
    process = subprocess.Popen(sides.emulator + [str(holder), "ethanol.itp"], cwd=directory,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        answer = process.stdout.readline()
        checks.expect("a held topology: the helper holds it", answer.strip() == b"held",
                      repr(answer))
        cross = run(sides.cross, directory, b"ethanol.itp\n\n")
    finally:
        process.stdin.close()
        process.wait(timeout=TIMEOUT)
        process.stdout.close()
    checks.expect("a held topology: exit status 0", native.status == 0 == cross.status,
                  f"{sides.names[0]} {native.status}, {sides.names[1]} {cross.status}: "
                  f"{cross.error[:200]!r}")
    sides.same(checks, "a held topology: result.rtp", native.result(), cross.result())


def compare_files_named_as_devices(checks, sides):
    """Where files may have device names (Linux, the browser), a file of
    such a name is that file."""
    for name in ("con.itp", "NUL.itp", "nul"):
        native, cross = sides.both(f"{name}\n\n".encode(), {name: ethanol()})
        checks.expect(f"a file named {name}: exit status 0", native.status == 0 == cross.status,
                      f"{sides.names[0]} {native.status}, {sides.names[1]} {cross.status}")
        sides.same(checks, f"a file named {name}: result.rtp", native.result(), cross.result())


def compare_console_events(checks, sides):
    """Console events and the full exit status, Windows only."""
    files = {"ethanol.itp": ethanol()}
    complete = sides.both(b"ethanol.itp\n\n", files)[0].result()
    for event_name, status, _, helper_word in INTERRUPTS:
        for prompt, dialogue, result in waits(complete) if helper_word else ():
            name = f"{helper_word} at {prompt.decode().strip()!r}"
            ended = event(sides, helper_word, prompt.decode(), dialogue, files)
            if ended.status == 3:
                print(f"not shown: {name} (the system refuses to raise it; Wine raises only "
                      "Ctrl+C)")
                continue
            checks.expect(f"{name}: exit status {status}",
                          ended.output.endswith(f"exit status {status:08X}\r\n".encode()),
                          ended.output[-40:])
            checks.expect(f"{name}: diagnostic 200", ended.error == interrupt_line(event_name),
                          repr(ended.error))
            checks.expect(f"{name}: result.rtp as left", ended.result() == result)

    for name, dialogue, files, status in (
            ("end of input", b"", {}, "C0000018"),
            ("a letter in a charge", b"bad.itp\n", {"bad.itp": lettered()}, "C0000040"),
            ("a normal run", b"ethanol.itp\n\n", files, "00000000")):
        ended = event(sides, "none", " Input filename", dialogue, files)
        checks.expect(f"{name}: full exit status {status}",
                      ended.output.endswith(f"exit status {status}\r\n".encode()),
                      ended.output[-40:])


def compare_signals(checks, sides):
    """The console events as Linux signals, at both console reads."""
    files = {"ethanol.itp": ethanol()}
    complete = sides.both(b"ethanol.itp\n\n", files)[0].result()
    for event_name, status, signal_number, _ in INTERRUPTS:
        for prompt, dialogue, result in waits(complete):
            name = f"{signal_number.name} at {prompt.decode().strip()!r}"
            native, cross = (run_until_signalled(command, sides.directory(files), dialogue,
                                                 prompt, signal_number)
                             for command in (sides.native, sides.cross))
            checks.expect(f"{name}: exit status {status}", native.status == status == cross.status,
                          f"{sides.names[0]} {native.status}, {sides.names[1]} {cross.status}")
            sides.same(checks, f"{name}: standard output", native.output, cross.output)
            checks.expect(f"{name}: the prompt shown", native.output.endswith(prompt + b"\r\n"),
                          native.output[-40:])
            sides.same(checks, f"{name}: standard error", native.error, cross.error)
            checks.expect(f"{name}: diagnostic 200", native.error == interrupt_line(event_name),
                          repr(native.error))
            sides.same(checks, f"{name}: result.rtp", native.result(), cross.result())
            checks.expect(f"{name}: result.rtp as left", native.result() == result)


def main(argv):
    arguments, emulator = (argv[1:argv.index("--")], argv[argv.index("--") + 1:]) \
        if "--" in argv else (argv[1:], [])
    expected = {"windows": 4, "linux": 3, "wasi": 3}
    if not arguments or expected.get(arguments[0]) != len(arguments) or not emulator:
        print(__doc__)
        return 2
    # Absolute: each run starts in its own scratch directory.
    kind, native, cross, *helpers = [arguments[0]] + [os.path.abspath(a) for a in arguments[1:]]
    emulator = [os.path.abspath(word) if "/" in word else word for word in emulator]
    if not os.access(native, os.X_OK):
        print(f"no native Linux build at {native}: nothing to compare with, skipped")
        return 77

    # The programs keep a console signal that they were started with
    # ignored: a run of this script started so (nohup, a background job)
    # would hand that on to them.
    for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP):
        if signal.getsignal(number) == signal.SIG_IGN:
            signal.signal(number, signal.SIG_DFL)

    checks = Checks()
    with tempfile.TemporaryDirectory(prefix=f"rtpentry-{kind}-") as scratch_name:
        sides = Sides(kind, native, cross, emulator, pathlib.Path(scratch_name), *helpers)
        compare_common(checks, sides)
        if sides.windows:
            compare_held_topology(checks, sides)
            compare_console_events(checks, sides)
            compare_interrupted_conversions(checks, sides)
        elif sides.wasi:
            compare_files_named_as_devices(checks, sides)
            compare_generated(checks, sides)
        else:
            compare_files_named_as_devices(checks, sides)
            compare_signals(checks, sides)

    print(f"compare_builds: {checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
