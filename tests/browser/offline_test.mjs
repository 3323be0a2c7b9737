// The page's folder as the build left it, and as its .zip unpacks, kept for
// use offline in headless Chromium and Firefox: after one visit over http
// and with the server gone, the page runs, the users' guide shows, and every
// file of the folder that the page or the guide links to comes byte for
// byte as the folder holds it. A service worker missing or cut short in the
// copy on a server is said to be damage, and the page runs all the same.
//
//   node offline_test.mjs MODULES_DIRECTORY
//
// Each folder is served by a server of the test's own, which it then shuts
// down (the browsers' offline switches leave a service worker's own
// requests alone). Ends with the line "offline: N passed, N failed".
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

import { expect, expectSame, launchChromium, launchFirefox, summary } from './checks.mjs';

const [modules] = process.argv.slice(2);
const requireModule = createRequire(path.join(path.resolve(modules), 'node_modules', '.'));
const { chromium } = requireModule('playwright-core');
const puppeteer = requireModule('puppeteer-core');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const build = path.join(root, 'build', 'wasm');
const webFolder = path.join(build, 'web');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-offline-'));

// The addresses of files of the folder that its pages link to (index.html
// included: the guide links back to it), each with the file's name.
function linkedFiles(folder) {
  const linked = new Map();
  for (const page of ['index.html', 'user-guide.html']) {
    const text = fs.readFileSync(path.join(folder, page), 'utf8');
    for (const [, address] of text.matchAll(/(?:href|src)="([^"#]*)/g)) {
      if (address !== '' && !/^[a-z][a-z0-9+.-]*:|^\//.test(address)) {
        linked.set(address, decodeURIComponent(address.replace(/\?.*/, '')));
      }
    }
  }
  return [...linked].sort();
}

// The unpacked .zip of the version that the page's footer names: its one
// folder.
function unpackedZip() {
  const footer = /<span id="version">([^<]*)<\/span>/.exec(fs.readFileSync(path.join(webFolder, 'index.html'), 'utf8'));
  const zip = `rtpentry-${footer[1]}-web.zip`;
  const into = path.join(scratch, 'zip');
  const done = spawnSync('python3', ['-m', 'zipfile', '-e', path.join(build, zip), into], { encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`unzip ${zip}: ${done.stderr}`);
  return path.join(into, path.basename(zip, '.zip'));
}

// The stamp of the folder as built is its stamp once it holds every file:
// stamped again, a copy is the same bytes.
function checkStampedWhole() {
  const copy = path.join(scratch, 'stamped-again');
  fs.cpSync(webFolder, copy, { recursive: true });
  const done = spawnSync('python3', [path.join(root, 'web', 'stamp_page.py'), copy], { encoding: 'utf8' });
  expectSame('stamp_page.py stamps a copy of the built folder', 0, done.status);
  for (const name of ['index.html', 'service_worker.js']) {
    expect(`the build stamped its folder whole: ${name} stamped again is the same`,
           fs.readFileSync(path.join(copy, name)).equals(fs.readFileSync(path.join(webFolder, name))));
  }
}

function serve(folder) {
  const types = { '.html': 'text/html', '.js': 'text/javascript' };
  const server = http.createServer((request, response) => {
    const name = path.join(folder, decodeURIComponent(new URL(request.url, 'http://x').pathname)
      .replace(/\/$/, '/index.html'));
    if (!name.startsWith(folder) || !fs.existsSync(name) || !fs.statSync(name).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[path.extname(name)] || 'application/octet-stream' });
    response.end(fs.readFileSync(name));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function shutDown(server) {
  return new Promise((resolve) => {
    server.close(resolve);
    server.closeAllConnections();
  });
}

// One folder in one browser: `page` a Playwright or Puppeteer page.
async function offline(label, page, folder) {
  const server = await serve(folder);
  const at = `http://127.0.0.1:${server.address().port}/`;
  try {
    await page.goto(at);
    await page.waitForSelector('body[data-offline=ready]', { timeout: 30000 });
  } finally {
    await shutDown(server);
  }
  const gone = await page.evaluate(() => fetch('not-kept.txt').then(() => 'answered', () => 'failed'));
  expectSame(`${label}: the server is gone`, 'failed', gone);
  await page.reload();
  const started = await page.waitForSelector('body[data-waiting=yes]', { timeout: 15000 }).then(() => true, () => false);
  expect(`${label}: offline, the page reloads and the program asks for its topology`, started);

  const files = linkedFiles(folder);
  expect(`${label}: the page links to the users' guide`, files.some(([, name]) => name === 'user-guide.html'),
         files.join(' '));
  const answers = await page.evaluate(async (addresses) => Promise.all(addresses.map(async (address) => {
    try {
      const response = await fetch(address);
      if (!response.ok) return `status ${response.status}`;
      const bytes = new Uint8Array(await response.arrayBuffer());
      return [...bytes].map((byte) => String.fromCharCode(byte)).join('');
    } catch (error) {
      return `no answer: ${error}`;
    }
  })), files.map(([address]) => address));
  files.forEach(([address, name], i) => {
    const expected = fs.readFileSync(path.join(folder, name), 'latin1');
    expect(`${label}: offline, ${address} comes as the folder holds it`, answers[i] === expected,
           answers[i].length < 100 ? answers[i] : `${answers[i].length} bytes, the folder's ${expected.length}`);
  });

  // The guide as a page: shown, not the browser's own error page.
  await page.goto(`${at}user-guide.html#using-resultrtp-with-gromacs`).catch(() => null);
  const guide = await page.evaluate(() => Boolean(document.getElementById('using-resultrtp-with-gromacs')) &&
                                          /users' guide/.test(document.title)).catch(() => false);
  expect(`${label}: offline, the page's link to the users' guide shows it`, guide);
}

// A service worker missing or cut short in the copy on the server: the page
// says it is damaged, and runs.
async function damagedWorker(label, page, folder) {
  const server = await serve(folder);
  try {
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForSelector('body[data-offline=no]', { timeout: 15000 }).catch(() => null);
    const note = await page.evaluate(() => {
      const element = document.getElementById('page-note');
      return element.hidden ? `nothing said (data-offline=${document.body.dataset.offline})` : element.textContent;
    });
    expect(`${label}: "The page is damaged: service_worker.js", "Copy the page again"`,
           /^The page is damaged: service_worker\.js did not load whole.*Copy the page again.*not kept for use offline/
             .test(note), note);
    const asks = await page.waitForSelector('body[data-waiting=yes]', { timeout: 15000 }).then(() => true, () => false);
    expect(`${label}: the program runs all the same`, asks);
  } finally {
    await shutDown(server);
  }
}

function workerDamages() {
  const worker = fs.readFileSync(path.join(webFolder, 'service_worker.js'));
  // Cut inside a block of code from the middle on: a cut that ends in a
  // comment would leave a script that still parses.
  const cut = worker.indexOf('{\n', worker.length >> 1) + 1;
  return [['service_worker.js missing', null], ['service_worker.js cut in the middle', worker.subarray(0, cut)]]
    .map(([label, bytes]) => {
      const folder = path.join(scratch, label.replace(/\W+/g, '-'));
      fs.cpSync(webFolder, folder, { recursive: true });
      if (bytes) fs.writeFileSync(path.join(folder, 'service_worker.js'), bytes);
      else fs.rmSync(path.join(folder, 'service_worker.js'));
      return [label, folder];
    });
}

checkStampedWhole();
const folders = [['the build folder', webFolder], ['the unpacked .zip', unpackedZip()]];
const chromiumBrowser = await launchChromium(chromium);
const firefox = await launchFirefox(puppeteer);
// `check` on `folder` in a context of its own in each browser.
async function inBoth(check, label, folder) {
  const context = await chromiumBrowser.newContext();
  await check(`Chromium, ${label}`, await context.newPage(), folder);
  await context.close();
  const firefoxContext = await firefox.createBrowserContext();
  await check(`Firefox, ${label}`, await firefoxContext.newPage(), folder);
  await firefoxContext.close();
}
try {
  for (const [where, folder] of folders) await inBoth(offline, where, folder);
  for (const [label, folder] of workerDamages()) await inBoth(damagedWorker, label, folder);
} finally {
  await chromiumBrowser.close();
  await firefox.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}

summary('offline');
