// The page in headless Chromium, beside the Linux build: each case chooses
// its topology, types the dialogue into the page's input line, and takes the
// download. The console pane must show the Linux program's standard output,
// and the download must be its result.rtp, byte for byte.
//
//   node page_test.mjs URL LINUX_PROGRAM OUTPUT_DIRECTORY MODULES_DIRECTORY
//
// URL serves build/wasm/web; OUTPUT_DIRECTORY receives ethanol.png, a
// screenshot of the other cases' ends, and the downloads; MODULES_DIRECTORY holds playwright-core. Ends with the line
// "page: N passed, N failed" and exit status 1 when a check failed.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

const [url, linuxProgramName, outputDirectory, modules] = process.argv.slice(2);
const linuxProgram = path.resolve(linuxProgramName);
const { chromium } = createRequire(path.join(path.resolve(modules), 'node_modules', '.'))('playwright-core');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const ethanol = path.join(root, 'examples', 'ethanol.itp');
const sharedDirectory = process.env.RTPENTRY_SHARED_DIR || path.join(root, '..', 'shared');
const realTopologies = path.join(sharedDirectory, 'testdata', 'prodrg');
const interruptLine = 'rtpentry: error (200): program aborting due to control-C event\r\r\n';

let passed = 0;
let failed = 0;
function expect(what, condition, detail = '') {
  if (condition) {
    passed += 1;
  } else {
    failed += 1;
    console.log(`FAIL: ${what}${detail ? `\n      ${detail}` : ''}`);
  }
}
function expectSame(what, expected, got) {
  const show = (value) => JSON.stringify(value === null ? null : String(value)).slice(0, 400);
  expect(what, expected === got ||
         (Buffer.isBuffer(expected) && Buffer.isBuffer(got) && expected.equals(got)),
         `Linux ${show(expected)}\n      page  ${show(got)}`);
}

// The Linux program on `files` with `dialogue` as standard input.
function runLinux(files, dialogue) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-page-'));
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(directory, name), bytes);
  const done = spawnSync(linuxProgram, [], { cwd: directory, input: dialogue });
  const resultPath = path.join(directory, 'result.rtp');
  const result = fs.existsSync(resultPath) ? fs.readFileSync(resultPath) : null;
  fs.rmSync(directory, { recursive: true });
  return { status: done.status, output: done.stdout.toString('latin1'),
           error: done.stderr.toString('latin1').replaceAll(directory, ''), result };
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  // A root user's Chromium runs only without its sandbox.
  chromiumSandbox: process.getuid() !== 0,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});

// A fresh page; `hidePromiseIntegration` takes JSPI away before the page's
// script runs, as a browser without it would be.
async function openPage(hidePromiseIntegration = false) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1000, height: 900 } });
  const page = await context.newPage();
  if (hidePromiseIntegration) {
    await page.addInitScript(() => {
      delete WebAssembly.Suspending;
      delete WebAssembly.promising;
    });
  }
  const started = Date.now();
  await page.goto(url);
  await page.waitForSelector(hidePromiseIntegration ? 'body[data-state=asking]'
                                                    : 'body[data-waiting=yes]');
  return { page, context, loadMillis: Date.now() - started };
}

async function choose(page, files) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-choose-'));
  const paths = Object.entries(files).map(([name, bytes]) => {
    fs.writeFileSync(path.join(directory, name), bytes);
    return path.join(directory, name);
  });
  await page.setInputFiles('#files', paths);
  await page.waitForFunction((count) => document.querySelectorAll('#chosen button').length === count,
                             paths.length);
  fs.rmSync(directory, { recursive: true });
}

// Sends one line when the program waits for it (interactive), or at once.
async function send(page, line, interactive = true) {
  if (interactive) await page.waitForSelector('body[data-waiting=yes]');
  const before = await page.evaluate(() => Number(document.body.dataset.linesRead || 0));
  await page.fill('#line', line);
  await page.press('#line', 'Enter');
  // The program has read it (it may already wait for the next line).
  if (interactive) {
    await page.waitForFunction((count) => Number(document.body.dataset.linesRead || 0) > count,
                               before);
  }
}

async function ended(page) {
  await page.waitForSelector('body[data-state=ended]');
  return page.evaluate(() => ({
    output: [...document.querySelectorAll('#console .out')].map((s) => s.textContent).join(''),
    error: [...document.querySelectorAll('#console .err')].map((s) => s.textContent).join(''),
    status: Number(document.getElementById('status').dataset.status),
    words: document.getElementById('status').textContent,
    millis: Number(document.getElementById('status').dataset.millis),
    download: !document.getElementById('download').hidden,
    warning: !document.getElementById('warning').hidden,
  }));
}

async function download(page, name) {
  const [taken] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const saved = path.join(outputDirectory, name);
  await taken.saveAs(saved);
  return fs.readFileSync(saved);
}

// One whole conversion typed into the page and compared with Linux.
async function conversion(name, itpName, bytes, { wrongNameFirst = false } = {}) {
  const { page, context, loadMillis } = await openPage();
  await choose(page, { [itpName]: bytes });
  const dialogue = (wrongNameFirst ? ['missing.itp'] : []).concat([itpName, '']);
  for (const line of dialogue) await send(page, line);
  const shown = await ended(page);
  const linux = runLinux({ [itpName]: bytes }, dialogue.join('\n') + '\n');
  expectSame(`${name}: the console pane shows standard output`, linux.output, shown.output);
  expectSame(`${name}: standard error`, linux.error, shown.error);
  expect(`${name}: exit status 0 in words`, shown.status === 0 && /exit status 0\b/.test(shown.words),
         shown.words);
  expect(`${name}: result.rtp offered without a warning`, shown.download && !shown.warning);
  expectSame(`${name}: the download is result.rtp`, linux.result,
             shown.download ? await download(page, `${name.replace(/\W+/g, '-')}.rtp`) : null);
  if (wrongNameFirst) {
    expect(`${name}: the question repeats`, shown.output.split(' Input filename').length === 3);
  }
  return { page, context, loadMillis, shown };
}

try {
  // The example, its screenshot and its figures.
  const first = await conversion('ethanol', 'ethanol.itp', fs.readFileSync(ethanol));
  fs.mkdirSync(outputDirectory, { recursive: true });
  await first.page.screenshot({ path: path.join(outputDirectory, 'ethanol.png'), fullPage: true });
  const wasmBytes = fs.statSync(path.join(root, 'build', 'wasm', 'web', 'rtpentry.wasm')).size;
  console.log(`page: loaded and at the first prompt in ${first.loadMillis} ms; ethanol run ` +
              `${first.shown.millis.toFixed(0)} ms (dialogue typed by the test included); ` +
              `rtpentry.wasm ${wasmBytes} bytes`);
  await first.context.close();

  (await conversion('a wrong name first', 'ethanol.itp', fs.readFileSync(ethanol),
                    { wrongNameFirst: true })).context.close();

  const real = fs.existsSync(realTopologies) ? fs.readdirSync(realTopologies).sort() : [];
  if (real.length === 0) console.log(`no real topologies in ${realTopologies}: those cases skipped`);
  for (const name of real) {
    const file = path.join(realTopologies, name, 'DRGGMX.ITP');
    if (fs.existsSync(file)) (await conversion(name, 'DRGGMX.ITP', fs.readFileSync(file))).context.close();
  }

  // A topology cut short: diagnostic 24, and what was written before it.
  {
    const text = fs.readFileSync(ethanol, 'latin1');
    const cut = Buffer.from(text.slice(0, text.indexOf('[ bonds ]') + 40), 'latin1');
    const { page, context } = await openPage();
    await choose(page, { 'cut.itp': cut });
    await send(page, 'cut.itp');
    const shown = await ended(page);
    const linux = runLinux({ 'cut.itp': cut }, 'cut.itp\n\n');
    expectSame('cut short: standard output', linux.output, shown.output);
    expectSame('cut short: diagnostic 24 in the pane', linux.error.split('\n')[0],
               shown.error.split('\n')[0]);
    expect('cut short: a 24', shown.error.startsWith('rtpentry: severe (24): end-of-file during read'),
           shown.error);
    expect('cut short: the status in words', /severe diagnostic 24: exit status 0xC0000018/.test(shown.words),
           shown.words);
    expect('cut short: the partial result offered with a warning', shown.download && shown.warning);
    expectSame('cut short: the partial result.rtp', linux.result,
               shown.download ? await download(page, 'cut.rtp') : null);
    await page.screenshot({ path: path.join(outputDirectory, 'cut-short.png'), fullPage: true });
    await context.close();
  }

  // Dialogues that end with a diagnostic: the pane must show the Linux
  // program's standard output and its standard error up to the traceback
  // (a WebAssembly program has none), with "/" for its directory.
  {
    const text = fs.readFileSync(ethanol, 'latin1');
    const lettered = Buffer.from(text.replace('    0.266  ', '    0.2x6  '), 'latin1');
    const failures = [
      { name: 'a letter in a charge', files: { 'bad.itp': lettered }, lines: ['bad.itp'], status: 64 },
      { name: 'the result file as input', files: { 'result.rtp': Buffer.from('old\r\n') },
        lines: ['result.rtp'], status: 30 },
      { name: 'the null device', files: {}, lines: ['nul'], status: 24 },
    ];
    for (const { name, files, lines, status } of failures) {
      const { page, context } = await openPage();
      if (Object.keys(files).length > 0) await choose(page, files);
      for (const line of lines) await send(page, line);
      const shown = await ended(page);
      const linux = runLinux(files, lines.join('\n') + '\n');
      const traceback = linux.error.indexOf('Image              PC');
      expectSame(`${name}: standard output`, linux.output, shown.output);
      expectSame(`${name}: standard error up to the traceback`,
                 traceback < 0 ? linux.error : linux.error.slice(0, traceback), shown.error);
      expect(`${name}: diagnostic ${status} in words`,
             (shown.status & 0xffff) === status && shown.words.includes(`severe diagnostic ${status}:`),
             shown.words);
      expectSame(`${name}: result.rtp`, linux.result,
                 shown.download ? await download(page, `${name.replace(/\W+/g, '-')}.rtp`) : null);
      await context.close();
    }
  }

  // The Stop control while the program waits for the final Enter.
  {
    const { page, context } = await openPage();
    await choose(page, { 'ethanol.itp': fs.readFileSync(ethanol) });
    await send(page, 'ethanol.itp');
    await page.waitForSelector('body[data-waiting=yes]');
    await page.click('#stop');
    const shown = await ended(page);
    const linux = runLinux({ 'ethanol.itp': fs.readFileSync(ethanol) }, 'ethanol.itp\n\n');
    expectSame('Stop: standard output up to the final wait', linux.output, shown.output);
    expectSame('Stop: diagnostic 200', interruptLine, shown.error);
    expect('Stop: exit status 0 in words', shown.status === 0 && /^Stopped.*control-C.*exit status 0/.test(shown.words),
           shown.words);
    expectSame('Stop: result.rtp as the conversion left it', linux.result,
               shown.download ? await download(page, 'stopped.rtp') : null);
    await page.screenshot({ path: path.join(outputDirectory, 'stopped.png'), fullPage: true });
    await context.close();
  }

  // Without Promise Integration: the name first, then one run.
  {
    const { page, context } = await openPage(true);
    const mode = await page.textContent('#mode');
    expect('without Promise Integration: the page says so', /One run at a time/.test(mode), mode);
    await choose(page, { 'ethanol.itp': fs.readFileSync(ethanol) });
    await send(page, 'ethanol.itp', false);
    const shown = await ended(page);
    const linux = runLinux({ 'ethanol.itp': fs.readFileSync(ethanol) }, 'ethanol.itp\n\n');
    console.log(`page: without Promise Integration the ethanol run took ${shown.millis.toFixed(1)} ms ` +
                '(instantiation and the whole dialogue, no waits)');
    expectSame('without Promise Integration: standard output', linux.output, shown.output);
    expectSame('without Promise Integration: the download', linux.result,
               shown.download ? await download(page, 'non-interactive.rtp') : null);
    await page.screenshot({ path: path.join(outputDirectory, 'non-interactive.png'), fullPage: true });
    await context.close();
  }
} finally {
  await browser.close();
}

console.log(`page: ${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 ? 0 : 1;
