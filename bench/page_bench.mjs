// The page against the Linux program: a large topology (the real one's
// sections tiled, as run_bench.py makes them) and one molecule as it is,
// converted by the Linux program as a whole process and by the page in
// headless Chromium and Firefox, in turn (Linux, Chromium, Firefox, Linux,
// ...). Prints for each the medians with their range over the runs:
//
//   whole     Linux: the process from exec to exit (through sh -c exec, its
//             dialogue from a file). The page: its load (from the start of
//             its loading to the program's first prompt), plus the
//             conversion and the result shown (from the typed lines to the
//             first screen painted after the result is shown). The two
//             lines of the dialogue are typed at once, so that the program
//             never waits; the times the test driver takes between the
//             steps are left out.
//   + file    the whole with the reading of the chosen file added, which a
//             user's typing of the name overlaps (the Linux program reads
//             its file in its run).
//   program   the conversion alone per result record: Linux the whole
//             process; the page from the typed lines to the program's exit.
//   parts     the page's: its load, the chosen file's read, the program,
//             the result shown (from the program's exit to the first screen
//             painted).
//   ratios    of each round's page figure to the same round's Linux figure.
//
// Every file is on one kind of file system: the page's folder, the topology
// the browsers read and the Linux program's folder are on tmpfs (/dev/shm),
// as the page keeps its files in memory. The page is opened from its
// folder (file://): no server, no cache, no service worker in the way.
//
//   node bench/page_bench.mjs [--records 1e6] [--repeats 7] [--molecule-repeats 15]
//        [--browsers chromium,firefox] [--web DIR[,DIR...]] [--linux-build DIR] [--modules DIR]
//
// --web: the page's folder (build/wasm/web); several, comma separated, are
// measured in turn in each round (A, B, ...: another build beside this one); --linux-build: the default
// preset's build (rtpentry, make_topology, measure_run); --modules: the
// folder whose node_modules holds playwright-core and puppeteer-core
// (build/browser, as .ci/browser.sh installs them). Figures only: nothing
// here is a test, and nothing fails on a slow machine.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { launchChromium } from '../tests/browser/checks.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const options = {
  records: '1e6', repeats: '7', 'molecule-repeats': '15', browsers: 'chromium,firefox',
  web: path.join(root, 'build/wasm/web'), 'linux-build': path.join(root, 'build/default'),
  modules: path.join(root, 'build/browser'), source: '', 'work-dir': '/dev/shm',
};
for (let i = 2; i < process.argv.length; i += 2) {
  const name = process.argv[i].replace(/^--/, '');
  if (!(name in options) || process.argv[i + 1] === undefined) {
    console.error(`page_bench: unknown option ${process.argv[i]}; see the head of ${fileURLToPath(import.meta.url)}`);
    process.exit(2);
  }
  options[name] = process.argv[i + 1];
}
const tool = (name) => {
  const file = path.resolve(options['linux-build'], name);
  if (!fs.existsSync(file)) {
    console.error(`page_bench: ${file} is missing: cmake --preset default && cmake --build --preset default`);
    process.exit(2);
  }
  return file;
};
const linuxProgram = tool('conversion/rtpentry');
const makeTopology = tool('bench/make_topology');
const measureRun = tool('bench/measure_run');
const requireModule = createRequire(path.join(path.resolve(options.modules), 'node_modules', '.'));
const shared = process.env.RTPENTRY_SHARED_DIR || path.join(root, '..', 'shared');
const source = options.source ||
  [path.join(shared, 'testdata/prodrg/josoga2-unk44/DRGGMX.ITP'), path.join(root, 'examples/ethanol.itp')]
    .find((file) => fs.existsSync(file));
const TOPOLOGY = 'topology.itp';

// The folders on tmpfs: the page's copy, and one per size for the topology
// (which the browsers read) and the Linux program's run.
const work = fs.mkdtempSync(path.join(options['work-dir'], 'rtpentry-page-bench-'));
// Each page's folder (--web: one, or several, comma separated, measured in
// turn in each round: a build beside another) copied there.
const pages = options.web.split(',').filter(Boolean).map((folder, i) => {
  const copy = path.join(work, `web-${i}`);
  fs.cpSync(path.resolve(folder), copy, { recursive: true });
  return { label: String.fromCharCode(65 + i), folder, url: pathToFileURL(path.join(copy, 'index.html')).href };
});

function prepare(label, records) {
  const folder = path.join(work, label);
  fs.mkdirSync(folder);
  const topology = path.join(folder, TOPOLOGY);
  if (records === null) {
    fs.copyFileSync(source, topology);
  } else {
    const made = spawnSync(makeTopology, [source, String(records), topology]);
    if (made.status !== 0) throw new Error(`make_topology failed: ${made.stderr}`);
  }
  fs.writeFileSync(path.join(folder, 'dialogue.txt'), `${TOPOLOGY}\n\n`);
  linux(folder);
  const result = fs.readFileSync(path.join(folder, 'result.rtp'));
  let lines = 0;
  for (const byte of result) lines += byte === 0x0a ? 1 : 0;
  return { label, folder, topology, resultBytes: result.length, outputRecords: lines,
           inputBytes: fs.statSync(topology).size };
}

// One whole process of the Linux program, in seconds.
function linux(folder) {
  const done = spawnSync(measureRun, [path.join(folder, 'dialogue.txt'), '/bin/sh', '-c', 'exec "$0"', linuxProgram],
                         { cwd: folder, encoding: 'latin1' });
  const [seconds, , status] = done.stdout.trim().split(/\s+/);
  if (done.status !== 0 || status !== '0') throw new Error(`the Linux program failed: ${done.stdout}${done.stderr}`);
  return { whole: Number(seconds) * 1e3, program: Number(seconds) * 1e3 };
}

// Times taken inside the page (performance.now(), from the start of its
// loading), by an observer that the browser runs before the page's scripts.
function probe() {
  const marks = {};
  globalThis.benchMarks = marks;
  const seen = () => {
    const body = document.body;
    if (!body) return;
    const now = performance.now();
    if (marks.firstWait === undefined && body.dataset.waiting === 'yes') marks.firstWait = now;
    if (marks.chipsShown === undefined && marks.chosen !== undefined && document.querySelector('#chosen button')) {
      marks.chipsShown = now;
    }
    // The page's own time of the program's end (whole milliseconds).
    if (marks.programEnded === undefined && marks.sent !== undefined && body.dataset.programEnded) {
      marks.programEnded = Number(body.dataset.programEnded);
    }
    if (marks.ended === undefined && marks.sent !== undefined && body.dataset.state === 'ended') marks.ended = now;
  };
  // Painted: the first frame rendered after the run ended, known by the task
  // after it. Each frame's callback, asked for in the frame before, comes
  // ahead of the page's own for that frame, and so does its task: what the
  // page does after that frame is not counted.
  marks.everyFrame = () => {
    requestAnimationFrame(() => {
      const endedBefore = marks.ended !== undefined;
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        if (endedBefore) marks.painted = performance.now();
      };
      channel.port2.postMessage(null);
      if (!endedBefore) marks.everyFrame();
    });
  };
  new MutationObserver(seen).observe(document, { subtree: true, childList: true, attributes: true });
  document.addEventListener('change', () => { marks.chosen = performance.now(); }, true);
}

function typeBothLines(name) {
  const marks = globalThis.benchMarks;
  const line = document.getElementById('line');
  const form = document.getElementById('input');
  marks.sent = performance.now();
  marks.everyFrame();
  for (const typed of [name, '']) {
    line.value = typed;
    form.requestSubmit();
  }
}

function pageFigures(marks, download) {
  return {
    load: marks.firstWait,
    whole: marks.firstWait + (marks.painted - marks.sent),
    withFile: marks.firstWait + (marks.chipsShown - marks.chosen) + (marks.painted - marks.sent),
    program: marks.programEnded - marks.sent,
    choose: marks.chipsShown - marks.chosen,
    show: marks.painted - marks.programEnded,
    download,
  };
}

const LIMIT = { timeout: 600000 };  // bounds a hang only
const engines = {
  async chromium() {
    const { chromium } = requireModule('playwright-core');
    const browser = await launchChromium(chromium);
    return {
      browser,
      async run(size, pageUrl) {
        const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
        const page = await context.newPage();
        await page.addInitScript(probe);
        await page.goto(pageUrl);
        await page.waitForFunction(() => globalThis.benchMarks.firstWait !== undefined, null, LIMIT);
        await page.setInputFiles('#files', size.topology);
        await page.waitForFunction(() => globalThis.benchMarks.chipsShown !== undefined, null, LIMIT);
        await page.evaluate(typeBothLines, TOPOLOGY);
        await page.waitForFunction(() => globalThis.benchMarks.painted !== undefined, null, LIMIT);
        const marks = await page.evaluate(() => ({ ...globalThis.benchMarks, everyFrame: null }));
        const download = await page.textContent('#download');
        await context.close();
        return pageFigures(marks, download);
      },
    };
  },
  async firefox() {
    const puppeteer = requireModule('puppeteer-core');
    const browser = await puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr',
                                             headless: true });
    return {
      browser,
      async run(size, pageUrl) {
        const page = await browser.newPage();
        await page.setViewport({ width: 1280, height: 800 });
        await page.evaluateOnNewDocument(probe);
        await page.goto(pageUrl);
        await page.waitForFunction(() => globalThis.benchMarks.firstWait !== undefined, LIMIT);
        await (await page.$('#files')).uploadFile(size.topology);
        await page.waitForFunction(() => globalThis.benchMarks.chipsShown !== undefined, LIMIT);
        await page.evaluate(typeBothLines, TOPOLOGY);
        await page.waitForFunction(() => globalThis.benchMarks.painted !== undefined, LIMIT);
        const marks = await page.evaluate(() => ({ ...globalThis.benchMarks, everyFrame: null }));
        const download = await page.$eval('#download', (link) => link.textContent);
        await page.close();
        return pageFigures(marks, download);
      },
    };
  },
};

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const spread = (values, digits) => `${median(values).toFixed(digits)} [${Math.min(...values).toFixed(digits)}` +
  `-${Math.max(...values).toFixed(digits)}]`;

async function bench(size, repeats, browsers) {
  const rounds = [];
  for (let round = 0; round < repeats; ++round) {
    const figures = { linux: linux(size.folder) };
    for (const page of pages) {
      for (const [browserName, engine] of browsers) {
        const name = `${browserName}${pages.length > 1 ? ` ${page.label}` : ''}`;
        figures[name] = await engine.run(size, page.url);
        const expected = `(${size.resultBytes} bytes`;
        if (!figures[name].download.includes(expected)) {
          throw new Error(`${name} offered "${figures[name].download}", not result.rtp of ${size.resultBytes} bytes`);
        }
      }
    }
    rounds.push(figures);
    process.stderr.write(`  ${size.label}: round ${round + 1} of ${repeats}\r`);
  }
  process.stderr.write('\n');
  const perRecord = (ms) => (ms * 1e6) / size.outputRecords;  // ns
  console.log(`\n${size.label}: ${size.inputBytes} bytes in, ${size.outputRecords} records out ` +
              `(${size.resultBytes} bytes), ${repeats} rounds; median [min-max]`);
  for (const round of rounds) round.linux.withFile = round.linux.whole;
  console.log(`  linux       whole ${spread(rounds.map((r) => r.linux.whole), 1)} ms, program ` +
              `${spread(rounds.map((r) => perRecord(r.linux.program)), 0)} ns/record`);
  const names = pages.flatMap((page) => browsers.map(([browserName]) =>
    `${browserName}${pages.length > 1 ? ` ${page.label}` : ''}`));
  for (const name of names) {
    const of = (key) => rounds.map((r) => r[name][key]);
    const ratio = (key) => rounds.map((r) => r[name][key] / r.linux[key]);
    console.log(`  ${name.padEnd(11)} whole ${spread(of('whole'), 1)} ms (+ file ${spread(of('withFile'), 1)} ms), ` +
                `program ${spread(of('program').map(perRecord), 0)} ns/record`);
    console.log(`  ${''.padEnd(11)} parts: load ${spread(of('load'), 1)} ms, file read ` +
                `${spread(of('choose'), 1)} ms, program ${spread(of('program'), 1)} ms, result shown ` +
                `${spread(of('show'), 1)} ms`);
    console.log(`  ${''.padEnd(11)} ratio to linux: whole ${spread(ratio('whole'), 3)} (+ file ` +
                `${spread(ratio('withFile'), 3)}), program ${spread(ratio('program'), 3)}`);
  }
}

const browsers = [];
try {
  for (const name of options.browsers.split(',').filter(Boolean)) browsers.push([name, await engines[name]()]);
  console.log(`source topology: ${source}; Linux ${linuxProgram}; files in ${work}`);
  for (const page of pages) console.log(`page${pages.length > 1 ? ` ${page.label}` : ''}: ${page.folder}`);
  for (const records of options.records.split(',').filter(Boolean)) {
    await bench(prepare(`${Number(records).toExponential(0)} records`, Number(records)), Number(options.repeats),
                browsers);
  }
  if (Number(options['molecule-repeats']) > 0) {
    await bench(prepare('one molecule', null), Number(options['molecule-repeats']), browsers);
  }
} finally {
  for (const [, engine] of browsers) await engine.browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
