// The page in Debian's headless Firefox ESR, driven over WebDriver BiDi by
// puppeteer-core (Playwright's Firefox driver needs a Firefox of its own):
// the dialogue with a wrong name first, over http and from the page's
// folder, a topology cut short, Stop at the final question and during a
// long conversion, the names of PRODRG's downloads in a batch, and a page
// damaged in its copy; each beside the Linux program.
//
//   node firefox_test.mjs URL LINUX_PROGRAM MODULES_DIRECTORY
//
// Ends with the line "firefox: N passed, N failed".
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';

import {
  batchOfNames, enlarged, expect, expectLinksFreed, expectSame, expectedEnd, heldRun, holdRunForTest, launchFirefox,
  linuxRunner, summary,
} from './checks.mjs';

const [url, linuxProgramName, modules] = process.argv.slice(2);
const runLinux = linuxRunner(linuxProgramName);
const puppeteer = createRequire(path.join(path.resolve(modules), 'node_modules', '.'))('puppeteer-core');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const ethanol = fs.readFileSync(path.join(root, 'examples', 'ethanol.itp'));
const realTopologies = path.join(process.env.RTPENTRY_SHARED_DIR || path.join(root, '..', 'shared'), 'testdata', 'prodrg');
const interruptLine = 'rtpentry: error (200): program aborting due to control-C event\r\r\n';

const browser = await launchFirefox(puppeteer);

async function openPage(at = url) {
  const page = await browser.newPage();
  const started = Date.now();
  await page.goto(at);
  await page.waitForSelector('body[data-waiting=yes]');
  return { page, loadMillis: Date.now() - started };
}

async function choose(page, files) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-firefox-'));
  const paths = Object.entries(files).map(([name, bytes]) => {
    fs.writeFileSync(path.join(directory, name), bytes);
    return path.join(directory, name);
  });
  await (await page.$('#files')).uploadFile(...paths);
  await page.waitForFunction((count) => document.querySelectorAll('#chosen button').length === count, {},
                             paths.length);
  fs.rmSync(directory, { recursive: true });
}

async function send(page, line) {
  await page.waitForSelector('body[data-waiting=yes]');
  const before = await page.evaluate(() => Number(document.body.dataset.linesRead || 0));
  await page.$eval('#line', (field, text) => { field.value = text; }, line);
  await page.focus('#line');
  await page.keyboard.press('Enter');
  await page.waitForFunction((count) => Number(document.body.dataset.linesRead || 0) > count, {}, before);
}

// The end of the run, and the download as the page offers it: its length
// and SHA-256 (a long result would not cross the driver's connection well).
async function ended(page) {
  await page.waitForSelector('body[data-state=ended]');
  return page.evaluate(async () => {
    const link = document.getElementById('download');
    let result = null;
    if (!link.hidden) {
      const bytes = await (await fetch(link.href)).arrayBuffer();
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      result = `${bytes.byteLength} bytes, SHA-256 ${Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('')}`;
    }
    return {
      output: [...document.querySelectorAll('#console .out')].map((s) => s.textContent).join(''),
      error: [...document.querySelectorAll('#console .err')].map((s) => s.textContent).join(''),
      words: document.getElementById('status').textContent,
      details: document.getElementById('details').textContent,
      result,
      size: result === null ? 0 : Number(result.split(' ')[0]),
    };
  });
}

// The same for bytes here.
function described(bytes) {
  return bytes === null ? null
    : `${bytes.length} bytes, SHA-256 ${crypto.createHash('sha256').update(bytes).digest('hex')}`;
}

try {
  for (const [name, at] of [['over http', url],
                            ['from its folder', pathToFileURL(path.join(root, 'build', 'wasm', 'web', 'index.html')).href]]) {
    const { page, loadMillis } = await openPage(at);
    await choose(page, { 'ethanol.itp': ethanol });
    for (const line of ['missing.itp', 'ethanol.itp', '']) await send(page, line);
    const shown = await ended(page);
    const linux = runLinux({ 'ethanol.itp': ethanol }, 'missing.itp\nethanol.itp\n\n');
    expectSame(`${name}: a wrong name, then the example: standard output`, linux.output, shown.output);
    expectSame(`${name}: result.rtp`, described(linux.result), shown.result);
    expectSame(`${name}: in words`, 'Finished: exit status 0.', shown.words);
    console.log(`firefox: ${name}, loaded and at the first prompt in ${loadMillis} ms`);
    await page.close();
  }

  {
    const text = ethanol.toString('latin1');
    const cut = Buffer.from(text.slice(0, text.indexOf('[ bonds ]') + 40), 'latin1');
    const { page } = await openPage();
    await choose(page, { 'cut.itp': cut });
    await send(page, 'cut.itp');
    const shown = await ended(page);
    const linux = runLinux({ 'cut.itp': cut }, 'cut.itp\n\n');
    expectSame('cut short: diagnostic 24', linux.error.split('\n')[0], shown.error.split('\n')[0]);
    expect('cut short: in words, the exit status on a line of its own',
           shown.words.startsWith('Ended by diagnostic 24: end-of-file during read') &&
           shown.details.startsWith(`Exit status ${linux.status}: what a script that runs rtpentry on Linux gets`),
           `${shown.words} / ${shown.details}`);
    expectSame('cut short: the partial result.rtp', described(linux.result), shown.result);
    await page.close();
  }

  {
    const { page } = await openPage();
    await choose(page, { 'ethanol.itp': ethanol });
    await send(page, 'ethanol.itp');
    await page.waitForSelector('body[data-waiting=yes]');
    await page.click('#stop');
    const shown = await ended(page);
    expectSame('Stop at the final question: diagnostic 200', interruptLine, shown.error);
    expectSame('Stop at the final question: result.rtp',
               described(runLinux({ 'ethanol.itp': ethanol }, 'ethanol.itp\n\n').result), shown.result);
    await page.close();
  }

  {
    const big = enlarged(ethanol, 75000);
    const complete = runLinux({ 'big.itp': big }, 'big.itp\n\n').result;
    const { page } = await openPage();
    await choose(page, { 'big.itp': big });
    // The Stop button's place, found before the run: a click there is one
    // round of the driver's input (a located click takes three).
    const box = await (await page.$('#stop')).boundingBox();
    // Held at its first pause for the page with part of the result
    // written, until Stop.
    await page.evaluate(holdRunForTest);
    await send(page, 'big.itp');
    const held = await heldRun(page);
    expect('long conversion: under way when Stop comes (else it did not test Stop)', held !== null,
           'the run ended before it gave way to the page: did not test Stop');
    const state = await page.evaluate(() => document.body.dataset.state);
    expect('long conversion: the page answers while it runs', state === 'running', state);
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const shown = await ended(page);
    expectSame('long conversion: diagnostic 200 alone', interruptLine, shown.error);
    const prefix = complete.subarray(0, shown.size);
    expect('long conversion: whole records of the full result, not all of it',
           shown.size < complete.length && shown.size >= held && prefix.toString('latin1').endsWith('\r\n') &&
           shown.result === described(prefix),
           `${shown.size} of ${complete.length} bytes, ${held} when held`);
    console.log(`firefox: Stop during a conversion of ${big.length} bytes, held with ${held} bytes written, ` +
                `left ${shown.size} of ${complete.length} bytes`);
    await page.close();
  }
  // The names of PRODRG's downloads and of users' files in one batch:
  // each run typed as the program reads the name, none left waiting; then
  // a new batch lets the old table's downloads go.
  {
    const real = ['josoga2-unk44', 'surabhilata-unk34'].map((name) => path.join(realTopologies, name, 'DRGGMX.ITP'));
    const [first, second] = real.map((file) => (fs.existsSync(file) ? fs.readFileSync(file) : ethanol));
    const batch = batchOfNames(ethanol, first, second);
    const { page } = await openPage();
    await choose(page, Object.fromEntries(batch.map(({ name, bytes }) => [name, bytes])));
    const chip = await page.evaluate(() => {
      [...document.querySelectorAll('#chosen button')].find((b) => b.textContent === 'DRGGMX (1).ITP').click();
      return document.getElementById('line').value;
    });
    expectSame('chip of DRGGMX (1).ITP: the name in apostrophes', "'DRGGMX (1).ITP'", chip);
    const rows = async () => {
      await page.click('#convert-each');
      await page.waitForSelector('body[data-batch=done]', { timeout: 60000 });
      return page.$$eval('#batch-rows tr', async (trs) => Promise.all(trs.map(async (tr) => {
        const link = tr.querySelector('a');
        let result = null;
        if (link) {
          const bytes = await (await fetch(link.href)).arrayBuffer();
          const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
          result = `${bytes.byteLength} bytes, SHA-256 ${Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('')}`;
        }
        return { name: tr.children[0].textContent, end: tr.children[1].textContent, link: link && link.href, result };
      })));
    };
    const shown = await rows();
    for (const { name, typed, bytes } of batch) {
      const linux = runLinux({ [name]: bytes }, `${typed}\n\n`);
      const row = shown.find((r) => r.name === name);
      expect(`batch: ${JSON.stringify(name)}: its end in words`, row && row.end.startsWith(expectedEnd(linux)),
             `${row && row.end} (Linux: ${linux.error.split('\n')[0] || 'exit status ' + linux.status})`);
      const holdsRecords = linux.result !== null && linux.result.includes('\r\n');
      expectSame(`batch: ${JSON.stringify(name)}: its entry`, holdsRecords ? described(linux.result) : null, row && row.result);
    }
    expect('batch: no run left waiting', await page.evaluate(() => document.body.dataset.waiting !== 'yes' &&
                                                                 document.getElementById('entry').hidden));
    const oldLinks = shown.map((row) => row.link).filter(Boolean);
    await rows();
    await expectLinksFreed(page, oldLinks);
    await page.close();
  }

  // A page whose rtpentry-program.js was cut short in its copy.
  {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-firefox-damaged-'));
    fs.cpSync(path.join(root, 'build', 'wasm', 'web'), folder, { recursive: true });
    const program = path.join(folder, 'rtpentry-program.js');
    fs.writeFileSync(program, fs.readFileSync(program).subarray(0, 50000));
    const page = await browser.newPage();
    await page.goto(pathToFileURL(path.join(folder, 'index.html')).href);
    await page.waitForSelector('body[data-state=failed]');
    const said = await page.$eval('#status', (status) => status.textContent);
    expect('rtpentry-program.js cut short: "copy the page again"',
           /^The page is damaged: rtpentry-program\.js did not load whole.*Copy the page again/.test(said), said);
    await page.close();
    fs.rmSync(folder, { recursive: true });
  }
} finally {
  await browser.close();
}

summary('firefox');
