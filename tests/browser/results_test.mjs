// What the page offers of a run's result.rtp, in headless Chromium and
// Firefox, beside the Linux program: a complete entry as it is; the
// non-empty result of a run that failed (a topology cut short) as
// incomplete, with its diagnostic beside it; an empty result.rtp (an empty
// topology) not at all; the same in a batch's rows.
//
//   node results_test.mjs URL LINUX_PROGRAM MODULES_DIRECTORY
//
// Ends with the line "results: N passed, N failed".
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

import { expect, expectSame, launchChromium, launchFirefox, linuxRunner, summary } from './checks.mjs';

const [url, linuxProgramName, modules] = process.argv.slice(2);
const runLinux = linuxRunner(linuxProgramName);
const requireModule = createRequire(path.join(path.resolve(modules), 'node_modules', '.'));
const { chromium } = requireModule('playwright-core');
const puppeteer = requireModule('puppeteer-core');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const ethanol = fs.readFileSync(path.join(root, 'examples', 'ethanol.itp'));
const text = ethanol.toString('latin1');
const files = {
  'ethanol.itp': ethanol,
  'cut.itp': Buffer.from(text.slice(0, text.indexOf('[ bonds ]') + 40), 'latin1'),
  'empty.itp': Buffer.alloc(0),
};

// The files dropped on the page, as a user drops them (both drivers).
function drop(page) {
  return page.evaluate((chosen) => {
    const transfer = new DataTransfer();
    for (const [name, bytes] of chosen) transfer.items.add(new File([new Uint8Array(bytes)], name));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, Object.entries(files).map(([name, bytes]) => [name, [...bytes]]));
}

// One line typed and entered, once the program waits for it.
async function send(page, line) {
  await page.waitForSelector('body[data-waiting=yes]');
  await page.evaluate((typed) => {
    document.getElementById('line').value = typed;
    document.getElementById('input').requestSubmit();
  }, line);
  const echoed = (typed) => document.getElementById('console').textContent.includes(typed);
  // Playwright takes the argument before the options, Puppeteer after them.
  await (typeof page.context === 'function' ? page.waitForFunction(echoed, line) : page.waitForFunction(echoed, {}, line));
}

// What the page offers: the link's words and bytes, the note beside it.
function offered(page, selector) {
  return page.evaluate(async (wanted) => {
    const link = document.querySelector(wanted);
    if (!link || link.hidden) return null;
    const bytes = [...new Uint8Array(await (await fetch(link.href)).arrayBuffer())];
    const partial = document.getElementById('partial');
    return { words: link.textContent, bytes, note: partial.hidden ? '' : partial.textContent };
  }, selector);
}

async function check(browserName, page) {
  await page.goto(url);
  await page.waitForSelector('body[data-waiting=yes]');
  await drop(page);
  await page.waitForFunction(() => document.querySelectorAll('#chosen button').length === 3);
  // Single runs: each topology typed, then the final Enter.
  for (const name of Object.keys(files)) {
    const linux = runLinux({ [name]: files[name] }, `${name}\n\n`);
    await send(page, name);
    if (linux.status === 0) await send(page, '');
    await page.waitForSelector('body[data-state=ended]');
    const shown = await offered(page, '#download');
    const label = `${browserName}, ${name}`;
    if (linux.result === null || linux.result.length === 0) {
      expectSame(`${label}: an empty result.rtp, no download`, null, shown && shown.words);
      expect(`${label}: no entry shown`, await page.evaluate(() => document.getElementById('entry').hidden));
    } else if (linux.status === 0) {
      expect(`${label}: offered as complete`, shown && !/incomplete/.test(shown.words) && shown.note === '',
             shown && shown.words);
      expect(`${label}: the program's bytes`, shown && Buffer.from(shown.bytes).equals(linux.result));
    } else {
      const diagnostic = /\((\d+)\): ([^,]*)/.exec(linux.error);
      // Named after its topology, as every download is.
      expectSame(`${label}: offered as incomplete, with its diagnostic`,
                 `Download ${name.replace('.itp', '.rtp')} (${linux.result.length} bytes, incomplete: ` +
                 `diagnostic ${diagnostic[1]}: ` +
                 `${diagnostic[2]})`, shown && shown.words);
      expect(`${label}: the note beside it names the diagnostic`,
             shown && shown.note.startsWith(`The run did not end normally (diagnostic ${diagnostic[1]}: `), shown && shown.note);
      expect(`${label}: the program's bytes`, shown && Buffer.from(shown.bytes).equals(linux.result));
    }
    await page.evaluate(() => document.getElementById('again').click());
  }
  // The batch: the same, row by row.
  await page.evaluate(() => document.getElementById('convert-each').click());
  await page.waitForSelector('body[data-batch=done]');
  for (const [i, name] of Object.keys(files).entries()) {
    const linux = runLinux({ [name]: files[name] }, `${name}\n\n`);
    const shown = await offered(page, `#batch-rows tr:nth-child(${i + 1}) a`);
    const label = `${browserName}, batch, ${name}`;
    const rtp = name.replace('.itp', '.rtp');
    if (linux.result === null || linux.result.length === 0) {
      expectSame(`${label}: an empty result.rtp, no download`, null, shown && shown.words);
    } else if (linux.status === 0) {
      expectSame(`${label}: offered as complete`, `${rtp} (${linux.result.length} bytes)`, shown && shown.words);
    } else {
      const diagnostic = /\((\d+)\): ([^,]*)/.exec(linux.error);
      expectSame(`${label}: offered as incomplete, with its diagnostic`,
                 `${rtp} (${linux.result.length} bytes, incomplete: diagnostic ${diagnostic[1]}: ${diagnostic[2]})`,
                 shown && shown.words);
      expect(`${label}: the program's bytes`, shown && Buffer.from(shown.bytes).equals(linux.result));
    }
  }
}

const chromiumBrowser = await launchChromium(chromium);
const firefox = await launchFirefox(puppeteer);
try {
  const context = await chromiumBrowser.newContext();
  await check('Chromium', await context.newPage());
  await context.close();
  const page = await firefox.newPage();
  await check('Firefox', page);
  await page.close();
} finally {
  await chromiumBrowser.close();
  await firefox.close();
}

summary('results');
