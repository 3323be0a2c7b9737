// The downloads' names, the lines for GROMACS and two chosen files of one
// name, in headless Chromium (playwright-core) and Firefox ESR
// (puppeteer-core), with the real PRODRG topologies (both DRGGMX.ITP):
//  - a single run's download is named after its topology, a second run's
//    too (the name Chromium suggests, the file Firefox saves), and the page
//    says it is the program's result.rtp;
//  - the lines the page shows, for each force field of its choice, pasted
//    twice into bash and dash in the folder of the download as the browser
//    offers it (beside the ligand's structure), then pdb2gmx builds the
//    ligand; Copy puts the lines on the clipboard;
//  - a topology named with an apostrophe and a leading "-" goes through;
//  - josoga2's DRGGMX.ITP, then surabhilata's: two chips, each with its atom
//    count and formula, the second kept as "DRGGMX (2).ITP" and converted
//    under that name; either chosen again is one chip, "the same molecule";
//  - a batch of the two: the lines are for one ligand, Show puts the other
//    in them, and pasted for the second they stop and say why.
// (Without next_lines.js or chosen_files.js the page says it is damaged:
// damage_test.mjs, as for every script.)
// Screenshots of the lines and the force-field choice: lines-*.png.
//
//   node lines_test.mjs URL LINUX_PROGRAM OUTPUT_DIRECTORY MODULES_DIRECTORY
//
// Ends with the line "lines: N passed, N failed".
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

import {
  choose, chromiumDriver, converse, expect, expectSame, firefoxDriver, launchChromium,
  launchFirefox, linuxRunner, summary,
} from './checks.mjs';

const [url, linuxProgramName, outputDirectory, modules] = process.argv.slice(2);
const runLinux = linuxRunner(linuxProgramName);
const requireModule = createRequire(path.join(path.resolve(modules), 'node_modules', '.'));
const { chromium } = requireModule('playwright-core');
const puppeteer = requireModule('puppeteer-core');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const sharedDirectory = process.env.RTPENTRY_SHARED_DIR || path.join(root, '..', 'shared');
const prodrg = path.join(sharedDirectory, 'testdata', 'prodrg');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-lines-page-'));
const firefoxDownloads = path.join(work, 'firefox-downloads');
fs.mkdirSync(firefoxDownloads);
const gromacs = spawnSync('gmx', ['--version']).status === 0;
const gromacsTop = path.join(process.env.GMXDATA || '/usr/share/gromacs', 'top');
if (!gromacs) console.log('no gmx on the path: pdb2gmx is not run on the pasted lines');

const ethanol = { topology: fs.readFileSync(path.join(root, 'examples', 'ethanol.itp')),
                  structure: ['ethanol.gro', fs.readFileSync(path.join(root, 'examples', 'ethanol.gro'))],
                  atoms: 4, molecule: '4 atoms, C2H6O' };
const real = fs.existsSync(path.join(prodrg, 'josoga2-unk44', 'DRGGMX.ITP')) &&
             fs.existsSync(path.join(prodrg, 'surabhilata-unk34', 'DRGGMX.ITP'));
if (!real) console.log(`no real topologies in ${prodrg}: the ethanol example stands in for both`);
const read = (folder, name) => fs.readFileSync(path.join(prodrg, folder, name));
const josoga2 = real ? { topology: read('josoga2-unk44', 'DRGGMX.ITP'),
                         structure: ['DRGGMX.PDB', read('josoga2-unk44', 'DRGGMX.PDB')],
                         atoms: 44, molecule: '44 atoms, C20H36N6O8' } : ethanol;
const surabhilata = real ? { topology: read('surabhilata-unk34', 'DRGGMX.ITP'),
                             structure: ['DRGAPH.pdb', read('surabhilata-unk34', 'DRGAPH.pdb')],
                             atoms: 34, molecule: '34 atoms, C22H22N2O3' }
  : { ...ethanol, topology: Buffer.from(ethanol.topology.toString('latin1').replace('0.266', '0.265'), 'latin1') };
for (const ligand of [ethanol, josoga2, surabhilata]) {
  ligand.entry = runLinux({ 'in.itp': ligand.topology }, 'in.itp\n\n').result;
}

// The two browsers behind one set of steps, each with its clipboard, its
// downloads and a screenshot of the whole page.
const shoot = (page) => (file) => page.screenshot({ path: file, fullPage: true });
const chromiumSteps = {
  context: { acceptDownloads: true },
  ready: (page) => page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(url).origin }),
  more: (page) => ({
    clipboard: () => page.evaluate(() => navigator.clipboard.readText()),
    // The name the browser saves the download under, and its bytes.
    download: async (selector) => {
      const [taken] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
      const saved = path.join(work, 'taken');
      await taken.saveAs(saved);
      return { name: taken.suggestedFilename(), bytes: fs.readFileSync(saved) };
    },
    shoot: shoot(page),
  }),
};
const firefoxSteps = {
  // The clipboard as the page writes it (headless Firefox lets no script
  // read it back).
  ready: (page) => page.evaluate(() => {
    navigator.clipboard.writeText = async (text) => { globalThis.copiedForTheTest = text; };
  }),
  more: (page) => ({
    clipboard: () => page.evaluate(() => globalThis.copiedForTheTest),
    // The file Firefox saves in its download folder: its name and bytes.
    download: async (selector) => {
      await page.click(selector);
      const started = Date.now();
      let saved;
      // Firefox makes NAME empty and writes NAME.part, which it renames
      // NAME when it is whole (the page offers no empty download).
      const whole = () => {
        const names = fs.readdirSync(firefoxDownloads);
        if (names.length !== 1 || names[0].endsWith('.part')) return undefined;
        return fs.statSync(path.join(firefoxDownloads, names[0])).size > 0 ? names[0] : undefined;
      };
      while (!(saved = whole())) {
        if (Date.now() - started > 20000) throw new Error('a bound on a hang: no download within 20 s');
        await new Promise((resolve) => { setTimeout(resolve, 50); });
      }
      const bytes = fs.readFileSync(path.join(firefoxDownloads, saved));
      fs.rmSync(path.join(firefoxDownloads, saved));
      return { name: saved, bytes };
    },
    shoot: shoot(page),
  }),
};

const seen = () => ({
  link: document.getElementById('download').textContent,
  note: document.getElementById('download-note').hidden ? '' : document.getElementById('download-note').textContent,
  lines: document.getElementById('next-lines').textContent,
  several: document.getElementById('next-several').hidden ? '' : document.getElementById('next-several').textContent,
  fields: [...document.getElementById('force-field').options].map((o) => o.value),
  chips: [...document.querySelectorAll('#chosen .chip')].map((chip) => chip.textContent),
  kept: document.getElementById('chosen-kept').hidden ? '' : document.getElementById('chosen-kept').textContent,
});

// `lines` pasted into `shell` in `folder`: what it printed.
function paste(shell, folder, lines) {
  const done = spawnSync(shell, [], { cwd: folder, input: `${lines}\n`, encoding: 'latin1' });
  return done.stdout + done.stderr;
}

// A folder holding the download under its name and the ligand's structure.
function downloadFolder(label, download, ligand) {
  const folder = fs.mkdtempSync(path.join(work, `${label.replace(/\W+/g, '-')}-`));
  fs.writeFileSync(path.join(folder, download.name), download.bytes);
  fs.writeFileSync(path.join(folder, ligand.structure[0]), ligand.structure[1]);
  return folder;
}

// The lines pasted twice into bash and dash, each in a folder of its own,
// then pdb2gmx on the ligand with `field`.
function pasteTwiceAndBuild(label, lines, download, ligand, field) {
  for (const shell of ['bash', 'dash']) {
    const folder = downloadFolder(`${label}-${shell}`, download, ligand);
    const first = paste(shell, folder, lines);
    const second = paste(shell, folder, lines);
    expect(`${label}, ${shell}: the first paste appends, the second changes nothing`,
           first.includes(`${download.name}: entry ${entryOf(ligand)} appended`) &&
           second.includes('with the same bytes: nothing appended') && !/NOT|rror/.test(first + second),
           `${first}\n      ${second}`);
    if (!gromacs) continue;
    const built = spawnSync('gmx', ['-quiet', 'pdb2gmx', '-f', ligand.structure[0], '-o', 'built.gro', '-p', 'topol.top',
                                    '-ff', field, '-water', 'none'], { cwd: folder, encoding: 'latin1' });
    const gro = path.join(folder, 'built.gro');
    const atoms = fs.existsSync(gro) ? Number(fs.readFileSync(gro, 'latin1').split('\n')[1]) : 0;
    expect(`${label}, ${shell}: pdb2gmx builds the ligand in ${field}, ${ligand.atoms} atoms`,
           built.status === 0 && atoms === ligand.atoms, built.stderr.split('\n').slice(-10).join('\n'));
  }
}
const entryOf = (ligand) => (/^ *\[ *(\S+)/.exec(ligand.entry.toString('latin1')) || [])[1];

async function steps(driver) {
  const name = driver.name;
  // A single run, twice: each download named after its topology.
  {
    const tab = await driver.open({ width: 1280, height: 800 });
    await choose(tab, { 'DRGGMX.ITP': josoga2.topology });
    for (const time of ['first', 'second']) {
      if (time === 'second') await tab.click('#again');
      await converse(tab, ['DRGGMX.ITP', '']);
      const shown = await tab.evaluate(seen);
      const download = await tab.download('#download');
      expectSame(`${name}, ${time} run: the download named after its topology`, 'DRGGMX.rtp', download.name);
      expectSame(`${name}, ${time} run: the download is the program's result.rtp`, josoga2.entry, download.bytes);
      expect(`${name}, ${time} run: the page says so beside it`,
             shown.link.startsWith('Download DRGGMX.rtp (') &&
             shown.note === "the program's result.rtp, under the name of its topology DRGGMX.ITP", JSON.stringify(shown));
      expect(`${name}, ${time} run: one ligand, no word of several`, shown.several === '', shown.several);
    }
    // Each force field of the choice, its lines pasted twice and built.
    const fields = (await tab.evaluate(seen)).fields;
    expectSame(`${name}: the force fields to choose from`, 'gromos43a1 gromos45a3 gromos53a6 gromos54a7', fields.join(' '));
    const download = await tab.download('#download');
    // Both ways for the first and the last force field, the
    // aminoacids.rtp way for the others.
    for (const [at, field] of fields.entries()) {
      await tab.select('#force-field', field);
      for (const way of at === 0 || at === fields.length - 1 ? ['own', 'append'] : ['append']) {
        await tab.select('#next-way', way);
        const { lines } = await tab.evaluate(seen);
        const file = `${field}.ff/${way === 'append' ? 'aminoacids' : 'ligands'}.rtp`;
        expect(`${name}, ${field}, ${file}: the lines follow the choice`,
               lines.includes(`top/${field}.ff"`) && lines.endsWith(`'DRGGMX.rtp' ${file}`) &&
               lines.match(/gromos\d\da\d/g).every((named) => named === field), lines);
        pasteTwiceAndBuild(`${name}, ${field}, ${file}`, lines, download, josoga2, field);
      }
    }
    for (const way of ['own', 'append']) {
      await tab.select('#next-way', way);
      await tab.click('#copy-lines');
      await tab.waitFor(() => document.getElementById('lines-copied').textContent === 'Copied.');
      expectSame(`${name}: Copy puts the lines (${way}) on the clipboard`, (await tab.evaluate(seen)).lines,
                 await tab.clipboard());
    }
    if (name === 'Chromium') await tab.shoot(path.join(outputDirectory, 'lines-1280x800.png'));
    await tab.close();
  }

  // A name with an apostrophe that begins with "-", at a phone's width.
  {
    const tab = await driver.open({ width: 390, height: 844 });
    await choose(tab, { "-o'neil.itp": ethanol.topology });
    await converse(tab, ["'-o''neil.itp'", '']);
    const download = await tab.download('#download');
    expectSame(`${name}: the download of -o'neil.itp`, "-o'neil.rtp", download.name);
    const shown = await tab.evaluate(seen);
    expect(`${name}: -o'neil.rtp quoted in the lines`, shown.lines.includes("append_entry 'EOH' '-o'\\''neil.rtp' "),
           shown.lines);
    pasteTwiceAndBuild(`${name}, -o'neil.rtp`, shown.lines, download, ethanol, 'gromos43a1');
    const width = await tab.evaluate(() => document.documentElement.scrollWidth);
    expect(`${name} at 390 wide: the lines scroll in their box, the page no wider than the screen`, width <= 390,
           `${width} px`);
    if (name === 'Chromium') {
      await tab.shoot(path.join(outputDirectory, 'lines-390x844.png'));
      await tab.page.evaluate(() => document.getElementById('next').scrollIntoView());
      await tab.page.screenshot({ path: path.join(outputDirectory, 'lines-in-view-390x844.png') });
    }
    await tab.close();
  }

  // Two chosen files of one name, then a batch of them.
  {
    const tab = await driver.open({ width: 1280, height: 800 });
    await choose(tab, { 'DRGGMX.ITP': josoga2.topology });
    await choose(tab, { 'DRGGMX.ITP': surabhilata.topology });
    let shown = await tab.evaluate(seen);
    expectSame(`${name}: two files named DRGGMX.ITP, two chips with what tells them apart`,
               JSON.stringify([`DRGGMX.ITP${josoga2.molecule}`, `DRGGMX (2).ITP${surabhilata.molecule}`]),
               JSON.stringify(shown.chips));
    expectSame(`${name}: the second DRGGMX.ITP, kept beside the first, and said`,
               `A second DRGGMX.ITP, with other bytes than the first (${josoga2.molecule}): kept beside it as ` +
               `DRGGMX (2).ITP (${surabhilata.molecule}).`, shown.kept);
    for (const [again, ligand, as] of [['josoga2', josoga2, 'DRGGMX.ITP'], ['surabhilata', surabhilata, 'DRGGMX (2).ITP']]) {
      await choose(tab, { 'DRGGMX.ITP': ligand.topology });
      shown = await tab.evaluate(seen);
      expect(`${name}: ${again}'s DRGGMX.ITP chosen again: one chip, the same molecule`,
             shown.chips.length === 2 && shown.kept === `DRGGMX.ITP again: the same bytes as ${as} (${ligand.molecule}), ` +
             'the same molecule, kept once.', JSON.stringify(shown));
    }
    // The second converted under its own name.
    await converse(tab, ["'DRGGMX (2).ITP'", '']);
    const second = await tab.download('#download');
    expectSame(`${name}: DRGGMX (2).ITP converted: its download's name`, 'DRGGMX (2).rtp', second.name);
    expectSame(`${name}: DRGGMX (2).ITP converted: surabhilata's entry`, surabhilata.entry, second.bytes);

    await tab.click('#convert-each');
    await tab.waitFor(() => document.body.dataset.batch === 'done');
    shown = await tab.evaluate(seen);
    expect(`${name}, batch: the lines are for one ligand, and the page says so`,
           shown.several.startsWith(`These lines are for one ligand: DRGGMX.rtp, whose entry is ${entryOf(josoga2)}.`) &&
           shown.lines.includes(`append_entry '${entryOf(josoga2)}' 'DRGGMX.rtp' `) && !shown.lines.includes('(2)'), JSON.stringify(shown));
    const first = await tab.download('#batch-rows tr:nth-child(1) a.download');
    await tab.click('#batch-rows tr:nth-child(2) button');
    const other = await tab.evaluate(seen);
    expect(`${name}, batch: Show puts the second ligand in the lines`,
           other.several.startsWith('These lines are for one ligand: DRGGMX (2).rtp') &&
           other.lines.includes(`append_entry '${entryOf(surabhilata)}' 'DRGGMX (2).rtp' `), other.several);
    // Both downloads in one folder: the first ligand's lines append, the
    // second's stop, as both entries are UNK (both EOH without the real
    // topologies).
    const folder = downloadFolder(`${name}-two`, first, josoga2);
    fs.writeFileSync(path.join(folder, second.name), second.bytes);
    paste('bash', folder, shown.lines);
    const said = paste('dash', folder, other.lines);
    expect(`${name}, batch: the second ligand's lines stop and say why`,
           said.includes(`DRGGMX (2).rtp: NOT appended: gromos43a1.ff holds another entry named ${entryOf(surabhilata)}.`), said);
    expectSame(`${name}, batch: aminoacids.rtp holds the first ligand's entry alone`,
               Buffer.concat([fs.readFileSync(path.join(gromacsTop, 'gromos43a1.ff', 'aminoacids.rtp')), josoga2.entry]),
               fs.readFileSync(path.join(folder, 'gromos43a1.ff', 'aminoacids.rtp')));
    if (name === 'Chromium') await tab.shoot(path.join(outputDirectory, 'lines-batch-1280x800.png'));
    await tab.close();
  }
}

try {
  fs.mkdirSync(outputDirectory, { recursive: true });
  const chromiumBrowser = await launchChromium(chromium);
  try {
    await steps(chromiumDriver(chromiumBrowser, url, chromiumSteps));
  } finally {
    await chromiumBrowser.close();
  }
  // Downloads saved without a question, in a folder of the test's.
  const firefoxBrowser = await launchFirefox(puppeteer, {
    'browser.download.dir': firefoxDownloads, 'browser.download.folderList': 2, 'browser.download.useDownloadDir': true,
    'browser.download.always_ask_before_handling_new_types': false,
    'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
  });
  try {
    await steps(firefoxDriver(firefoxBrowser, url, firefoxSteps));
  } finally {
    await firefoxBrowser.close();
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
summary('lines');
