// A long result.rtp in headless Chromium and Firefox, beside the Linux
// program: the pane shows the lines in sight with LF line ends, and
// scrolling reaches every line, the first and the last among them; Copy puts
// all of it on the clipboard with LF line ends; the download is the
// program's bytes, CR LF included. Two lengths: one the pane holds at a
// line's height each, one taller than a browser lays out, scrolled by the
// fraction.
//
//   node big_result_test.mjs URL LINUX_PROGRAM MODULES_DIRECTORY
//
// Ends with the line "big result: N passed, N failed".
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

import { enlarged, expect, expectSame, launchChromium, linuxRunner, summary } from './checks.mjs';

const [url, linuxProgramName, modules] = process.argv.slice(2);
const runLinux = linuxRunner(linuxProgramName);
const requireModule = createRequire(path.join(path.resolve(modules), 'node_modules', '.'));
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const ethanol = fs.readFileSync(path.join(root, 'examples', 'ethanol.itp'));
const LIMIT = 120000;  // bounds a hang only

// What the clipboard is given, kept for the test, in either browser.
function keepClipboard() {
  globalThis.copiedText = null;
  if (navigator.clipboard) navigator.clipboard.writeText = async (text) => { globalThis.copiedText = text; };
}

// The two browsers behind one interface.
async function chromiumPages() {
  const browser = await launchChromium(requireModule('playwright-core').chromium);
  return {
    browser,
    async open() {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      await page.addInitScript(keepClipboard);
      await page.goto(url);
      return {
        choose: (file) => page.setInputFiles('#files', file),
        until: (fn, arg) => page.waitForFunction(fn, arg, { timeout: LIMIT }),
        run: (fn, arg) => page.evaluate(fn, arg),
        click: (selector) => page.click(selector),
        close: () => context.close(),
      };
    },
  };
}
async function firefoxPages() {
  const browser = await requireModule('puppeteer-core').launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr',
                                                                 headless: true });
  return {
    browser,
    async open() {
      const page = await browser.newPage();
      await page.setViewport({ width: 1280, height: 800 });
      await page.evaluateOnNewDocument(keepClipboard);
      await page.goto(url);
      return {
        choose: async (file) => (await page.$('#files')).uploadFile(file),
        until: (fn, arg) => page.waitForFunction(fn, { timeout: LIMIT }, arg),
        run: (fn, arg) => page.evaluate(fn, arg),
        click: (selector) => page.click(selector),
        close: () => page.close(),
      };
    },
  };
}

// The pane scrolled to `fraction` of its height (1: the bottom): the number
// of the first line in sight and the text in sight.
function scrolledTo(fraction) {
  const pane = document.getElementById('entry-text');
  pane.scrollTop = fraction * (pane.scrollHeight - pane.clientHeight);
  pane.dispatchEvent(new Event('scroll'));
  return { first: Number(pane.dataset.firstLine), text: pane.querySelector('.in-sight').textContent,
           caption: document.getElementById('entry-lines').textContent };
}

async function check(engine, name, times) {
  const big = enlarged(ethanol, times);
  const linux = runLinux({ 'big.itp': big }, 'big.itp\n\n').result;
  const lines = linux.toString('latin1').replaceAll('\r\n', '\n').split('\n').slice(0, -1);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-big-'));
  fs.writeFileSync(path.join(folder, 'big.itp'), big);
  const page = await engine.open();
  await page.until(() => document.body.dataset.waiting === 'yes');
  await page.choose(path.join(folder, 'big.itp'));
  await page.until(() => document.querySelector('#chosen button') !== null);
  await page.run(() => {
    for (const typed of ['big.itp', '']) {
      document.getElementById('line').value = typed;
      document.getElementById('input').requestSubmit();
    }
  });
  await page.until(() => document.body.dataset.state === 'ended' &&
                         document.getElementById('entry-text').dataset.lines !== undefined);
  const what = `${name}, ${lines.length} lines`;
  expectSame(`${what}: the pane knows every line`, String(lines.length),
             await page.run(() => document.getElementById('entry-text').dataset.lines));

  // Scrolling: the lines in sight are the entry's lines from the first one
  // in sight on, at the top, at the bottom (its last line) and between.
  let lastFirst = 0;
  for (const fraction of [0, 0.001, 0.25, 0.5, 0.999, 1]) {
    const seen = await page.run(scrolledTo, fraction);
    const shown = seen.text.split('\n').slice(0, -1);
    const expected = lines.slice(seen.first - 1, seen.first - 1 + shown.length);
    expect(`${what}: scrolled to ${fraction} of the pane, the lines in sight are the entry's, from line ${seen.first}`,
           shown.length > 10 && shown.join('\n') === expected.join('\n') && seen.first >= lastFirst,
           `${shown.length} lines shown; first shown ${JSON.stringify(shown[0])}, expected ${JSON.stringify(expected[0])}`);
    if (fraction === 0) expectSame(`${what}: at the top, the first line`, 1, seen.first);
    if (fraction === 1) {
      expectSame(`${what}: at the bottom, the last line`, lines[lines.length - 1], shown[shown.length - 1]);
      const count = lines.length.toLocaleString('en-US');
      expect(`${what}: at the bottom, the caption says the last lines are in sight`,
             seen.caption.endsWith(` to ${count} of ${count}.`), seen.caption);
    }
    lastFirst = seen.first;
  }

  // Copy: every line, LF line ends.
  await page.click('#copy');
  await page.until(() => globalThis.copiedText !== null);
  const copied = await page.run(() => ({ length: globalThis.copiedText.length,
                                         sameEnd: globalThis.copiedText.endsWith('\n') && !globalThis.copiedText.includes('\r') }));
  const copiedHash = await page.run(async () => {
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(globalThis.copiedText));
    return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
  });
  const expectedCopy = Buffer.from(lines.join('\n') + '\n', 'latin1');
  expect(`${what}: Copy gives every line, with LF line ends`,
         copied.sameEnd && copied.length === expectedCopy.length &&
         copiedHash === crypto.createHash('sha256').update(expectedCopy).digest('hex'),
         `${copied.length} characters copied of ${expectedCopy.length}`);

  // The download: the program's bytes, CR LF included.
  await page.until(() => document.getElementById('download').hasAttribute('href'));
  const offered = await page.run(async () => {
    const bytes = await (await fetch(document.getElementById('download').href)).arrayBuffer();
    const digest = await crypto.subtle.digest('SHA-256', bytes);
    return { length: bytes.byteLength, hash: Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('') };
  });
  expect(`${what}: the download is the program's result.rtp, CR LF line ends`,
         offered.length === linux.length && offered.hash === crypto.createHash('sha256').update(linux).digest('hex'),
         `${offered.length} bytes of ${linux.length}`);
  await page.close();
  fs.rmSync(folder, { recursive: true });
}

for (const [name, start] of [['chromium', chromiumPages], ['firefox', firefoxPages]]) {
  const engine = await start();
  try {
    // About 180 000 lines: a line's height each. About 700 000: taller
    // than the pane is made, scrolled by the fraction.
    await check(engine, `${name}, a line's height each`, 20000);
    await check(engine, `${name}, by the fraction`, 75000);
  } finally {
    await engine.browser.close();
  }
}

summary('big result');
