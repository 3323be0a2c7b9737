#!/usr/bin/env bash
# CI: the program in the browser. The wasm preset is built with Debian's
# clang 14 for WASI and compared with the Linux program under Node's WASI
# (its ctest); then build/wasm/web is served on 127.0.0.1 and Debian's
# headless Chromium (with and without Promise Integration) is driven
# through the page by tests/browser/page_test.mjs (playwright-core and
# axe-core, pinned in tests/browser/package-lock.json), and Debian's
# headless Firefox ESR by tests/browser/firefox_test.mjs (puppeteer-core over
# WebDriver BiDi). The screenshots, at 1280x800 and 390x844, are
# build/browser/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages cmake ninja-build g++ python3 clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 \
  libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 binaryen chromium firefox-esr nodejs
# A Node.js from elsewhere brings its own npm, which Debian's npm conflicts with.
command -v npm >/dev/null || need_packages npm

# The Linux program to compare with, built here so that the comparison
# never meets a stale build.
cmake --preset default >/dev/null
cmake --build --preset default --target rtpentry

cmake --preset wasm </dev/null
cmake --build --preset wasm </dev/null
ctest --preset wasm </dev/null
# The page's footer names the build's version.
grep -qF "<span id=\"version\">$(build_version build/wasm)</span>" build/wasm/web/index.html ||
  { echo "the page's footer does not name version $(build_version build/wasm)"; exit 1; }
echo "== the page's footer: rtpentry $(build_version build/wasm)"

# The page's weight: what a browser loads before the first prompt (the
# page, its scripts and the program) at most 300 KB; the users' guide and
# the examples, which the service worker keeps beside them for use offline
# and a browser reads only when they are opened, at most 100 KB more.
size=$(find build/wasm/web -type f ! -name user-guide.html ! -path '*/examples/*' -exec cat {} + | wc -c)
kept=$(find build/wasm/web -type f \( -name user-guide.html -o -path '*/examples/*' \) -exec cat {} + | wc -c)
echo "== the page's files: $size bytes (at most 300 KB: 307200); the guide and the examples: $kept bytes (at most 100 KB: 102400)"
[ "$size" -le 307200 ] && [ "$kept" -le 102400 ]
# The .zip by the build's version, as the footer names it: the page's
# folder, its users' guide and the examples of the guide's recipes.
zip=build/wasm/rtpentry-$(build_version build/wasm)-web.zip
[ -f "$zip" ] || { echo "no $zip"; exit 1; }
python3 - "$zip" examples <<'PYTHON'
import html, os, pathlib, re, subprocess, sys, tempfile, zipfile
package, examples = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
names = set(zipfile.ZipFile(package).namelist())
folder = package.name.removesuffix(".zip")
expected = {f"{folder}/{name}" for name in ("index.html", "wasi_host.js", "chemical_groups.js", "drawing.js",
                                           "charges.js", "gromos_charges.py", "names.js", "entry_text.js", "end_of_run.js",
                                           "next_lines.js", "next_steps.js", "console.js", "batch.js",
                                           "chosen_files.js", "page.js", "diagnostics.js",
                                           "gromacs_names.js", "system_files.js", "system.js",
                                           "rtpentry-program.js", "service_worker.js", "LICENSE", "user-guide.html")}
guide = zipfile.ZipFile(package).read(f"{folder}/user-guide.html").decode("utf-8")
# Every example the guide's recipes name, among them those of the protein in water.
used = set(re.findall(r"\b([\w-]+\.(?:itp|gro|mdp|pdb))\b", guide)) & {p.name for p in examples.iterdir()}
expected |= {f"{folder}/examples/{name}" for name in used}
# The hydrogen database's entry, which the guide's lines run from the examples.
if "examples/hdb_entry.py" in guide:
    expected.add(f"{folder}/examples/hdb_entry.py")
missing = expected - names
print(f"== {package.name}: {', '.join(sorted(names))}")
if missing or not {"peptide.pdb", "em-water.mdp", "em.mdp"} <= used:
    sys.exit(f"missing from the .zip: {sorted(missing)}; the examples the guide uses: {sorted(used)}")
if "/usr/share/doc/rtpentry" in guide:
    sys.exit("the page's guide names the examples where an install puts them, not where the page has them")
# The guide's lines of gromos_charges.py run it where the .zip has it, beside its table.
tools = set(re.findall(r'python3 "\$HOME/Downloads/([^"]*/gromos_charges\.py)"', guide))
if tools != {f"{folder}/gromos_charges.py"}:
    sys.exit(f"the page's guide runs gromos_charges.py as {sorted(tools)}, not from the .zip's top folder")
# The guide's lines that copy the examples, pasted where the .zip unpacked
# in Downloads: each copies its files.
lines = [html.unescape(line) for line in re.findall(r'^(?:<pre><code>)?(cp "\$HOME/Downloads/.*)$', guide, re.M)]
with tempfile.TemporaryDirectory() as home:
    zipfile.ZipFile(package).extractall(pathlib.Path(home, "Downloads"))
    for line in lines:
        work = pathlib.Path(tempfile.mkdtemp(dir=home))
        subprocess.run(["bash", "-euo", "pipefail", "-c", line], cwd=work, check=True,
                       env={**os.environ, "HOME": home})
        copied = sorted(p.name for p in work.iterdir())
        wanted = re.findall(r"examples/([\w.-]*)\"", line)
        if not copied or (wanted != [""] and copied != sorted(wanted)):
            sys.exit(f"the guide's line {line!r} copied {copied}")
        for name in copied:
            if (work / name).read_bytes() != (examples / name).read_bytes():
                sys.exit(f"the guide's line {line!r}: {name} is not the example")
print(f"== the page's guide: {len(lines)} lines copy the examples from the unpacked .zip")
if len(lines) < 2:
    sys.exit("the page's guide has fewer lines that copy the examples than its recipes")
PYTHON

out=build/browser
mkdir -p "$out"
cp tests/browser/package.json tests/browser/package-lock.json "$out/"
(cd "$out" && npm ci --no-audit --no-fund --loglevel=error </dev/null)

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory build/wasm/web "$port" >"$out/http.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
# Polled as the server starts.
python3 - "$port" <<'PYTHON'
import sys, time, urllib.request
for _ in range(100):
    try:
        urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/", timeout=1)
        sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit("the page's server did not answer within 10 s (the bound on a hang)")
PYTHON
# The real topologies from where the build looks for them.
RTPENTRY_SHARED_DIR=$(sed -n 's/^RTPENTRY_SHARED_DIR:PATH=//p' build/default/CMakeCache.txt)
export RTPENTRY_SHARED_DIR
# The drawing under Node, on the entries of the Linux program.
node tests/browser/drawing_node_test.mjs build/default/conversion/rtpentry
# What the page's sources repeat of the program and of the guide.
node tests/browser/page_sources_node_test.mjs
# The table of chemical groups: the page's matcher and tools/gromos_charges.py agree.
node tests/browser/chemistry_node_test.mjs build/default/conversion/rtpentry
node tests/browser/page_test.mjs "http://127.0.0.1:$port/" build/default/conversion/rtpentry "$out" "$out"
node tests/browser/firefox_test.mjs "http://127.0.0.1:$port/" build/default/conversion/rtpentry "$out"
# The drawing in both browsers: the josoga2 entry's marked groups, labels, structures.
node tests/browser/drawing_test.mjs "http://127.0.0.1:$port/" "$out" "$out"
# The force field's charges on the page: the table, the sums, the download on request.
node tests/browser/charges_test.mjs "http://127.0.0.1:$port/" build/default/conversion/rtpentry "$out" "$out"
# The page's own files across an update, and a run's files against files
# chosen during it.
node tests/browser/kept_files_test.mjs "http://127.0.0.1:$port/" build/default/conversion/rtpentry "$out" "$out"
# The page's lines for GROMACS pasted twice into bash and dash, then pdb2gmx.
command -v gmx >/dev/null 2>&1 || bash .ci/gromacs.sh
node tests/browser/lines_node_test.mjs build/default/conversion/rtpentry
# What the chips say of a topology, and where a second file of one name goes.
node tests/browser/chosen_node_test.mjs
# The downloads' names, the lines as the page shows them (pasted twice, then
# pdb2gmx) and two chosen files of one name, in both browsers.
node tests/browser/lines_test.mjs "http://127.0.0.1:$port/" build/default/conversion/rtpentry "$out" "$out"
# The folder as built and as its .zip unpacks, offline in both browsers:
# the page, the guide and every file they link to.
node tests/browser/offline_test.mjs "$out"
# Every script and data file of the page missing or cut, in both browsers.
node tests/browser/damage_test.mjs "$out"
# What is offered of a complete, a failed and an empty result.rtp.
node tests/browser/results_test.mjs "http://127.0.0.1:$port/" build/default/conversion/rtpentry "$out"
# The system's folder: the peptide and three ligands named, checked, zipped,
# and built with GROMACS from the zip; the page's part in Firefox too.
node tests/browser/system_folder_test.mjs "http://127.0.0.1:$port/" "$out" "$out"
# A long result.rtp in both browsers: scrolling, Copy and the download reach every line.
node tests/browser/big_result_test.mjs "http://127.0.0.1:$port/" build/default/conversion/rtpentry "$out"
# The page's host under Node: every read suspended, Stop, memory that grows.
node tests/browser/host_node_test.mjs build/wasm/web build/default/conversion/rtpentry
echo "== screenshots: $(cd "$out" && ls *.png | xargs)"
