// A page damaged in its copy, in headless Chromium and Firefox, opened from
// its folder as a copy is: each script and data file that index.html loads
// missing, cut in the middle, and cut before its last line (a cut at a line's
// end that still parses), and index.html alone. Each says "The page is
// damaged" with the file's name and "Copy the page again", never the silent
// "loading" of before. With JavaScript off (Chromium), index.html's own
// text says what to do.
//
//   node damage_test.mjs MODULES_DIRECTORY
//
// Ends with the line "damage: N passed, N failed".
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { expect, launchChromium, launchFirefox, summary } from './checks.mjs';

const [modules] = process.argv.slice(2);
const requireModule = createRequire(path.join(path.resolve(modules), 'node_modules', '.'));
const { chromium } = requireModule('playwright-core');
const puppeteer = requireModule('puppeteer-core');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const webFolder = path.join(root, 'build', 'wasm', 'web');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-damage-'));

const scripts = [...fs.readFileSync(path.join(webFolder, 'index.html'), 'utf8').matchAll(/<script src="([^"?]+)/g)]
  .map((match) => match[1]);

// Each damage: its label, the files it names, what it does to a copy.
const damages = [];
for (const name of scripts) {
  const bytes = fs.readFileSync(path.join(webFolder, name));
  const lastLine = bytes.lastIndexOf(0x0a, bytes.length - 2) + 1;
  damages.push([`${name} missing`, [name], (folder) => fs.rmSync(path.join(folder, name))]);
  damages.push([`${name} cut in the middle`, [name],
                (folder) => fs.writeFileSync(path.join(folder, name), bytes.subarray(0, bytes.length >> 1))]);
  damages.push([`${name} cut before its last line`, [name],
                (folder) => fs.writeFileSync(path.join(folder, name), bytes.subarray(0, lastLine))]);
}
damages.push(['index.html alone', scripts, (folder) => {
  for (const name of fs.readdirSync(folder)) if (name !== 'index.html') fs.rmSync(path.join(folder, name), { recursive: true });
}]);

const copies = damages.map(([label, names, damage], i) => {
  const folder = path.join(scratch, String(i));
  fs.cpSync(webFolder, folder, { recursive: true });
  damage(folder);
  return { label, names, at: pathToFileURL(path.join(folder, 'index.html')).href };
});

// What the page says once it has given up: the status line, or what it
// shows after a time limit that only bounds a hang (a Playwright or
// Puppeteer page).
async function said(page) {
  const failed = await page.waitForSelector('body[data-state=failed]', { timeout: 10000 }).then(() => true, () => false);
  const { status, usable } = await page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    usable: ['files', 'line', 'enter', 'stop'].filter((id) => !document.getElementById(id).disabled),
  }));
  return { status: failed ? status : `no failed state within 10 s (a bound on a hang); the status: ${status}`, usable };
}

function check(browserName, { label, names }, { status, usable }) {
  const named = names.every((name) => status.includes(name));
  expect(`${browserName}, ${label}: "The page is damaged", the file named, "Copy the page again"`,
         /^The page is damaged: .* did not load whole.*Copy the page again/.test(status) && named, status);
  expect(`${browserName}, ${label}: no control seems to work`, usable.length === 0, usable.join(' '));
}

const chromiumBrowser = await launchChromium(chromium);
const firefox = await launchFirefox(puppeteer);
try {
  const context = await chromiumBrowser.newContext();
  for (const [browserName, newPage] of [['Chromium', () => context.newPage()], ['Firefox', () => firefox.newPage()]]) {
    for (const copy of copies) {
      const page = await newPage();
      await page.goto(copy.at);
      check(browserName, copy, await said(page));
      await page.close();
    }
  }
  await context.close();

  // No script runs at all: index.html's own words.
  const noScripts = await chromiumBrowser.newContext({ javaScriptEnabled: false });
  const page = await noScripts.newPage();
  await page.goto(pathToFileURL(path.join(webFolder, 'index.html')).href);
  const text = await page.innerText('#end');
  expect('JavaScript off: the page says it runs no scripts and how to start it',
         /runs no JavaScript for this page.*turn\s+JavaScript on/s.test(text) && /Copy the page again/.test(text), text);
  await noScripts.close();
} finally {
  await chromiumBrowser.close();
  await firefox.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}

summary('damage');
