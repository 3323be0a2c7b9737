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

# The page's weight: all its files together, as a browser loads them.
size=$(cat build/wasm/web/* | wc -c)
echo "== the page's files: $size bytes (at most 300 KB: 307200)"
[ "$size" -le 307200 ]
zip=$(ls build/wasm/rtpentry-*-web.zip)
python3 - "$zip" <<'PYTHON'
import pathlib, sys, zipfile
package = pathlib.Path(sys.argv[1])
names = set(zipfile.ZipFile(package).namelist())
folder = package.stem
expected = {f"{folder}/{name}" for name in ("index.html", "wasi_host.js", "drawing.js", "names.js", "end_of_run.js",
                                           "next_lines.js", "next_steps.js", "console.js", "batch.js",
                                           "chosen_files.js", "page.js", "diagnostics.js",
                                           "gromacs_names.js", "system_files.js", "system.js",
                                           "rtpentry-program.js", "service_worker.js", "LICENSE")}
missing = expected - names
print(f"== {package.name}: {', '.join(sorted(names))}")
sys.exit(f"missing from the .zip: {sorted(missing)}" if missing else 0)
PYTHON
# The users' guide, which the page links to, travels with it.
python3 -m zipfile -l "$zip" | grep -q "/user-guide.html " || { echo "user-guide.html is missing from $zip"; exit 1; }

out=build/browser
mkdir -p "$out"
cp tests/browser/package.json tests/browser/package-lock.json "$out/"
(cd "$out" && npm ci --no-audit --no-fund --loglevel=error </dev/null)

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory build/wasm/web "$port" >"$out/http.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
python3 - "$port" <<'PYTHON'
import sys, time, urllib.request
for _ in range(100):
    try:
        urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/", timeout=1)
        sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit("the page's server did not answer")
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
# The system's folder: the peptide and three ligands named, checked, zipped,
# and built with GROMACS from the zip; the page's part in Firefox too.
node tests/browser/system_folder_test.mjs "http://127.0.0.1:$port/" "$out" "$out"
echo "== screenshots: $(cd "$out" && ls *.png | xargs)"
