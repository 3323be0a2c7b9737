// What the browser tests share: their checks, counted; the two browsers,
// started as this machine lets them start and driven through one set of
// steps (choose files, converse); and the Linux program that each run in a
// browser is compared with.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';

let passed = 0;
let failed = 0;

export function expect(what, condition, detail = '') {
  if (condition) {
    passed += 1;
  } else {
    failed += 1;
    console.log(`FAIL: ${what}${detail ? `\n      ${detail}` : ''}`);
  }
}

export function expectSame(what, expected, got) {
  const show = (value) => JSON.stringify(value === null ? null : String(value)).slice(0, 400);
  expect(what, expected === got ||
         (Buffer.isBuffer(expected) && Buffer.isBuffer(got) && expected.equals(got)),
         `Linux ${show(expected)}\n      page  ${show(got)}`);
}

// Ends the test with the line "NAME: N passed, N failed" and exit status 1
// when a check failed.
export function summary(name) {
  console.log(`${name}: ${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

// Debian's headless Chromium through Playwright's `chromium`, started as
// this machine lets it start: without the background connections its
// closed network refuses, and, for a root user, without its sandbox (the
// only way Chromium runs as root).
//
// With RTPENTRY_CPU_THROTTLING=N (N > 1), every page runs N times slower,
// as the DevTools protocol's CPU throttling makes it, so that the tests can
// be shown to hold on a slow machine; the time limits that bound a hang
// grow N times with it.
export async function launchChromium(chromium) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  const rate = Number(process.env.RTPENTRY_CPU_THROTTLING || 1);
  if (!(rate > 1)) return browser;
  const throttled = (context) => {
    context.setDefaultTimeout(30000 * rate);
    const newPage = context.newPage.bind(context);
    context.newPage = async () => throttle(await newPage());
    // Pages that a page opens.
    context.on('page', (page) => throttle(page));
    return context;
  };
  const throttle = async (page) => {
    const session = await page.context().newCDPSession(page);
    await session.send('Emulation.setCPUThrottlingRate', { rate });
    return page;
  };
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => throttled(await newContext(options));
  browser.newPage = async (options) => (await browser.newContext(options)).newPage();
  console.log(`chromium: pages throttled ${rate} times`);
  return browser;
}

// Debian's headless Firefox ESR through Puppeteer, with `prefs` (Firefox's
// preferences) where given.
export function launchFirefox(puppeteer, prefs = null) {
  return puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true,
                            ...(prefs ? { extraPrefsFirefox: prefs } : {}) });
}

// The page at `url` in either browser behind one set of steps: open(viewport)
// gives a tab of it, its program waiting for the first line, with the steps
// the tests take in it (`page` is the browser's own). Options: `context`,
// more options of Chromium's browser context; `ready(page)`, run once the
// page waits, before the tab is handed out; `more(page)`, a test's own steps
// added to the tab.
export function chromiumDriver(browser, url, { context: options = {}, ready, more } = {}) {
  return {
    name: 'Chromium',
    async open(viewport) {
      const context = await browser.newContext({ viewport, ...options });
      const page = await context.newPage();
      await page.goto(url);
      await page.waitForSelector('body[data-waiting=yes]');
      if (ready) await ready(page);
      return {
        page,
        close: () => context.close(),
        choose: (paths) => page.setInputFiles('#files', paths),
        waitFor: (fn, arg) => page.waitForFunction(fn, arg),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        type: async (line) => { await page.fill('#line', line); await page.press('#line', 'Enter'); },
        click: (selector) => page.click(selector),
        select: (selector, value) => page.selectOption(selector, value),
        ...(more ? more(page) : {}),
      };
    },
  };
}

// The same steps in Firefox (a Puppeteer browser); `ready` and `more` as
// for chromiumDriver.
export function firefoxDriver(browser, url, { ready, more } = {}) {
  return {
    name: 'Firefox',
    async open(viewport) {
      const page = await browser.newPage();
      await page.setViewport(viewport);
      await page.goto(url);
      await page.waitForSelector('body[data-waiting=yes]');
      if (ready) await ready(page);
      return {
        page,
        close: () => page.close(),
        choose: async (paths) => (await page.$('#files')).uploadFile(...paths),
        waitFor: (fn, arg) => page.waitForFunction(fn, {}, arg),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        type: async (line) => {
          await page.$eval('#line', (field, text) => { field.value = text; }, line);
          await page.focus('#line');
          await page.keyboard.press('Enter');
        },
        click: (selector) => page.click(selector),
        select: (selector, value) => page.select(selector, value),
        ...(more ? more(page) : {}),
      };
    },
  };
}

// Files chosen under their names (name -> bytes) in a tab of a driver's,
// waited for until the page has read them all (a file of a name and bytes
// chosen before makes no new chip).
export async function choose(tab, files) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-chosen-'));
  const paths = Object.entries(files).map(([name, bytes]) => {
    fs.writeFileSync(path.join(directory, name), bytes);
    return path.join(directory, name);
  });
  const before = await tab.evaluate(() => Number(document.body.dataset.filesRead || 0));
  await tab.choose(paths);
  await tab.waitFor((count) => Number(document.body.dataset.filesRead || 0) >= count, before + paths.length);
  fs.rmSync(directory, { recursive: true });
}

// The dialogue typed in a tab of a driver's, each line when the program
// waits for it, until the run ends (a run that ends sooner is typed no more).
export async function converse(tab, lines) {
  for (const line of lines) {
    await tab.waitFor(() => document.body.dataset.waiting === 'yes' || document.body.dataset.state === 'ended');
    if (await tab.evaluate(() => document.body.dataset.state === 'ended')) break;
    const before = await tab.evaluate(() => Number(document.body.dataset.linesRead || 0));
    await tab.type(line);
    await tab.waitFor((count) => Number(document.body.dataset.linesRead || 0) > count, before);
  }
  await tab.waitFor(() => document.body.dataset.state === 'ended');
}

// Sends one line when the program waits for it, and waits until it is read
// (a Playwright page).
export async function send(page, line) {
  await page.waitForSelector('body[data-waiting=yes]');
  const before = await page.evaluate(() => Number(document.body.dataset.linesRead || 0));
  await page.fill('#line', line);
  await page.press('#line', 'Enter');
  await page.waitForFunction((count) => Number(document.body.dataset.linesRead || 0) > count, before);
}

// In the page (for page.evaluate): the run is held at its first pause for
// the page after result.rtp holds bytes, so that a test meets a conversion
// under way at a moment it knows, whatever the machine's speed. The body's
// data-held-for-test then names the bytes written; Stop, or
// rtpentryHost.releaseForTest(), lets the run go on.
export function holdRunForTest() {
  rtpentryHost.heldForTest = (run) => {
    const result = run.written.get('result.rtp');
    if (!result || result.size === 0) return null;
    rtpentryHost.heldForTest = null;
    return new Promise((release) => {
      rtpentryHost.releaseForTest = release;
      const stop = run.stop;
      run.stop = () => {
        stop.call(run);
        release();
      };
      document.body.dataset.heldForTest = String(result.size);
    });
  };
}

// Waits until the run that holdRunForTest held is held, or has ended
// without (a Playwright or Puppeteer page); the bytes written when held,
// or null: a run that ended first did not test what the test is for.
export async function heldRun(page) {
  await page.waitForSelector('body[data-held-for-test], body[data-state=ended]');
  const held = await page.evaluate(() => document.body.dataset.heldForTest);
  return held === undefined ? null : Number(held);
}

// None of the download links of a batch table that a new batch replaced can
// still be fetched (a Playwright or Puppeteer page).
export async function expectLinksFreed(page, links) {
  const kept = await page.evaluate(async (all) => {
    const answers = await Promise.all(all.map((link) => fetch(link).then(() => 'kept', () => 'freed')));
    return answers.filter((answer) => answer === 'kept').length;
  }, links);
  expect(`a new batch frees the ${links.length} downloads of the table it replaces`, kept === 0 && links.length > 0,
         `${kept} of ${links.length} still held`);
}

// runLinux(files, dialogue): the Linux program on `files` (name -> bytes)
// with `dialogue` as standard input, in a scratch directory whose name is
// taken out of standard error.
export function linuxRunner(programName) {
  const program = path.resolve(programName);
  return (files, dialogue) => {
    const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-page-'));
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(directory, name), bytes);
    const done = spawnSync(program, [], { cwd: directory, input: dialogue, maxBuffer: 1 << 28 });
    const resultPath = path.join(directory, 'result.rtp');
    const result = fs.existsSync(resultPath) ? fs.readFileSync(resultPath) : null;
    fs.rmSync(directory, { recursive: true });
    return { status: done.status, output: done.stdout.toString('latin1'),
             error: done.stderr.toString('latin1').replaceAll(directory, ''), result };
  };
}

// The topology with the data records of each section repeated `times`
// times: a long conversion with the same layout.
export function enlarged(topology, times) {
  const out = [];
  let section = null;
  for (const line of topology.toString('latin1').split('\n')) {
    if (line.startsWith('[ ')) {
      section = line.startsWith('[ moleculetype') ? null : [];
      out.push(line);
    } else if (section !== null && line.trim() === '') {
      for (let i = 0; i < times; ++i) out.push(...section);
      out.push(line);
      section = null;
    } else if (section !== null && !line.startsWith(';')) {
      section.push(line);
    } else {
      out.push(line);
    }
  }
  return Buffer.from(out.join('\n'), 'latin1');
}

// The names a browser gives PRODRG's downloads and the names users give
// their files, each with the line that makes the program read it, and the
// bytes: the two real topologies where given, else the example; a copy cut
// short and an empty file among them.
export function batchOfNames(ethanol, first = ethanol, second = ethanol) {
  const text = ethanol.toString('latin1');
  const cut = Buffer.from(text.slice(0, text.indexOf('[ bonds ]') + 40), 'latin1');
  const long = 'n'.repeat(76);  // with .itp 80 characters, the longest name
  // name, the line typed, the name of its download (as a browser saves it), bytes
  return [
    ['DRGGMX.ITP', 'DRGGMX.ITP', 'DRGGMX.rtp', first],
    ['DRGGMX (1).ITP', "'DRGGMX (1).ITP'", 'DRGGMX (1).rtp', second],
    ["o'neil.itp", "'o''neil.itp'", "o'neil.rtp", ethanol],
    ['drug 34.itp', "'drug 34.itp'", 'drug 34.rtp', ethanol],
    ['a,b.itp', "'a,b.itp'", 'a,b.rtp', ethanol],
    ['tab\tin it.itp', "'tab\tin it.itp'", 'tab_in it.rtp', ethanol],
    ['say "hi".itp', '\'say "hi".itp\'', 'say _hi_.rtp', ethanol],
    ['3*x.itp', "'3*x.itp'", '3_x.rtp', ethanol],
    ['cut copy.itp', "'cut copy.itp'", 'cut copy.rtp', cut],
    ['empty.itp', 'empty.itp', null, Buffer.alloc(0)],
    [`${long}.itp`, `${long}.itp`, `${long}.rtp`, ethanol],
  ].map(([name, typed, saved, bytes]) => ({ name, typed, saved, bytes }));
}

// What a run that the batch typed `line` for should say, from the Linux
// program's run of the same line.
export function expectedEnd(linux) {
  if (linux.output.includes('File not found,input again')) return 'Stopped: the program did not find this name: ';
  const diagnostic = /\((\d+)\)/.exec(linux.error);
  return diagnostic ? `Ended by diagnostic ${diagnostic[1]}:` : 'Finished: exit status 0.';
}
