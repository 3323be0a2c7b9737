// What the page keeps, in headless Chromium: its own files across an update
// (every file of one version, online and offline, never a mix), and the
// files of a run (a file the user chooses during a run never takes the place
// of the result.rtp the program writes).
//
//   node kept_files_test.mjs URL LINUX_PROGRAM OUTPUT_DIRECTORY MODULES_DIRECTORY
//
// URL serves build/wasm/web; the update is served from folders of the test's
// own by python3 -m http.server, which sends no Cache-Control. Ends with the
// line "kept files: N passed, N failed" and exit status 1 when a check
// failed.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

import {
  enlarged, expect, expectSame, heldRun, holdRunForTest, launchChromium, linuxRunner, send, summary,
} from './checks.mjs';

const [url, linuxProgramName, outputDirectory, modules] = process.argv.slice(2);
const runLinux = linuxRunner(linuxProgramName);
const requireModule = createRequire(path.join(path.resolve(modules), 'node_modules', '.'));
const { chromium } = requireModule('playwright-core');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const webFolder = path.join(root, 'build', 'wasm', 'web');
const ethanol = fs.readFileSync(path.join(root, 'examples', 'ethanol.itp'));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-kept-'));

const browser = await launchChromium(chromium);

// --- An update of the page --------------------------------------------------

const WORKER = 'service_worker.js';
// The files marked by build (the examples in their folder are kept unmarked).
const pageFiles = fs.readdirSync(webFolder)
  .filter((name) => name !== WORKER && fs.statSync(path.join(webFolder, name)).isFile()).sort();
// What a page runs: index.html and its scripts (the users' guide is only kept).
const ranFiles = pageFiles.filter((name) => name === 'index.html' || name.endsWith('.js'));

// The built page with every file marked as build `label`, stamped again as
// the build stamps it: two such builds differ in every file. (The folder as
// the build stamped it is tested by offline_test.mjs.)
function buildOf(label) {
  const folder = path.join(scratch, `build-${label}`);
  fs.cpSync(webFolder, folder, { recursive: true });
  for (const name of pageFiles) {
    const file = path.join(folder, name);
    const mark = `${name} rtpentry-test-build=${label}`;
    const text = fs.readFileSync(file, 'utf8');
    fs.writeFileSync(file, name.endsWith('.html')
      ? text.replace('<head>', `<head>\n<meta name="rtpentry-test-build" content="${mark}">`)
      : `${text}\n(globalThis.rtpentryTestBuild = globalThis.rtpentryTestBuild || []).push('${mark}');\n`);
  }
  const stamped = spawnSync('python3', [path.join(root, 'web', 'stamp_page.py'), folder], { encoding: 'utf8' });
  if (stamped.status !== 0) throw new Error(`stamp_page.py: ${stamped.stderr}`);
  return folder;
}

// The build's files copied into the site: `only` those named, as a copy half
// done.
function install(build, site, modified = null, only = fs.readdirSync(build)) {
  fs.mkdirSync(site, { recursive: true });
  for (const name of only) {
    fs.cpSync(path.join(build, name), path.join(site, name), { recursive: true });
    if (modified) fs.utimesSync(path.join(site, name), modified, modified);
  }
}

const marksOf = (files, label) => JSON.stringify(files.map((name) => `${name} rtpentry-test-build=${label}`));
const expected = (label) => marksOf(ranFiles, label);
const expectedKept = (label) => marksOf(pageFiles, label);

// The build of each file the page has run, as its marks say.
async function marks(page) {
  return JSON.stringify(await page.evaluate(() => [
    document.querySelector('meta[name=rtpentry-test-build]').content, ...(globalThis.rtpentryTestBuild || []),
  ].sort()));
}

// The same, once the program asks its first question.
async function shown(page) {
  try {
    await page.waitForSelector('body[data-waiting=yes]', { timeout: 15000 });
  } catch {
    return `the page did not start, with ${await marks(page)}`;
  }
  return marks(page);
}

// The marks of the files this copy of the page keeps for use offline, in
// every cache.
function kept(page) {
  return page.evaluate(async () => {
    const marks = new Set();
    for (const name of await caches.keys()) {
      const cache = await caches.open(name);
      for (const request of await cache.keys()) {
        if (new URL(request.url).pathname.startsWith('/other/')) continue;
        const text = await (await cache.match(request)).text();
        for (const mark of text.matchAll(/[\w.-]+ rtpentry-test-build=\w/g)) marks.add(mark[0]);
      }
    }
    return JSON.stringify([...marks].sort());
  });
}

// Until the service worker has taken in what the server holds now.
function updated(page) {
  return page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    try {
      await registration.update();
    } catch (error) {
      return `the update failed: ${error}`;
    }
    // The new worker, if any, until it is active or given up; then the
    // active one until it is activated. 15 s only bound a hang.
    const settled = (worker, states) => new Promise((resolve) => {
      const check = () => states.includes(worker.state) && resolve();
      worker.addEventListener('statechange', check);
      check();
    });
    const bound = new Promise((resolve) => {
      setTimeout(() => resolve('the update did not end within 15 s (the bound on a hang)'), 15000);
    });
    const settling = (async () => {
      const incoming = registration.installing || registration.waiting;
      if (incoming) await settled(incoming, ['activated', 'redundant']);
      if (!registration.active) return 'no worker is active after the update';
      await settled(registration.active, ['activated', 'redundant']);
      return registration.active.state === 'activated' ? 'taken in' : 'the active worker was given up';
    })();
    return Promise.race([settling, bound]);
  });
}

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function serve(site) {
  const port = await freePort();
  const server = spawn('python3', ['-m', 'http.server', '--bind', '127.0.0.1', '--directory', site, String(port)],
                       { stdio: 'ignore' });
  for (let tries = 0; ; ++tries) {
    try {
      await fetch(`http://127.0.0.1:${port}/`);
      break;
    } catch (error) {
      // Retried as the server starts; 100 tries only bound a hang.
      if (tries > 100) throw new Error(`the server of ${site} did not answer in 100 tries: ${error}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  return { server, at: `http://127.0.0.1:${port}/` };
}

async function stop(server) {
  const gone = new Promise((resolve) => server.once('exit', resolve));
  server.kill();
  await gone;
}

async function update() {
  const [older, newer] = [buildOf('A'), buildOf('B')];
  const site = path.join(scratch, 'site');
  // Files 60 days old, which a browser takes as fresh for days when the
  // server sends no Cache-Control.
  install(older, site, new Date(Date.now() - 60 * 24 * 3600 * 1000));
  // Another copy of the page on the same server, which the update leaves
  // alone.
  install(older, path.join(site, 'other'));
  const { server, at } = await serve(site);
  const context = await browser.newContext();
  try {
    const other = await context.newPage();
    await other.goto(`${at}other/`);
    await other.waitForSelector('body[data-offline=ready]');
    await other.close();
    const page = await context.newPage();
    await page.goto(at);
    await page.waitForSelector('body[data-offline=ready]');
    expectSame('update: the first visit shows build A', expected('A'), await shown(page));
    expectSame('update: build A kept', 'taken in', await updated(page));
    expectSame('update: the kept files are build A', expectedKept('A'), await kept(page));

    // Half an update: the new index.html and worker beside the old scripts.
    // The page may fail to start, but it never runs a mix, and the version
    // kept stays whole.
    install(newer, site, null, ['index.html', WORKER]);
    await page.reload();
    const half = JSON.parse(await marks(page));
    expect('update: half copied, the page runs no old script under the new index.html',
           half.every((mark) => mark.endsWith('=B')), JSON.stringify(half));
    await updated(page);
    expectSame('update: half copied, the kept files stay build A', expectedKept('A'), await kept(page));

    install(newer, site);
    await page.reload();
    const first = await shown(page);
    expect('update: the first reload shows one build whole', first === expected('A') || first === expected('B'),
           first);
    await page.reload();
    expectSame('update: the second reload shows build B', expected('B'), await shown(page));
    const tab = await context.newPage();
    await tab.goto(at);
    expectSame('update: a new tab shows build B', expected('B'), await shown(tab));
    expectSame('update: build B taken in', 'taken in', await updated(page));
    expectSame('update: the kept files are build B, and only they', expectedKept('B'), await kept(page));

    await stop(server);
    await page.reload();
    expectSame('update: offline, a reload shows build B', expected('B'), await shown(page));
    const offlineTab = await context.newPage();
    await offlineTab.goto(at);
    expectSame('update: offline, a new tab shows build B', expected('B'), await shown(offlineTab));
    const guide = await offlineTab.goto(`${at}user-guide.html`)
      .then((response) => response.text(), (error) => `no guide: ${error.message.split('\n')[0]}`);
    expect('update: offline, the users\' guide of build B', guide.includes('user-guide.html rtpentry-test-build=B'),
           guide.slice(0, 200));
    const otherShown = await offlineTab.goto(`${at}other/`)
      .then(() => shown(offlineTab), (error) => `no page: ${error.message.split('\n')[0]}`);
    expectSame('update: offline, the other copy still shows its build A', expected('A'), otherShown);
    const firstBuild = { [expected('A')]: 'build A', [expected('B')]: 'build B' }[first] || `a mix: ${first}`;
    console.log(`kept files: after the update the first reload showed ${firstBuild}`);
  } finally {
    await context.close();
    if (server.exitCode === null && server.signalCode === null) await stop(server);
  }
}

// --- The files of a run -------------------------------------------------------

async function choose(page, name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  await page.setInputFiles('#files', file);
  await chosen(page, name);
}

function chosen(page, name) {
  return page.waitForFunction((wanted) => [...document.querySelectorAll('#chosen button')]
    .some((button) => button.textContent === wanted), name);
}

// As the file is dropped on the page.
async function drop(page, name, bytes) {
  await page.evaluate(([dropped, text]) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([text], dropped));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, [name, bytes.toString('latin1')]);
  await chosen(page, name);
}

async function offered(page) {
  await page.waitForSelector('body[data-state=ended]');
  if (await page.isHidden('#download')) return null;
  const [taken] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const saved = path.join(outputDirectory, 'kept-files-result.rtp');
  await taken.saveAs(saved);
  return fs.readFileSync(saved);
}

// The user's own result.rtp of an earlier run, chosen or dropped while the
// program runs: the run's result stays the program's.
async function runFiles() {
  const old = Buffer.from('OLD\r\n[ atoms ]\r\n  C1  CH3  0.000  0\r\n', 'latin1');
  const big = enlarged(ethanol, 75000);
  const cases = [
    { name: 'chosen at the final question', topology: ['ethanol.itp', ethanol],
      during: async (page) => {
        await page.waitForSelector('body[data-waiting=yes]');
        await choose(page, 'result.rtp', old);
      } },
    // The run is held with part of its result written while the file is
    // dropped, then goes on.
    { name: 'dropped during the conversion', topology: ['big.itp', big], held: true,
      during: async (page) => {
        expect('dropped during the conversion: under way when dropped', (await heldRun(page)) !== null,
               'the run ended first: did not test a drop during the conversion');
        await drop(page, 'result.rtp', old);
        expect('dropped during the conversion: while it converts',
               await page.evaluate(() => document.body.dataset.state === 'running' &&
                                         document.body.dataset.waiting !== 'yes'));
        await page.evaluate(() => rtpentryHost.releaseForTest && rtpentryHost.releaseForTest());
      } },
  ];
  for (const { name, topology: [itpName, bytes], held, during } of cases) {
    const context = await browser.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    await page.goto(url);
    await choose(page, itpName, bytes);
    if (held) await page.evaluate(holdRunForTest);
    await send(page, itpName);
    await during(page);
    await send(page, '');
    const result = await offered(page);
    const linux = runLinux({ [itpName]: bytes }, `${itpName}\n\n`);
    expectSame(`${name}: finished`, 'Finished: exit status 0.', await page.textContent('#status'));
    expect(`${name}: the download is the program's result.rtp`, result !== null && result.equals(linux.result),
           `${result === null ? 'none' : `${result.length} bytes`}, the program wrote ${linux.result.length}`);
    expect(`${name}: the entry shown is the program's`,
           (await page.textContent('#entry-text')).startsWith(linux.result.toString('latin1').slice(0, 200).replaceAll('\r\n', '\n')));
    await context.close();
  }

  // Stopped before it opened anything: the run wrote no result.rtp, so none
  // is offered, though one was chosen.
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('body[data-waiting=yes]');
  await choose(page, 'result.rtp', old);
  await page.click('#stop');
  expectSame('stopped at the first question: no result.rtp offered', null, await offered(page));
  await context.close();
}

try {
  fs.mkdirSync(outputDirectory, { recursive: true });
  await update();
  await runFiles();
} finally {
  await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}

summary('kept files');
