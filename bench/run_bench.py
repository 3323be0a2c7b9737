#!/usr/bin/env python3
"""rtpentry against the I/O floor on large topologies and on one molecule.

For each size (data records in the topology) this generates a topology with
make_topology, runs rtpentry (its dialogue from a file) and io_floor (the same
block reads, one write per record of rtpentry's result) alternately, and
prints the median wall-time ratio rtpentry / floor, rtpentry's peak resident
set size and, under callgrind, the instructions per result record that
rtpentry executes beyond the floor's. Then it does the same for one real
molecule as it is (about 300 records), where the whole process counts: both
programs started through `sh -c exec`, many alternating runs.

    python3 bench/run_bench.py                       # 1e3 .. 1e7 records, one molecule
    python3 bench/run_bench.py --sizes 1e3,1e6 --repeats 7 --profile

Figures only; nothing here is a test and nothing fails on a slow machine. At
the end it prints each figure's goal, one goal per figure, as
doc/benchmark.md's "The goals" states them, and whether the run met it.
"""

import argparse
import filecmp
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
REAL_SOURCES = [  # under the build's RTPENTRY_SHARED_DIR
    "testdata/prodrg/josoga2-unk44/DRGGMX.ITP",
    "testdata/prodrg/surabhilata-unk34/DRGGMX.ITP",
]
FALLBACK_SOURCE = REPO / "examples/ethanol.itp"

# The goals of doc/benchmark.md ("The goals"), one per figure, checked at the
# end of the run.
RATIO_GOAL = 1.05
RATIO_FROM_RECORDS = 10**6
IR_GOAL = 450  # instructions per result record beyond the floor's
IR_FROM_RECORDS = 10**5  # below, the start of the process weighs on each record
MOLECULE_RATIO_GOAL = 1.08  # whole process, one real topology
RSS_GOAL_KIB = 4096
RSS_FLAT_KIB = 256  # spread over the sizes that still counts as flat

TOPOLOGY = "topology.itp"  # a bare name: a slash would end the typed value


def parse_sizes(text):
    sizes = []
    for part in filter(None, text.split(",")):  # "" : the molecule only
        value = float(part)
        if value < 1 or value != int(value):
            raise argparse.ArgumentTypeError(f"not a record count: {part}")
        sizes.append(int(value))
    return sizes


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", type=parse_sizes, default=parse_sizes("1e3,1e4,1e5,1e6,1e7"),
                        help="data records per topology, comma separated (default 1e3,...,1e7)")
    parser.add_argument("--repeats", type=int, default=5,
                        help="timed runs of each program per size (default 5)")
    parser.add_argument("--callgrind-max", type=float, default=1e6,
                        help="largest size run under callgrind (default 1e6; 0: none)")
    parser.add_argument("--build-dir", type=Path, default=REPO / "build/bench")
    parser.add_argument("--source", type=Path,
                        help="topology whose sections are tiled (default: a real PRODRG file "
                             "from the build's RTPENTRY_SHARED_DIR, else examples/ethanol.itp)")
    parser.add_argument("--work-dir", type=Path, default=Path(tempfile.gettempdir()),
                        help="where inputs and results are written (default /tmp)")
    parser.add_argument("--molecule-repeats", type=int, default=60,
                        help="alternating runs of each program on one molecule (default 60; "
                             "0: none)")
    parser.add_argument("--profile", action="store_true",
                        help="print callgrind's function list for the largest profiled size")
    parser.add_argument("--keep", action="store_true", help="keep the generated files")
    return parser.parse_args()


def tool(build_dir, relative):
    path = build_dir / relative
    if not path.exists():
        sys.exit(f"run_bench: {path} is missing; build it first:\n"
                 f"  cmake -S {REPO} -B {build_dir} -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo\n"
                 f"  ninja -C {build_dir} rtpentry make_topology io_floor measure_run")
    return str(path)


# Starts a program as a user's shell does: a shell that replaces itself.
SHELL_EXEC = ["/bin/sh", "-c", 'exec "$0" "$@"']


def measured(measure_run, stdin_path, command, cwd):
    """(seconds, peak RSS in KiB) of one run; exits on failure."""
    done = subprocess.run([measure_run, str(stdin_path), *command], cwd=cwd,
                          capture_output=True, text=True)
    fields = done.stdout.split()
    if done.returncode != 0 or len(fields) != 3 or fields[2] != "0":
        sys.exit(f"run_bench: {' '.join(command)} failed:\n{done.stdout}{done.stderr}")
    return float(fields[0]), int(fields[1])


def callgrind_total(command, cwd, stdin_path, out_file):
    """Instructions executed by the command under callgrind."""
    with open(stdin_path, "rb") as stdin:
        done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}",
                               *command], cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"run_bench: callgrind of {command[0]} failed:\n{done.stderr}")
    text = Path(out_file).read_text()
    found = re.search(r"^(?:summary|totals):\s+(\d+)", text, re.MULTILINE)
    if not found:
        sys.exit(f"run_bench: no instruction total in {out_file}")
    return int(found.group(1))


def count_records(path):
    count = 0
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            count += block.count(b"\n")
    return count


class Pair:
    """rtpentry and the floor on one topology in a folder of their own."""

    def __init__(self, tools, run_dir, through_shell=False):
        self.run_dir = run_dir
        self.topology = run_dir / TOPOLOGY
        self.dialogue = run_dir / "dialogue.txt"
        self.dialogue.write_text(f"{TOPOLOGY}\n\n")
        self.result = run_dir / "result.rtp"
        reference = run_dir / "reference.rtp"
        floor_out = run_dir / "floor.rtp"
        start = SHELL_EXEC if through_shell else []
        self.rtpentry = start + [tools["rtpentry"]]
        self.floor = start + [tools["io_floor"], str(self.topology), str(reference), str(floor_out)]
        self.measure = tools["measure_run"]
        self.reference = reference
        self.floor_out = floor_out

    def check(self):
        """One untimed run of each: rtpentry's result is what the floor writes."""
        measured(self.measure, self.dialogue, self.rtpentry, self.run_dir)
        shutil.copyfile(self.result, self.reference)
        measured(self.measure, os.devnull, self.floor, self.run_dir)
        if not filecmp.cmp(self.floor_out, self.reference, shallow=False):
            sys.exit("run_bench: the floor's output differs from rtpentry's result")

    def alternate(self, repeats):
        """Medians of `repeats` alternating runs, and rtpentry's largest peak."""
        ours, floors, ratios, peaks = [], [], [], []
        for _ in range(repeats):
            seconds, peak = measured(self.measure, self.dialogue, self.rtpentry, self.run_dir)
            floor_seconds, _ = measured(self.measure, os.devnull, self.floor, self.run_dir)
            ours.append(seconds)
            floors.append(floor_seconds)
            ratios.append(seconds / floor_seconds)
            peaks.append(peak)
        return {
            "rtpentry_s": statistics.median(ours),
            "floor_s": statistics.median(floors),
            "ratio": statistics.median(ratios),
            "peak_kib": max(peaks),
        }

    def instructions_beyond(self, start=0):
        """Instructions rtpentry executes beyond the floor's (the programs
        from `start` on: the shell is not profiled)."""
        ours = callgrind_total(self.rtpentry[start:], self.run_dir, self.dialogue,
                               self.run_dir / "callgrind.rtpentry")
        floor = callgrind_total(self.floor[start:], self.run_dir, os.devnull,
                                self.run_dir / "callgrind.floor")
        return ours - floor


def bench_size(records, tools, source, base, args):
    pair = Pair(tools, Path(tempfile.mkdtemp(prefix=f"{records}-", dir=base)))
    subprocess.run([tools["make_topology"], str(source), str(records), str(pair.topology)],
                   check=True, stdout=subprocess.DEVNULL)
    pair.check()
    output_records = count_records(pair.result)
    row = {
        "records": records,
        "input_mb": pair.topology.stat().st_size / 1e6,
        "output_records": output_records,
        **pair.alternate(args.repeats),
        "ir_beyond": None,
        "profile": None,
    }
    row["ns_beyond"] = (row["rtpentry_s"] - row["floor_s"]) * 1e9 / output_records
    # The floor is its write calls, nearly all: what one costs in the kernel
    # of this machine, for the reader of the ratio.
    row["ns_write"] = row["floor_s"] * 1e9 / output_records

    if records <= args.callgrind_max:
        row["ir_beyond"] = pair.instructions_beyond() / output_records
        if args.profile:
            done = subprocess.run(["callgrind_annotate", str(pair.run_dir / "callgrind.rtpentry")],
                                  capture_output=True, text=True)
            row["profile"] = done.stdout

    if not args.keep:
        shutil.rmtree(pair.run_dir)
    return row


def bench_molecule(tools, source, base, args):
    """One real topology as it is: whole-process times of both programs."""
    pair = Pair(tools, Path(tempfile.mkdtemp(prefix="molecule-", dir=base)), through_shell=True)
    shutil.copyfile(source, pair.topology)
    pair.check()
    row = {
        "records": count_records(pair.topology),
        "output_records": count_records(pair.result),
        **pair.alternate(args.molecule_repeats),
        "ir_beyond": None,
    }
    if args.callgrind_max > 0:
        # Whole process, dynamic loading included.
        row["ir_beyond"] = pair.instructions_beyond(start=len(SHELL_EXEC))
    if not args.keep:
        shutil.rmtree(pair.run_dir)
    return row


def print_molecule(m):
    ir = "-" if m["ir_beyond"] is None else f"{m['ir_beyond']}"
    print(f"one molecule ({m['records']} records in, {m['output_records']} out), whole process "
          f"through sh -c exec: rtpentry {m['rtpentry_s'] * 1e3:.3f} ms, floor "
          f"{m['floor_s'] * 1e3:.3f} ms, ratio {m['ratio']:.3f}, "
          f"+{(m['rtpentry_s'] - m['floor_s']) * 1e6:.0f} us, peak RSS {m['peak_kib']} KiB, "
          f"Ir + {ir}")
    print("(medians over alternating runs; Ir +: instructions of the whole process beyond the "
          "floor's)")


def print_table(rows):
    header = ("records", "input MB", "out recs", "rtpentry s", "floor s", "ratio",
              "ns/write", "ns/rec +", "peak RSS KiB", "Ir/rec +")
    print(" ".join(f"{h:>12}" for h in header))
    for r in rows:
        ir = "-" if r["ir_beyond"] is None else f"{r['ir_beyond']:.0f}"
        cells = (f"{r['records']:.0e}", f"{r['input_mb']:.1f}", str(r["output_records"]),
                 f"{r['rtpentry_s']:.4f}", f"{r['floor_s']:.4f}", f"{r['ratio']:.3f}",
                 f"{r['ns_write']:.0f}", f"{r['ns_beyond']:.0f}", str(r["peak_kib"]), ir)
        print(" ".join(f"{c:>12}" for c in cells))
    print("ratio: median of rtpentry / floor over alternating runs; ns/write: the floor's median")
    print("time per result record, nearly all of it the kernel's write call; ns/rec +: median wall time")
    print("beyond the floor per result record; Ir/rec +: instructions per result record beyond")
    print("the floor's under callgrind (-: size above --callgrind-max).")


def print_verdict(rows, molecule):
    def verdict(met):
        return "met" if met else "not met"

    large = [r for r in rows if r["records"] >= RATIO_FROM_RECORDS]
    if large:
        worst = max(r["ratio"] for r in large)
        print(f"goal: ratio at most {RATIO_GOAL} from {RATIO_FROM_RECORDS:.0e} records: "
              f"{verdict(worst <= RATIO_GOAL)} (worst {worst:.3f})")
    counted = [r["ir_beyond"] for r in rows
               if r["ir_beyond"] is not None and r["records"] >= IR_FROM_RECORDS]
    if counted:
        worst = max(counted)
        print(f"goal: at most {IR_GOAL} instructions per result record beyond the floor's from "
              f"{IR_FROM_RECORDS:.0e} records: {verdict(worst <= IR_GOAL)} (worst {worst:.0f})")
    if molecule:
        print(f"goal: ratio at most {MOLECULE_RATIO_GOAL} on one molecule: "
              f"{verdict(molecule['ratio'] <= MOLECULE_RATIO_GOAL)} ({molecule['ratio']:.3f})")
    if not rows:
        return
    peaks = [r["peak_kib"] for r in rows]
    spread = max(peaks) - min(peaks)
    print(f"goal: peak RSS at most {RSS_GOAL_KIB} KiB and flat within {RSS_FLAT_KIB} KiB over "
          f"the sizes: {verdict(max(peaks) <= RSS_GOAL_KIB and spread <= RSS_FLAT_KIB)} "
          f"(largest {max(peaks)} KiB, spread {spread} KiB)")


def shared_dir(build_dir):
    """RTPENTRY_SHARED_DIR as the build has it, else ../shared."""
    cache = build_dir / "CMakeCache.txt"
    if cache.is_file():
        for line in cache.read_text(encoding="utf-8", errors="replace").splitlines():
            if line.startswith("RTPENTRY_SHARED_DIR:"):
                return Path(line.split("=", 1)[1])
    return REPO.parent / "shared"


def main():
    args = arguments()
    build_dir = args.build_dir.resolve()
    tools = {
        "rtpentry": tool(build_dir, "conversion/rtpentry"),
        "make_topology": tool(build_dir, "bench/make_topology"),
        "io_floor": tool(build_dir, "bench/io_floor"),
        "measure_run": tool(build_dir, "bench/measure_run"),
    }
    if args.callgrind_max >= min(args.sizes, default=1) and shutil.which("valgrind") is None:
        sys.exit("run_bench: valgrind is missing (apt-get install valgrind), "
                 "or pass --callgrind-max 0")
    shared = shared_dir(build_dir)
    source = args.source or next((shared / p for p in REAL_SOURCES if (shared / p).exists()),
                                 FALLBACK_SOURCE)
    print(f"source topology: {source}")
    base = Path(tempfile.mkdtemp(prefix="rtpentry-bench-", dir=args.work_dir))
    rows = []
    molecule = None
    try:
        for records in args.sizes:
            rows.append(bench_size(records, tools, source, base, args))
            r = rows[-1]
            print(f"  {records:.0e} records: ratio {r['ratio']:.3f}, peak {r['peak_kib']} KiB",
                  flush=True)
        if args.molecule_repeats > 0:
            molecule = bench_molecule(tools, source, base, args)
            print(f"  one molecule: ratio {molecule['ratio']:.3f}", flush=True)
    finally:
        if not args.keep:
            shutil.rmtree(base, ignore_errors=True)
        else:
            print(f"files kept in {base}")
    print()
    if rows:
        print_table(rows)
    if molecule:
        print_molecule(molecule)
    print_verdict(rows, molecule)
    profiled = [r for r in rows if r["profile"]]
    if profiled:
        print(f"\ncallgrind function list of rtpentry at {profiled[-1]['records']:.0e} records:")
        print(profiled[-1]["profile"])


if __name__ == "__main__":
    main()
