#!/usr/bin/env python3
"""The Windows build run under Wine beside the Linux build.

Every topology and dialogue is run by both programs, each in a scratch
directory of its own with standard input from a file. The two runs must give
the same exit status (the low eight bits, all that a Linux parent sees), the
same standard output and the same result.rtp, byte for byte, and the same
diagnostic lines once the scratch directory is put in place of the path
(Z:\\tmp\\... under Wine). The system's own error texts differ between Wine
and Linux and are not compared. Console events, which only the Windows build
has, are raised through the console_event helper.

    compare_under_wine.py LINUX_RTPENTRY WINDOWS_RTPENTRY CONSOLE_EVENT EMULATOR...

Exit status 0 when every check passed, 1 when one failed, 77 when there is
no Linux build to compare with (CTest reports a skip).
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
REAL_TOPOLOGIES = ROOT.parent / "shared" / "testdata" / "prodrg"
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

    def same(self, what, linux, windows):
        self.expect(what, linux == windows, f"Linux {linux!r}\n      Wine  {windows!r}")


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


def windows_path(directory):
    """The name Wine gives a Linux directory: drive Z: is the Linux root."""
    return "Z:" + str(directory).replace("/", "\\")


def in_place(line, directory, windows):
    """A diagnostic line with "%" for the scratch directory and "/" between
    its names, as the platform writes it."""
    if windows:
        text = line.replace("%/", "%\\").replace("%", windows_path(directory))
    else:
        text = line.replace("%", str(directory))
    return text.encode()


def run(command, directory, dialogue):
    (directory / "dialogue").write_bytes(dialogue)
    with open(directory / "dialogue", "rb") as standard_input:
        # Standard output is a pipe: Wine cannot cut a redirected disk file
        # (SetEndOfFile on an inherited Unix descriptor fails), which the
        # program does after its first record to a disk file.
        done = subprocess.run(command, cwd=directory, stdin=standard_input, capture_output=True,
                              timeout=TIMEOUT)
    return Run(directory, done.returncode & 0xFF, done.stdout, done.stderr)


class Sides:
    def __init__(self, linux, windows, events, emulator, scratch):
        self.linux = [linux]
        self.windows = emulator + [windows]
        self.emulator = emulator
        self.events = events
        self.windows_program = windows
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
        return (run(self.linux, self.directory(files), dialogue),
                run(self.windows, self.directory(files), dialogue))

    def event(self, event, prompt, dialogue, files, delay_ms=None):
        """The Windows program started by the console_event helper, which
        raises the event `delay_ms` after the prompt (its own default when
        None)."""
        command = self.emulator + [self.events, event, prompt, self.windows_program]
        if delay_ms is not None:
            command.append(str(delay_ms))
        return run(command, self.directory(files), dialogue)


def compare_conversion(checks, sides, name, topology):
    linux, windows = sides.both(f"{topology.name}\n\n".encode(), {topology.name: topology})
    checks.same(f"{name}: exit status", linux.status, windows.status)
    checks.expect(f"{name}: exit status 0", linux.status == 0, str(linux.status))
    checks.same(f"{name}: standard output", linux.output, windows.output)
    checks.same(f"{name}: result.rtp", linux.result(), windows.result())
    checks.expect(f"{name}: a result", linux.result())
    checks.same(f"{name}: standard error", linux.error, windows.error)


def compare_failure(checks, sides, name, dialogue, files, status, line, line_number=0):
    """A run that ends with a diagnostic: `line` is its line number
    `line_number` on standard error, "%" standing for the scratch directory."""
    linux, windows = sides.both(dialogue, files)
    checks.expect(f"{name}: exit status {status}", linux.status == status == windows.status,
                  f"Linux {linux.status}, Wine {windows.status}")
    checks.same(f"{name}: standard output", linux.output, windows.output)
    checks.same(f"{name}: result.rtp", linux.result(), windows.result())
    for side, windows_side in ((linux, False), (windows, True)):
        lines = side.error_lines()
        expected = in_place(line, side.directory, windows_side)
        got = lines[line_number] if len(lines) > line_number else b""
        checks.expect(f"{name}: diagnostic line on {'Wine' if windows_side else 'Linux'}",
                      got == expected, f"expected {expected!r}\n      got      {got!r}")
    return linux, windows


def enlarged(topology, times):
    """The topology with the data records of each section repeated `times`
    times: a long conversion with the same layout."""
    lines = topology.split(b"\n")
    out = []
    section = None
    for line in lines:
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


def compare_interrupted_conversions(checks, sides, ethanol):
    """Ctrl+C at moments spread over a long conversion: each run must end
    with the interrupt's line alone and status 0, and leave result.rtp
    absent or holding whole records of the complete result."""
    big = enlarged(ethanol, 20000)
    complete = sides.both(b"big.itp\n\n", {"big.itp": big})[0].result()
    checks.expect("a long conversion on Linux", complete)
    counts = {"absent": 0, "partial": 0, "complete": 0}
    for delay in (50, 150, 250, 400, 600, 900):
        name = f"Ctrl+C {delay} ms into a long conversion"
        interrupted = sides.event("ctrl-c", " Input filename", b"big.itp\n", {"big.itp": big},
                                  delay)
        checks.expect(f"{name}: exit status 0",
                      interrupted.output.endswith(b"exit status 00000000\r\n"),
                      interrupted.output[-40:])
        checks.same(f"{name}: standard error",
                    b"rtpentry: error (200): program aborting due to control-C event\r\r\n",
                    interrupted.error)
        written = interrupted.result()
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


def traceback_frames(run_result):
    """The frame lines after the traceback header, or None without one."""
    lines = run_result.error_lines()
    if TRACEBACK_HEADER not in lines:
        return None
    return lines[lines.index(TRACEBACK_HEADER) + 1:]


def main(argv):
    if len(argv) < 5:
        print(__doc__)
        return 2
    # Absolute: each run starts in its own scratch directory.
    linux, windows, events = (os.path.abspath(path) for path in argv[1:4])
    emulator = [os.path.abspath(word) if "/" in word else word for word in argv[4:]]
    if not os.access(linux, os.X_OK):
        print(f"no Linux build at {linux}: nothing to compare with, skipped")
        return 77

    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="rtpentry-wine-") as scratch_name:
        sides = Sides(linux, windows, events, emulator, pathlib.Path(scratch_name))

        # Conversions: the real topologies, the example and the fixtures.
        topologies = sorted(REAL_TOPOLOGIES.glob("*/DRGGMX.ITP"))
        if not topologies:
            print(f"no real topologies in {REAL_TOPOLOGIES}: those comparisons skipped")
        topologies += [ROOT / "examples" / "ethanol.itp"]
        topologies += sorted((ROOT / "tests" / "conversion" / "fixtures").glob("*.itp"))
        for topology in topologies:
            compare_conversion(checks, sides, str(topology.relative_to(topology.parents[1])),
                               topology)

        ethanol = (ROOT / "examples" / "ethanol.itp").read_bytes()
        lettered = ethanol.replace(b"    0.266  ", b"    0.2x6  ", 1)
        assert lettered != ethanol

        # Failures: the diagnostic line, standard output and what result.rtp holds.
        linux, windows = compare_failure(
            checks, sides, "end of input at the prompt", b"", {}, 24,
            "rtpentry: severe (24): end-of-file during read, unit -4, file CONIN$\r\r\n")
        for side, name in ((linux, "Linux"), (windows, "Wine")):
            frames = traceback_frames(side)
            checks.expect(f"traceback on {name}", frames, side.error.decode(errors="replace"))
            checks.expect(f"traceback on {name}: 1 to 20 frames", frames and len(frames) <= 20)
        frames = traceback_frames(windows) or []
        checks.expect("traceback on Wine: the program's own frames",
                      any(f.startswith(b"rtpentry.exe       ") for f in frames))

        compare_failure(
            checks, sides, "a missing file, then a directory", b"missing.itp\ndir\n",
            {"dir": None}, 9,
            "rtpentry: severe (9): permission to access file denied, unit 10, file %/dir\r\r\n")
        compare_failure(
            checks, sides, "a letter in a charge", b"bad.itp\n\n", {"bad.itp": lettered}, 64,
            "rtpentry: severe (64): input conversion error, unit 10, file %/bad.itp\r\r\n")
        # The result file is held without write sharing: the system's text
        # for the sharing violation comes first (its words are the system's).
        linux, windows = compare_failure(
            checks, sides, "the result file as input", b"result.rtp\n",
            {"result.rtp": b"old\r\n"}, 30,
            "rtpentry: severe (30): open failure, unit 10, file %/result.rtp\r\r\n", 1)
        for side, name in ((linux, "Linux"), (windows, "Wine")):
            first = side.error_lines()[0] if side.error else b""
            checks.expect(f"the result file as input: a system text line on {name}",
                          first.startswith(b"rtpentry: ") and first.endswith(b"\r\r\n")
                          and b"severe" not in first, repr(first))
        compare_failure(checks, sides, "the null device", b"nul\n", {}, 24,
                        "rtpentry: severe (24): end-of-file during read, unit 10, file nul\r\r\n")

        # Console events and the full exit status, Windows only.
        normal = sides.both(b"ethanol.itp\n\n", {"ethanol.itp": ethanol})[0]
        interrupted = sides.event("ctrl-c", " Input filename", b"", {})
        checks.expect("Ctrl+C at the prompt: exit status 0",
                      interrupted.output.endswith(b"exit status 00000000\r\n"),
                      interrupted.output[-40:])
        checks.same("Ctrl+C at the prompt: standard error",
                    b"rtpentry: error (200): program aborting due to control-C event\r\r\n",
                    interrupted.error)
        checks.expect("Ctrl+C at the prompt: no result.rtp", interrupted.result() is None)

        interrupted = sides.event("ctrl-c", " Press any key to exit", b"ethanol.itp\n",
                                  {"ethanol.itp": ethanol})
        checks.expect("Ctrl+C in the last wait: exit status 0",
                      interrupted.output.endswith(b"exit status 00000000\r\n"),
                      interrupted.output[-40:])
        checks.same("Ctrl+C in the last wait: standard error",
                    b"rtpentry: error (200): program aborting due to control-C event\r\r\n",
                    interrupted.error)
        checks.same("Ctrl+C in the last wait: result.rtp complete", normal.result(),
                    interrupted.result())

        interrupted = sides.event("ctrl-break", " Input filename", b"", {})
        if interrupted.status == 3:
            print("not shown: Ctrl+Break (the system refuses to raise it; Wine raises only Ctrl+C)")
        else:
            checks.expect("Ctrl+Break at the prompt: exit status 1",
                          interrupted.output.endswith(b"exit status 00000001\r\n"),
                          interrupted.output[-40:])
            checks.same("Ctrl+Break at the prompt: standard error",
                        b"rtpentry: error (200): program aborting due to control-BREAK event\r\r\n",
                        interrupted.error)

        compare_interrupted_conversions(checks, sides, ethanol)

        for name, dialogue, files, status in (
                ("end of input", b"", {}, "C0000018"),
                ("a letter in a charge", b"bad.itp\n", {"bad.itp": lettered}, "C0000040"),
                ("a normal run", b"ethanol.itp\n\n", {"ethanol.itp": ethanol}, "00000000")):
            ended = sides.event("none", " Input filename", dialogue, files)
            checks.expect(f"{name}: full exit status {status}",
                          ended.output.endswith(f"exit status {status}\r\n".encode()),
                          ended.output[-40:])

    print(f"compare_under_wine: {checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
