// The page in headless Chromium, beside the Linux build: each case chooses
// its topology, types the dialogue into the page's input line, and takes the
// download. The console pane must show the Linux program's standard output,
// and the download must be its result.rtp, byte for byte. Then what the page
// adds: the end in words, Stop during a long conversion, the entry and its
// drawing, several topologies (the names of PRODRG's downloads typed as the
// program reads them, a batch that never waits, what next in GROMACS), the
// wrong file, a damaged page, the page from its folder and offline, and
// accessibility (axe-core).
//
//   node page_test.mjs URL LINUX_PROGRAM OUTPUT_DIRECTORY MODULES_DIRECTORY
//
// URL serves build/wasm/web; OUTPUT_DIRECTORY receives the screenshots and
// the downloads; MODULES_DIRECTORY holds playwright-core and axe-core. Ends
// with the line "page: N passed, N failed" and exit status 1 when a check
// failed.
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';

import {
  batchOfNames, enlarged, expect, expectLinksFreed, expectSame, expectedEnd, heldRun, holdRunForTest, launchChromium,
  linuxRunner, send, summary,
} from './checks.mjs';

const [url, linuxProgramName, outputDirectory, modules] = process.argv.slice(2);
const runLinux = linuxRunner(linuxProgramName);
const requireModule = createRequire(path.join(path.resolve(modules), 'node_modules', '.'));
const { chromium } = requireModule('playwright-core');
const axeScript = requireModule.resolve('axe-core/axe.min.js');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const webFolder = path.join(root, 'build', 'wasm', 'web');
const ethanol = fs.readFileSync(path.join(root, 'examples', 'ethanol.itp'));
const sharedDirectory = process.env.RTPENTRY_SHARED_DIR || path.join(root, '..', 'shared');
const realTopologies = path.join(sharedDirectory, 'testdata', 'prodrg');
const interruptLine = 'rtpentry: error (200): program aborting due to control-C event\r\r\n';

const browser = await launchChromium(chromium);
// A fresh page, at the program's first question.
// withoutPromiseIntegration: JavaScript Promise Integration taken away before
// the page's scripts run, as a browser without it (Safari) is. Chromium has
// no switch for it any more.
async function openPage({ at = url, viewport = { width: 1280, height: 800 }, withoutPromiseIntegration = false } = {}) {
  const context = await browser.newContext({ acceptDownloads: true, viewport });
  const page = await context.newPage();
  if (withoutPromiseIntegration) {
    await page.addInitScript(() => {
      delete WebAssembly.Suspending;
      delete WebAssembly.promising;
    });
  }
  const started = Date.now();
  await page.goto(at);
  await page.waitForSelector('body[data-waiting=yes]');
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

async function ended(page) {
  await page.waitForSelector('body[data-state=ended]');
  return page.evaluate(() => ({
    output: [...document.querySelectorAll('#console .out')].map((s) => s.textContent).join(''),
    error: [...document.querySelectorAll('#console .err')].map((s) => s.textContent).join(''),
    status: Number(document.getElementById('status').dataset.status),
    words: document.getElementById('status').textContent,
    details: document.getElementById('details').hidden ? '' : document.getElementById('details').textContent,
    next: document.getElementById('next').hidden ? '' : document.getElementById('next').innerText,
    advice: document.getElementById('advice').hidden ? '' : document.getElementById('advice').textContent,
    partial: document.getElementById('partial').hidden ? '' : document.getElementById('partial').textContent,
    millis: Number(document.getElementById('status').dataset.millis),
    download: !document.getElementById('download').hidden,
    entryShown: !document.getElementById('entry').hidden,
  }));
}

async function download(page, name, selector = '#download') {
  const [taken] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  const saved = path.join(outputDirectory, name);
  await taken.saveAs(saved);
  return { bytes: fs.readFileSync(saved), suggested: taken.suggestedFilename() };
}

// One whole conversion typed into the page and compared with Linux.
async function conversion(name, itpName, bytes, { wrongNameFirst = false, opened } = {}) {
  const { page, context, loadMillis } = opened || await openPage();
  await choose(page, { [itpName]: bytes });
  const dialogue = (wrongNameFirst ? ['missing.itp'] : []).concat([itpName, '']);
  for (const line of dialogue) await send(page, line);
  const shown = await ended(page);
  const linux = runLinux({ [itpName]: bytes }, dialogue.join('\n') + '\n');
  expectSame(`${name}: the console pane shows standard output`, linux.output, shown.output);
  expectSame(`${name}: standard error`, linux.error, shown.error);
  expect(`${name}: finished, exit status 0`, shown.status === 0 && shown.words === 'Finished: exit status 0.',
         shown.words);
  expect(`${name}: result.rtp offered as complete`, shown.download && !shown.partial, shown.partial);
  expectSame(`${name}: the download is result.rtp`, linux.result,
             shown.download ? (await download(page, `${name.replace(/\W+/g, '-')}.rtp`)).bytes : null);
  expectSame(`${name}: the entry shown as text`, linux.result && linux.result.toString('latin1').replaceAll('\r\n', '\n'),
             await page.textContent('#entry-text'));
  if (wrongNameFirst) {
    expect(`${name}: the question repeats`, shown.output.split(' Input filename').length === 3);
  }
  return { page, context, loadMillis, shown };
}

// The drawing against the entry: one atom per atom record with its name
// and type, one line per bond record between the atoms it names.
async function checkDrawing(name, page) {
  const seen = await page.evaluate(() => {
    const entry = document.getElementById('entry-text').textContent.split('\n');
    const atoms = [];
    const bonds = [];
    let section = null;
    entry.forEach((line, i) => {
      const title = /^\s*\[\s*(\S+)\s*\]\s*$/.exec(line);
      if (title) {
        section = i === 0 ? null : title[1];
      } else if (section === 'atoms' && line.trim()) {
        atoms.push(line.trim().split(/\s+/).slice(0, 2).join(' '));
      } else if (section === 'bonds' && line.trim()) {
        bonds.push(line.trim().split(/\s+/).slice(0, 2).join(' '));
      }
    });
    return {
      atoms, bonds,
      drawnAtoms: [...document.querySelectorAll('#drawing g.atom')]
        .map((g) => `${g.dataset.name} ${g.dataset.type}`),
      labels: [...document.querySelectorAll('#drawing g.atom')]
        .map((g) => [...g.querySelectorAll('text')].map((t) => t.textContent).join(' ')),
      drawnBonds: [...document.querySelectorAll('#drawing line.bond')].map((l) => l.dataset.atoms),
      caption: document.getElementById('drawing-caption').textContent,
      groups: document.querySelectorAll('#legend li').length,
    };
  });
  expectSame(`${name}: the drawing's atoms are the entry's`, JSON.stringify(seen.atoms), JSON.stringify(seen.drawnAtoms));
  expectSame(`${name}: each atom labelled by name and type`, JSON.stringify(seen.atoms), JSON.stringify(seen.labels));
  expectSame(`${name}: the drawing's bonds are the entry's`, JSON.stringify(seen.bonds), JSON.stringify(seen.drawnBonds));
  expect(`${name}: net charge and charge groups given`, /net charge -?\d+\.\d{3}/.test(seen.caption) && seen.groups > 0,
         seen.caption);
  return seen;
}

try {
  fs.mkdirSync(outputDirectory, { recursive: true });
  // The example, its drawing, its screenshots and its figures.
  {
    const first = await conversion('ethanol', 'ethanol.itp', ethanol);
    const seen = await checkDrawing('ethanol', first.page);
    expect('ethanol: what next, in GROMACS', first.shown.next.includes(
      "append_entry 'EOH' 'ethanol.rtp' gromos43a1.ff/aminoacids.rtp") &&
      first.shown.next.includes('Never the entry alone in a file of its own') &&
      first.shown.next.includes('The entry is named EOH.'), first.shown.next);
    const buttons = await first.page.evaluate(() => [document.getElementById('line').disabled,
                                                     document.getElementById('enter').disabled]);
    expectSame('ended: the Enter button disabled with the input line', '[true,true]', JSON.stringify(buttons));
    expect('ethanol: the bond graph laid out without a structure', /layout of the bond graph/.test(seen.caption),
           seen.caption);
    await first.page.screenshot({ path: path.join(outputDirectory, 'ethanol-1280x800.png'), fullPage: true });
    const files = fs.readdirSync(webFolder);
    const bytes = files.reduce((sum, name) => sum + fs.statSync(path.join(webFolder, name)).size, 0);
    console.log(`page: loaded and at the first prompt in ${first.loadMillis} ms; ethanol run ` +
                `${first.shown.millis.toFixed(0)} ms (dialogue typed by the test included); ` +
                `the page's ${files.length} files ${bytes} bytes`);

    // Copy: the entry reaches the clipboard.
    await first.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(url).origin });
    await first.page.click('#copy');
    const copied = await first.page.evaluate(() => navigator.clipboard.readText());
    expectSame('ethanol: Copy puts the entry on the clipboard', await first.page.textContent('#entry-text'), copied);

    // Accessibility of the page at the end of a run.
    await first.page.addScriptTag({ path: axeScript });
    const axe = await first.page.evaluate(async () => (await globalThis.axe.run()).violations
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
    expect('axe-core finds nothing at the end of a run', axe.length === 0, axe.join('\n      '));
    await first.context.close();
  }

  (await conversion('a wrong name first', 'ethanol.itp', ethanol, { wrongNameFirst: true })).context.close();

  const real = fs.existsSync(realTopologies) ? fs.readdirSync(realTopologies).sort() : [];
  if (real.length === 0) console.log(`no real topologies in ${realTopologies}: those cases skipped`);
  for (const name of real) {
    const folder = path.join(realTopologies, name);
    const file = path.join(folder, 'DRGGMX.ITP');
    if (!fs.existsSync(file)) continue;
    const done = await conversion(name, 'DRGGMX.ITP', fs.readFileSync(file));
    // The same entry drawn from the structure PRODRG gave beside it.
    const structure = fs.readdirSync(folder).find((n) => /\.(gro|pdb)$/i.test(n));
    if (structure) {
      await choose(done.page, { 'DRGGMX.ITP': fs.readFileSync(file), [structure]: fs.readFileSync(path.join(folder, structure)) });
      await done.page.click('#again');
      await send(done.page, 'DRGGMX.ITP');
      await send(done.page, '');
      await ended(done.page);
      const seen = await checkDrawing(`${name} with ${structure}`, done.page);
      expect(`${name}: laid out from ${structure}`, seen.caption.includes(`laid out from ${structure}`), seen.caption);
      await done.page.screenshot({ path: path.join(outputDirectory, `${name}-drawn-1280x800.png`), fullPage: true });
    }
    await done.context.close();
  }

  // The phone width: the example's end, and axe-core there.
  {
    const opened = await openPage({ viewport: { width: 390, height: 844 } });
    const done = await conversion('ethanol at 390x844', 'ethanol.itp', ethanol, { opened });
    await done.page.screenshot({ path: path.join(outputDirectory, 'ethanol-390x844.png'), fullPage: true });
    const width = await done.page.evaluate(() => document.documentElement.scrollWidth);
    expect('at 390 wide: nothing wider than the screen', width <= 390, `${width} px`);
    const end = await done.page.evaluate(() => ({ top: document.getElementById('end').getBoundingClientRect().top,
                                                  scrolled: window.scrollY }));
    expect('at 390 wide: the end of the run scrolled into view', end.top > -1 && end.top < 844 && end.scrolled > 0,
           JSON.stringify(end));
    await done.page.screenshot({ path: path.join(outputDirectory, 'ethanol-next-390x844.png') });
    await done.page.addScriptTag({ path: axeScript });
    const axe = await done.page.evaluate(async () => (await globalThis.axe.run()).violations.map((v) => v.id));
    expect('axe-core finds nothing at 390 wide', axe.length === 0, axe.join(', '));
    await done.context.close();
  }

  // The whole dialogue by keyboard: focus is in the input line when the
  // program asks; Tab reaches the download.
  {
    const { page, context } = await openPage();
    await choose(page, { 'ethanol.itp': ethanol });
    await page.waitForSelector('body[data-waiting=yes]');
    await page.focus('#line');
    await page.keyboard.type('ethanol.itp');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Number(document.body.dataset.linesRead) === 1);
    await page.waitForSelector('body[data-waiting=yes]');
    expect('keyboard: the input line has the focus at the final question',
           await page.evaluate(() => document.activeElement.id === 'line'));
    expectSame('waiting: the Enter button enabled with the input line', '[false,false]', JSON.stringify(
      await page.evaluate(() => [document.getElementById('line').disabled, document.getElementById('enter').disabled])));
    await page.keyboard.press('Enter');
    const shown = await ended(page);
    expect('keyboard: the run finished', shown.status === 0 && shown.download, shown.words);
    let reached = false;
    for (let presses = 0; presses < 30 && !reached; ++presses) {
      await page.keyboard.press('Tab');
      reached = await page.evaluate(() => document.activeElement.id === 'download');
    }
    expect('keyboard: Tab reaches the download', reached);
    await context.close();
  }

  // A topology cut short: diagnostic 24 in words with the manual's advice,
  // the exit status as on Linux, and the records written before it.
  {
    const text = ethanol.toString('latin1');
    const cut = Buffer.from(text.slice(0, text.indexOf('[ bonds ]') + 40), 'latin1');
    const { page, context } = await openPage();
    await choose(page, { 'cut.itp': cut });
    await send(page, 'cut.itp');
    const shown = await ended(page);
    const linux = runLinux({ 'cut.itp': cut }, 'cut.itp\n\n');
    expectSame('cut short: standard output', linux.output, shown.output);
    expectSame('cut short: diagnostic 24 in the pane', linux.error.split('\n')[0], shown.error.split('\n')[0]);
    expectSame('cut short: the status in words',
               'Ended by diagnostic 24: end-of-file during read (unit 10, the topology: /cut.itp).', shown.words);
    expectSame('cut short: the exit status on a details line, as a script on Linux sees it',
               `Exit status ${linux.status}: what a script that runs rtpentry on Linux gets for this end ` +
               '($? in a shell), the diagnostic\'s number.', shown.details);
    expect('cut short: no next steps for a partial entry', shown.next === '', shown.next);
    expect('cut short: the manual\'s advice for the topology alone',
           shown.advice.startsWith('Unit 10: the topology ends before its last section') &&
           /convert the file as PRODRG wrote it\.$/i.test(shown.advice), shown.advice);
    expect('cut short: the partial result says what it holds',
           /holds only what was written before its end, the entry EOH: \[ atoms \] with 4 records, \[ bonds \] with \d records/
             .test(shown.partial), shown.partial);
    expectSame('cut short: the partial result.rtp', linux.result,
               shown.download ? (await download(page, 'cut.rtp')).bytes : null);
    await page.screenshot({ path: path.join(outputDirectory, 'cut-short-1280x800.png'), fullPage: true });
    await context.close();
  }

  // Dialogues that end with a diagnostic: the pane must show the Linux
  // program's standard output and its standard error up to the traceback
  // (a WebAssembly program has none), with "/" for its directory; a
  // result.rtp without records is not offered.
  {
    const lettered = Buffer.from(ethanol.toString('latin1').replace('    0.266  ', '    0.2x6  '), 'latin1');
    const failures = [
      { name: 'a letter in a charge', files: { 'bad.itp': lettered }, lines: ['bad.itp'], status: 64,
        advice: 'A number field of the topology' },
      { name: 'the result file as input', files: { 'result.rtp': Buffer.from('old\r\n') },
        lines: ['result.rtp'], status: 30, advice: 'The file could not be opened.' },
      { name: 'the null device', files: {}, lines: ['nul'], status: 24, advice: 'Unit 10: the topology ends' },
    ];
    for (const { name, files, lines, status, advice } of failures) {
      const { page, context } = await openPage();
      if (Object.keys(files).length > 0) await choose(page, files);
      for (const line of lines) await send(page, line);
      const shown = await ended(page);
      const linux = runLinux(files, lines.join('\n') + '\n');
      const traceback = linux.error.indexOf('Image              PC');
      expectSame(`${name}: standard output`, linux.output, shown.output);
      expectSame(`${name}: standard error up to the traceback`,
                 traceback < 0 ? linux.error : linux.error.slice(0, traceback), shown.error);
      expect(`${name}: diagnostic ${status} in words, exit status ${linux.status}`,
             shown.words.startsWith(`Ended by diagnostic ${status}:`) &&
             shown.details.startsWith(`Exit status ${linux.status}: `), `${shown.words} / ${shown.details}`);
      expect(`${name}: the manual's advice`, shown.advice.startsWith(advice), shown.advice);
      const holdsRecords = linux.result !== null && linux.result.includes('\r\n');
      expect(`${name}: result.rtp offered only when it holds records`, shown.download === holdsRecords,
             `offered ${shown.download}, Linux result ${JSON.stringify(linux.result && linux.result.toString())}`);
      if (shown.download) expectSame(`${name}: result.rtp`, linux.result, (await download(page, 'failed.rtp')).bytes);
      await context.close();
    }
  }

  // Stop while the program waits for the final Enter.
  {
    const { page, context } = await openPage();
    await choose(page, { 'ethanol.itp': ethanol });
    await send(page, 'ethanol.itp');
    await page.waitForSelector('body[data-waiting=yes]');
    await page.click('#stop');
    const shown = await ended(page);
    const linux = runLinux({ 'ethanol.itp': ethanol }, 'ethanol.itp\n\n');
    expectSame('Stop: standard output up to the final wait', linux.output, shown.output);
    expectSame('Stop: diagnostic 200', interruptLine, shown.error);
    expectSame('Stop: in words', 'Stopped: diagnostic 200, program aborting due to control-C event.', shown.words);
    expect('Stop: exit status 0 on the details line', shown.details.startsWith('Exit status 0, as rtpentry gives on ' +
           'Linux after Ctrl+C'), shown.details);
    expectSame('Stop: result.rtp as the conversion left it', linux.result,
               shown.download ? (await download(page, 'stopped.rtp')).bytes : null);
    await context.close();
  }

  // Stop during a long conversion: the conversion gives way to the page,
  // which answers meanwhile, and the run ends at once with diagnostic 200
  // and whole records of the full result. The run is held at its first
  // pause for the page with part of the result written, until Stop: a
  // conversion that never gave way ends instead, and fails the test.
  {
    const big = enlarged(ethanol, 75000);
    const complete = runLinux({ 'big.itp': big }, 'big.itp\n\n').result;
    const { page, context } = await openPage();
    await choose(page, { 'big.itp': big });
    await page.evaluate(holdRunForTest);
    await send(page, 'big.itp');
    const held = await heldRun(page);
    expect('long conversion: under way when Stop comes (else it did not test Stop)', held !== null,
           'the run ended before it gave way to the page: did not test Stop');
    const asked = Date.now();
    const state = await page.evaluate(() => document.body.dataset.state);
    const answerMillis = Date.now() - asked;
    expect('long conversion: the page answers while it runs', state === 'running', state);
    const stopped = Date.now();
    const clickedAt = await page.evaluate(() => performance.now());
    await page.click('#stop', { force: true });
    const shown = await ended(page);
    const stopMillis = Date.now() - stopped;
    const programMillis = await page.evaluate((t) => Number(document.body.dataset.programEnded) - t, clickedAt);
    expectSame('long conversion: diagnostic 200 alone', interruptLine, shown.error);
    expect('long conversion: exit status 0', shown.status === 0, String(shown.status));
    const written = shown.download ? (await download(page, 'big-stopped.rtp')).bytes : Buffer.alloc(0);
    expect('long conversion: whole records of the full result, not all of it',
           complete.subarray(0, written.length).equals(written) && written.length < complete.length &&
           written.length >= held && written.toString('latin1').endsWith('\r\n'),
           `${written.length} of ${complete.length} bytes, ${held} when held`);
    console.log(`page: Stop during a conversion of ${big.length} bytes, held with ${held} bytes written: ` +
                `the program ended ${programMillis.toFixed(0)} ms after the click, the page showed it after ` +
                `${stopMillis} ms, with ${written.length} of ${complete.length} bytes; the page answered in ` +
                `${answerMillis} ms`);
    await context.close();
  }

  // Several topologies at once: one run each, each result under its own name.
  {
    const text = ethanol.toString('latin1');
    const files = { 'ethanol.itp': ethanol, 'cut.itp': Buffer.from(text.slice(0, text.indexOf('[ bonds ]') + 40), 'latin1'),
                    'bad.itp': Buffer.from(text.replace('    0.266  ', '    0.2x6  '), 'latin1') };
    const { page, context } = await openPage();
    await choose(page, files);
    await page.click('#convert-each');
    await page.waitForSelector('body[data-batch=done]');
    const rows = await page.$$eval('#batch-rows tr', (trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)));
    expectSame('several: one row per topology', JSON.stringify(Object.keys(files)),
               JSON.stringify(rows.map((row) => row[0])));
    for (const [i, [name, bytes]] of Object.entries(files).entries()) {
      const linux = runLinux({ [name]: bytes }, `${name}\n\n`);
      expect(`several: ${name}: its status`, rows[i][1].includes(`xit status ${linux.status}`), rows[i][1]);
      const link = `#batch-rows tr:nth-child(${i + 1}) a`;
      const offered = (await page.$(link)) !== null;
      const taken = offered ? await download(page, `several-${name}.rtp`, link) : null;
      const holdsRecords = linux.result !== null && linux.result.includes('\r\n');
      expectSame(`several: ${name}: its result`, holdsRecords ? linux.result : null, taken && taken.bytes);
      if (taken) expectSame(`several: ${name}: under its own name`, name.replace('.itp', '.rtp'), taken.suggested);
    }
    await page.screenshot({ path: path.join(outputDirectory, 'several-1280x800.png'), fullPage: true });
    await context.close();
  }

  // The names of PRODRG's downloads and of users' files: each chip types
  // the line that makes the program read the name, or says why it cannot;
  // "Convert each" types the same, never waits on a question nobody
  // answers, and shows the batch, with what to do next.
  {
    const real = ['josoga2-unk44', 'surabhilata-unk34'].map((name) => path.join(realTopologies, name, 'DRGGMX.ITP'));
    const [first, second] = real.map((file) => (fs.existsSync(file) ? fs.readFileSync(file) : ethanol));
    const batch = batchOfNames(ethanol, first, second);
    const long = `${'n'.repeat(77)}.itp`;
    const files = Object.fromEntries([...batch.map(({ name, bytes }) => [name, bytes]), [long, ethanol]]);
    const clickChip = (page, name) => page.evaluate((wanted) => {
      document.getElementById('line').value = '';
      [...document.querySelectorAll('#chosen button')].find((b) => b.textContent === wanted).click();
      return { line: document.getElementById('line').value,
               note: document.getElementById('chosen-note').hidden ? '' : document.getElementById('chosen-note').textContent };
    }, name);
    const rowsOf = (page) => page.$$eval('#batch-rows tr', (trs) => trs.map((tr) => ({
      name: tr.children[0].textContent, end: tr.children[1].textContent,
      link: tr.querySelector('a') ? tr.querySelector('a').href : null })));
    // Each batch row against the Linux program given the same typed line.
    const checkRows = async (page, label, lineOf, { refusesLong = true } = {}) => {
      const rows = await rowsOf(page);
      expectSame(`${label}: one row per topology, in the order chosen`, JSON.stringify(Object.keys(files)),
                 JSON.stringify(rows.map((row) => row.name)));
      for (const [i, { name, bytes, saved }] of batch.entries()) {
        const linux = runLinux({ [name]: bytes }, `${lineOf(batch[i])}\n\n`);
        const row = rows.find((r) => r.name === name);
        expect(`${label}: ${JSON.stringify(name)}: its end in words`, row && row.end.startsWith(expectedEnd(linux)),
               `${row && row.end} (Linux: ${linux.error.split('\n')[0] || 'exit status ' + linux.status})`);
        const holdsRecords = linux.result !== null && linux.result.includes('\r\n') && !expectedEnd(linux).startsWith('Stopped');
        // The bytes the link holds; the browser's own download for the
        // names that it would save otherwise.
        const held = row && row.link ? Buffer.from(await page.evaluate(async (link) =>
          Array.from(new Uint8Array(await (await fetch(link)).arrayBuffer())), row.link)) : null;
        expectSame(`${label}: ${JSON.stringify(name)}: its entry`, holdsRecords ? linux.result : null, held);
        if (row && row.link && /[\t"*]/.test(name)) {
          const taken = await download(page, `names-${i}.rtp`, `#batch-rows tr:nth-child(${rows.indexOf(row) + 1}) a`);
          expectSame(`${label}: ${JSON.stringify(name)}: the download's name, as the next steps give it`, saved,
                     taken.suggested);
        }
      }
      if (!refusesLong) return rows;
      const refused = rows.find((row) => row.name === long);
      expect(`${label}: a name of 81 characters not run, and why`, refused &&
             refused.end === `Not run: ${long} cannot be typed: its name has 81 characters, and the program reads at ` +
                             'most 80 of a name, so it would look for a file named by the first 80. Rename the file ' +
                             'and choose it again.', refused && refused.end);
      return rows;
    };

    // Names no browser test file carries, through the page's own rule and
    // back through the program's reading of the line; those refused, with
    // the program's answer that shows why.
    {
      const { page, context } = await openPage();
      const names = ['plain.itp', "it's.itp", "''.itp", '12*3.itp', '12.itp', 'a/b', 'tab\t', 'é'.repeat(40),
                     ' lead.itp', 'trail.itp ', 'two\nlines.itp', 'é'.repeat(41)];
      const typed = await page.evaluate((all) => all.map((name) => {
        const line = lineForName(name);
        return { name, ...line, read: line.line === undefined ? null : nameReadFrom(line.line) };
      }), names);
      for (const { name, line, refused, read } of typed) {
        if (refused) continue;
        expectSame(`the line for ${JSON.stringify(name)} reads back as the name`, name, read);
        if (name.includes('/')) continue;  // no such file on Linux
        const linux = runLinux({ [name]: ethanol }, `${line}\n\n`);
        expect(`the line for ${JSON.stringify(name)}: the Linux program finds it`, linux.status === 0, linux.output);
      }
      const refusals = Object.fromEntries(typed.filter((t) => t.refused).map((t) => [t.name, t.refused]));
      expectSame('refused: names starting or ending with a blank, one holding a line break, 82 bytes of 41 letters',
                 JSON.stringify([' lead.itp', 'trail.itp ', 'two\nlines.itp', 'é'.repeat(41)]),
                 JSON.stringify(Object.keys(refusals)));
      expect('refused: 82 bytes in 41 letters counted as the program counts', (refusals['é'.repeat(41)] || '')
        .includes('its name has 82 bytes (a letter outside ASCII takes 2 to 4)'), refusals['é'.repeat(41)]);
      for (const name of [' lead.itp', 'trail.itp ']) {
        const quoted = runLinux({ [name]: ethanol }, `'${name}'\n\n`);
        expect(`refused with reason: the Linux program does not find ${JSON.stringify(name)}, even quoted`,
               quoted.output.includes('File not found,input again'), quoted.output);
      }
      await context.close();
    }

    const { page, context } = await openPage();
    await choose(page, files);
    for (const { name, typed } of batch) {
      const chip = await clickChip(page, name);
      expectSame(`chip ${JSON.stringify(name)}: types the name as the program reads it`, typed, chip.line);
    }
    const refused = await clickChip(page, long);
    expect('chip of 81 characters: types nothing and says why', refused.line === '' &&
           refused.note.includes('its name has 81 characters, and the program reads at most 80'), JSON.stringify(refused));
    // Two names typed by their chips: the program finds them.
    for (const name of ['DRGGMX (1).ITP', "o'neil.itp"]) {
      const { line } = await clickChip(page, name);
      await send(page, line);
      await send(page, '');
      const shown = await ended(page);
      const linux = runLinux({ [name]: files[name] }, `${line}\n\n`);
      expectSame(`chip ${JSON.stringify(name)}, Enter: the program converts it`, linux.result,
                 shown.download ? (await download(page, 'chip.rtp')).bytes : null);
      expectSame(`chip ${JSON.stringify(name)}: the entry's title names the topology`, `result.rtp of ${name}`,
                 await page.textContent('#entry-title'));
      await page.click('#again');
      await page.waitForSelector('body[data-waiting=yes]');
    }

    await page.click('#convert-each');
    await page.waitForSelector('body[data-batch=done]', { timeout: 60000 });
    const rows = await checkRows(page, 'batch', ({ typed }) => typed);
    const after = await page.evaluate(() => ({
      waiting: document.body.dataset.waiting, state: document.body.dataset.state,
      status: document.getElementById('status').textContent,
      entry: !document.getElementById('entry').hidden,
      next: document.getElementById('next').hidden ? '' : document.getElementById('next').innerText,
      guide: document.querySelector('#next a').getAttribute('href'),
    }));
    expect('batch: no run left waiting', after.waiting !== 'yes' && after.state === 'ended', JSON.stringify(after));
    const finished = rows.filter((row) => row.end.startsWith('Finished')).length;
    expectSame('batch: the end of the batch in words',
               `Converted each of the ${rows.length} topologies: ${finished} finished, ${rows.length - finished} did ` +
               'not. The table below gives each one\'s end and its entry.', after.status);
    expect('batch: no run\'s entry shown after the batch', !after.entry);
    expect('batch: next steps for one ligand, the first download',
           after.next.includes("append_entry 'UNK' 'DRGGMX.rtp' gromos43a1.ff/aminoacids.rtp") &&
           !after.next.includes("'DRGGMX (1).rtp'") &&
           after.next.includes('These lines are for one ligand: DRGGMX.rtp, whose entry is UNK.') &&
           after.next.includes('rename UNK'), after.next);
    // The users' guide that the next steps link to, with its section.
    const guide = await context.newPage();
    await guide.goto(new URL(after.guide, url).href);
    const section = await guide.evaluate((id) => (document.getElementById(id) || {}).textContent, after.guide.split('#')[1]);
    expectSame('the users\' guide: the section the page links to', 'Using result.rtp with GROMACS', section);
    await guide.close();
    await page.screenshot({ path: path.join(outputDirectory, 'batch-1280x800.png'), fullPage: true });
    await page.addScriptTag({ path: axeScript });
    const axe = await page.evaluate(async () => (await globalThis.axe.run()).violations
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
    expect('axe-core finds nothing after a batch', axe.length === 0, axe.join('\n      '));

    // The same batch typed bare, as the page typed it before: a run whose
    // name is not found is stopped, and the batch goes on. The old table's
    // downloads are let go.
    const oldLinks = rows.map((row) => row.link).filter(Boolean);
    await page.evaluate(() => { globalThis.lineForName = (name) => ({ line: name }); });
    await page.click('#convert-each');
    await page.waitForSelector('body[data-batch=done]', { timeout: 60000 });
    const bare = await checkRows(page, 'batch typed bare', ({ name }) => name, { refusesLong: false });
    expectSame('batch typed bare: a run not found names what the program read',
               'Stopped: the program did not find this name: DRGGMX.', bare.find((r) => r.name === 'DRGGMX (1).ITP').end);
    await expectLinksFreed(page, oldLinks);
    await context.close();

    // At a phone's width: the batch table and the next steps in view.
    const phone = await openPage({ viewport: { width: 390, height: 844 } });
    await choose(phone.page, files);
    await phone.page.click('#convert-each');
    await phone.page.waitForSelector('body[data-batch=done]', { timeout: 60000 });
    const view = await phone.page.evaluate(() => ({
      top: document.getElementById('batch').getBoundingClientRect().top,
      width: document.documentElement.scrollWidth,
    }));
    expect('batch at 390 wide: the table scrolled into view', view.top > -1 && view.top < 844, `top ${view.top}`);
    expect('batch at 390 wide: nothing wider than the screen', view.width <= 390, `${view.width} px`);
    await phone.page.screenshot({ path: path.join(outputDirectory, 'batch-390x844.png'), fullPage: true });
    await phone.page.addScriptTag({ path: axeScript });
    const phoneAxe = await phone.page.evaluate(async () => (await globalThis.axe.run()).violations.map((v) => v.id));
    expect('axe-core finds nothing after a batch at 390 wide', phoneAxe.length === 0, phoneAxe.join(', '));
    await phone.context.close();
  }

  // The wrong file: what it is and which to choose, where the page can
  // tell; the run itself as on Linux.
  {
    const text = ethanol.toString('latin1');
    const structure = path.join(realTopologies, 'josoga2-unk44', 'DRGPOH.PDB');
    const cases = [
      { name: 'ethanol.gro', bytes: fs.readFileSync(path.join(root, 'examples', 'ethanol.gro')),
        advice: 'ethanol.gro is a GROMACS structure file (.gro): the atoms\' coordinates, not their topology. Choose ' +
                'the topology that PRODRG gives for GROMACS, its .itp file (DRGGMX.ITP in a PRODRG download; of the ' +
                'files chosen: ethanol.itp); its .gro or .pdb serves the drawing.' },
      ...(fs.existsSync(structure) ? [{ name: 'DRGPOH.PDB', bytes: fs.readFileSync(structure),
                                        advice: 'DRGPOH.PDB is a PDB structure file (.pdb)' }] : []),
      // Converted all the same, to an entry named "[ ato" that is no use.
      { name: 'shifted.itp', lines: ['shifted.itp', ''], bytes: Buffer.from(text.split('\n').slice(2).join('\n'), 'latin1'),
        advice: 'shifted.itp is a topology, but not laid out as PRODRG writes one: the program takes every value from ' +
                'a fixed line and column, with [ moleculetype ] on line 17 and [ atoms ] on line 21 (here ' +
                '[ moleculetype ] on line 15 and [ atoms ] on line 19).' },
      { name: 'notes.itp', bytes: Buffer.from('; notes\n'.repeat(30), 'latin1'),
        advice: 'notes.itp is no topology: it has no [ atoms ] section.' },
    ];
    const { page, context } = await openPage();
    await choose(page, { 'ethanol.itp': ethanol, ...Object.fromEntries(cases.map(({ name, bytes }) => [name, bytes])) });
    for (const { name, bytes, advice, lines = [name] } of cases) {
      for (const line of lines) await send(page, line);
      const shown = await ended(page);
      const linux = runLinux({ [name]: bytes }, `${lines.join('\n')}\n\n`);
      expectSame(`${name}: standard error`, linux.error.split('\n')[0], shown.error.split('\n')[0]);
      expect(`${name}: says what the file is and which to choose`, shown.advice.startsWith(advice), shown.advice);
      expect(`${name}: not the manual's "cut short"`, !/cut short/.test(shown.advice), shown.advice);
      expect(`${name}: no next steps`, shown.next === '', shown.next);
      if (name === 'ethanol.gro') {
        await page.screenshot({ path: path.join(outputDirectory, 'wrong-file-1280x800.png'), fullPage: true });
      }
      await page.click('#again');
      await page.waitForSelector('body[data-waiting=yes]');
    }
    await context.close();
  }

  // A page damaged in its copy is told from a browser that lacks what the
  // program needs.
  {
    const damaged = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-damaged-'));
    const program = fs.readFileSync(path.join(webFolder, 'rtpentry-program.js'), 'latin1');
    const middle = program.length >> 1;
    const variants = {
      cut: program.slice(0, middle),
      altered: program.slice(0, middle) + (program[middle] === 'A' ? 'B' : 'A') + program.slice(middle + 1),
    };
    const cases = [
      ['rtpentry-program.js cut short', 'cut', {}, /^The page is damaged: rtpentry-program\.js did not load whole.*Copy the page again/],
      ['rtpentry-program.js altered', 'altered', {}, /^The page is damaged: rtpentry-program\.js could not be read.*Copy the page again/],
      ['a browser without DecompressionStream', null, { without: 'DecompressionStream' },
       /^This browser lacks DecompressionStream, which the program needs/],
    ];
    for (const [label, variant, { without }] of cases) {
      const folder = path.join(damaged, label.replace(/\W+/g, '-'));
      fs.cpSync(webFolder, folder, { recursive: true });
      if (variant) fs.writeFileSync(path.join(folder, 'rtpentry-program.js'), variants[variant], 'latin1');
    }
    for (const [label, , { without }, expected] of cases) {
      const context = await browser.newContext();
      const page = await context.newPage();
      if (without) await page.addInitScript((name) => { delete globalThis[name]; }, without);
      await page.goto(pathToFileURL(path.join(damaged, label.replace(/\W+/g, '-'), 'index.html')).href);
      await page.waitForSelector('body[data-state=failed]');
      const said = await page.textContent('#status');
      expect(`${label}: said so`, expected.test(said), said);
      await context.close();
    }
    fs.rmSync(damaged, { recursive: true });
  }

  // Without Promise Integration the dialogue is the same: a wrong name
  // asks again.
  {
    const opened = await openPage({ withoutPromiseIntegration: true });
    const hidden = await opened.page.evaluate(() => typeof WebAssembly.Suspending === 'undefined');
    expect('without Promise Integration: the browser lacks it', hidden);
    (await conversion('without Promise Integration', 'ethanol.itp', ethanol, { wrongNameFirst: true, opened }))
      .context.close();
  }

  // Opened from its folder, as a double-click opens it.
  {
    const opened = await openPage({ at: pathToFileURL(path.join(webFolder, 'index.html')).href });
    (await conversion('from its folder (file://)', 'ethanol.itp', ethanol, { opened })).context.close();
  }

  // A reload without a network after the first visit: the page from a
  // server of the test's own, which it then shuts down (the browser's
  // offline switch leaves a service worker's own requests alone).
  {
    const types = { '.html': 'text/html', '.js': 'text/javascript' };
    const server = http.createServer((request, response) => {
      const name = path.join(webFolder, new URL(request.url, 'http://x').pathname.replace(/\/$/, '/index.html'));
      if (!name.startsWith(webFolder) || !fs.existsSync(name)) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'content-type': types[path.extname(name)] || 'application/octet-stream' });
      response.end(fs.readFileSync(name));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { page, context } = await openPage({ at: `http://127.0.0.1:${server.address().port}/` });
    await page.waitForSelector('body[data-offline=ready]');
    await new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    });
    await page.reload();
    await page.waitForSelector('body[data-waiting=yes]', { timeout: 10000 });
    const unkept = await page.evaluate(() => fetch('not-kept.txt').then(() => 'answered', () => 'failed'));
    expectSame('reloaded offline: the server is gone', 'failed', unkept);
    (await conversion('reloaded offline', 'ethanol.itp', ethanol, { opened: { page, context } })).context.close();
  }
} finally {
  await browser.close();
}

summary('page');
