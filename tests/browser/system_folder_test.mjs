// The system's folder in the page: examples/peptide.pdb chosen beside both
// real PRODRG ligands (surabhilata's structure moved beside the peptide,
// off josoga2) and ethanol (moved too), converted as a batch; the names
// proposed and edited, the checks in words, the zip downloaded and its
// build-system.sh run with GROMACS (NVT and NPT shortened): the
// minimisation converges, NVT and NPT finish, each ligand is a molecule
// type of its own with its residue name, the ions make the system neutral,
// a second run leaves the force field's entries unchanged. A structure
// lacking an atom, one with an atom too many, one that does not fit its
// bonds, structures that overlap, a protein with a residue number twice in
// its chain or a ligand in its chain, and a protein's hydrogens of other
// names are each stopped by the page's check, in its words. In headless Chromium
// (and the GROMACS run), josoga2 in two copies (one entry, two residues),
// then the page's part in headless Firefox ESR: the
// same names, checks and zip bytes. Screenshots of the names and checks at
// 1280x800 and 390x844.
//
//   node system_folder_test.mjs URL OUTPUT_DIRECTORY MODULES_DIRECTORY
//
// Ends with the line "system folder: N passed, N failed"; without the real
// topologies or gmx it says so and ends at once.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

import { expect, expectSame, launchChromium, send, summary } from './checks.mjs';

const [url, outputDirectory, modules] = process.argv.slice(2);
const requireModule = createRequire(path.join(path.resolve(modules), 'node_modules', '.'));
const { chromium } = requireModule('playwright-core');
const puppeteer = requireModule('puppeteer-core');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const examples = path.join(root, 'examples');
const prodrg = path.join(process.env.RTPENTRY_SHARED_DIR || path.join(root, '..', 'shared'), 'testdata', 'prodrg');
if (!fs.existsSync(prodrg) || spawnSync('gmx', ['--version']).status !== 0) {
  console.log(`system folder: skipped (no real topologies in ${prodrg}, or no gmx)`);
  process.exit(0);
}

// PDB records moved so that their centre is at (x, y, z) A.
function moved(pdb, [x, y, z]) {
  const lines = pdb.toString('latin1').split('\n').filter((line) => /^(ATOM  |HETATM)/.test(line));
  const centre = [30, 38, 46].map((at) => lines.reduce((sum, l) => sum + Number(l.slice(at, at + 8)), 0) / lines.length);
  return Buffer.from(lines.map((line) => line.slice(0, 30) + [x, y, z].map((target, i) =>
    (Number(line.slice(30 + 8 * i, 38 + 8 * i)) - centre[i] + target).toFixed(3).padStart(8)).join('') +
    line.slice(54)).join('\n') + '\n', 'latin1');
}
const read = (...parts) => fs.readFileSync(path.join(...parts));
const josoga2Pdb = read(prodrg, 'josoga2-unk44', 'DRGGMX.PDB');
const ethanolGro = read(examples, 'ethanol.gro').toString('latin1').split('\n').map((line, index) =>
  (index < 2 || index > 5 ? line : line.slice(0, 20) + [2.6, 1.4, 7.3].map((shift, i) =>
    (Number(line.slice(20 + 8 * i, 28 + 8 * i)) + shift).toFixed(3).padStart(8)).join(''))).join('\n');
const system = {
  'peptide.pdb': read(examples, 'peptide.pdb'),
  'josoga2.itp': read(prodrg, 'josoga2-unk44', 'DRGGMX.ITP'),
  'josoga2.pdb': josoga2Pdb,
  'josoga2-2.pdb': moved(josoga2Pdb, [41, 2, 88]),  // a second copy
  'surabhilata.itp': read(prodrg, 'surabhilata-unk34', 'DRGGMX.ITP'),
  'surabhilata.pdb': moved(read(prodrg, 'surabhilata-unk34', 'DRGAPH.pdb'), [54, 16, 88]),
  'ethanol.itp': read(examples, 'ethanol.itp'),
  'ethanol.gro': Buffer.from(ethanolGro, 'latin1'),
};
// josoga2's structure changed as a user's file might be.
const josoga2Lines = josoga2Pdb.toString('latin1').split('\n');
const withAtom = (edit) => Buffer.from(edit(josoga2Lines).join('\n'), 'latin1');
const cases = [
  ['lacking', { 'josoga2.pdb': withAtom((lines) => lines.filter((l) => !l.includes(' H23 UNK'))) },
   "LG1 6 (chain ' ', from josoga2.pdb) lacks atoms of its entry: H23. pdb2gmx would stop (\"missing atoms\")"],
  ['one atom more', { 'josoga2.pdb': withAtom((lines) => lines.flatMap((l) => (l.includes(' H23 UNK')
    ? [l, `${l.slice(0, 12)} H99${l.slice(16, 30)}  60.000  60.000  60.000${l.slice(54)}`] : [l]))) },
   "LG1 6 (chain ' ', from josoga2.pdb) holds atoms its entry does not: H99."],
  ['bonds', { 'josoga2.pdb': withAtom((lines) => {
    const at = (name) => lines.findIndex((l) => l.slice(12, 16).trim() === name && /^HETATM/.test(l));
    const [a, b] = [at('C20'), at('C1')];
    const swapped = [...lines];
    swapped[a] = lines[a].slice(0, 30) + lines[b].slice(30, 54) + lines[a].slice(54);
    swapped[b] = lines[b].slice(0, 30) + lines[a].slice(30, 54) + lines[b].slice(54);
    return swapped;
  }) }, "LG1 6 (chain ' ', from josoga2.pdb) does not fit its entry's bonds (each within 15 % of its length): C20-O7"],
  ['overlap', { 'ethanol.gro': read(examples, 'ethanol.gro').toString('latin1').split('\n').map((line, index) =>
    (index < 2 || index > 5 ? line : `${line.slice(0, 20)}   3.283   1.434   9.167`)).join('\n') },
   'pairs of atoms of different residues are closer than 0.1 nm'],
  ['one number twice', { 'peptide.pdb': Buffer.from(read(examples, 'peptide.pdb').toString('latin1').replace(
    /^(ATOM {2}.{11}ALA A {3}5.*\n)+/m, (lines) => lines + lines.replace(/^(.{38})(.{8})/gm,
      (_, head, y) => head + (Number(y) + 12).toFixed(3).padStart(8))), 'latin1') },
   "ALA 5 (chain 'A'): two residues of one name and number in one chain (atoms N CA C O CB twice)"],
  ['a ligand in the chain', { 'peptide.pdb': Buffer.from(read(examples, 'peptide.pdb').toString('latin1').replace(/^TER/m,
    josoga2Lines.filter((l) => /^HETATM/.test(l)).map((l) =>
      `${l.slice(0, 17)}LG1 A   6${l.slice(26, 38)}${(Number(l.slice(38, 46)) - 20).toFixed(3).padStart(8)}${l.slice(46)}`)
      .join('\n') + '\nTER'), 'latin1') },
   "LG1 6 (chain 'A') shares its chain with ALA 5 with no TER line between"],
  ['hydrogens', { 'peptide.pdb': Buffer.from(read(examples, 'peptide.pdb').toString('latin1').replace(
    /^(ATOM {6}6 {2}N {3}LYS A {3}2.*)$/m, (line) => `${line}\n${line.slice(0, 12)} HN ${line.slice(16)}`), 'latin1') },
   "the protein's hydrogens HN(LYS 2) are not named as in gromos43a1"],
];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-system-page-'));
function chosenPaths(files) {
  const directory = fs.mkdtempSync(path.join(work, 'chosen-'));
  return Object.entries(files).map(([name, bytes]) => {
    fs.writeFileSync(path.join(directory, name), bytes);
    return path.join(directory, name);
  });
}
// What the system section says: the names, the structures, the checks.
const sectionState = () => ({
  names: [...document.querySelectorAll('#system-rows input')].map((input) => input.value),
  copies: [...document.querySelectorAll('#system-rows td[id^=system-copies]')].map((cell) => cell.textContent),
  checks: [...document.querySelectorAll('#system-checks li')].map((item) => item.textContent),
  ok: document.getElementById('system-ok').hidden ? '' : document.getElementById('system-ok').textContent,
  download: !document.getElementById('system-download').hidden,
  nextSystem: document.getElementById('next-system').hidden ? '' : document.getElementById('next-system').textContent.replace(/\s+/g, ' '),
});
const TIMEOUT = { timeout: 120000 };  // bounds a hang only

// --- Chromium, and the folder built with GROMACS.
const browser = await launchChromium(chromium);
async function chromiumBatch(files, viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ acceptDownloads: true, viewport });
  const page = await context.newPage();
  page.on('pageerror', (error) => expect('no error in the page', false, error.stack));
  await page.goto(url);
  await page.waitForSelector('body[data-waiting=yes]');
  await page.setInputFiles('#files', chosenPaths(files));
  await page.click('#convert-each');
  await page.waitForSelector('body[data-batch=done]', TIMEOUT);
  await page.waitForSelector('body[data-system]', TIMEOUT);
  return { page, context };
}
async function settled(page, state) {
  try {
    await page.waitForSelector(`body[data-system=${state}]`, TIMEOUT);
  } catch (error) {
    console.log(`waiting for the section to be ${state}: ${JSON.stringify(await page.evaluate(sectionState))}`);
    throw error;
  }
  return page.evaluate(sectionState);
}
async function typeName(page, index, name, state) {
  await page.evaluate(() => { delete document.body.dataset.system; });
  await page.fill(`#system-name-${index}`, name);
  return settled(page, state);
}

const { page, context } = await chromiumBatch(system);
let state = await settled(page, 'ready');
expectSame('names proposed for three ligands', 'LG1 LG2 LG3', state.names.join(' '));
expectSame('each ligand its structures', 'josoga2.pdb, josoga2-2.pdb|surabhilata.pdb|ethanol.gro', state.copies.join('|'));
expect('no check fails, the folder offered', state.checks.length === 0 && state.download && state.ok.startsWith(
  'Checked: peptide.pdb and LG1 (2 copies), LG2 (one copy), LG3 (one copy)'), JSON.stringify(state));
expect('the lines for several ligands point to the folder', state.nextSystem.includes('its build-system.sh runs these steps'),
       state.nextSystem);
// Names: one of another case twice, four characters, a residue of 54a7 there.
state = await typeName(page, 2, 'lg1', 'problems');
expect('lg1 beside LG1 refused', state.checks.some((c) => c.includes('2 ligands are named LG1, told apart without regard to case')) &&
       !state.download, JSON.stringify(state.checks));
state = await typeName(page, 2, 'ALA', 'problems');
expect('ALA refused', state.checks.some((c) => c.includes("ALA is listed in GROMACS's residuetypes.dat, as Protein")),
       JSON.stringify(state.checks));
await page.evaluate(() => { delete document.body.dataset.system; });
await page.selectOption('#system-ff', 'gromos54a7');
state = await typeName(page, 2, 'Eth', 'problems');
expect('Eth refused in 54a7 (its ETH)', state.checks.some((c) => c.includes('Eth is a residue or ion of gromos54a7')),
       JSON.stringify(state.checks));
await page.locator('#system').screenshot({ path: path.join(outputDirectory, 'system-names-1280x800.png') });
state = await typeName(page, 0, 'JOS', 'problems');
state = await typeName(page, 2, 'Eol', 'ready');
expectSame('names edited', 'JOS LG2 Eol', state.names.join(' '));
await page.locator('#system').screenshot({ path: path.join(outputDirectory, 'system-ready-1280x800.png') });
const downloading = page.waitForEvent('download', TIMEOUT);
await page.click('#system-download');
const download = await downloading;
const zipPath = path.join(work, download.suggestedFilename());
await download.saveAs(zipPath);
expectSame('the download is system.zip', 'system.zip', download.suggestedFilename());
const chromiumZip = fs.readFileSync(zipPath);
await context.close();

// The zip unpacked as a user does, and its script run.
const numbers = (pdb, name) => [...new Set(pdb.split('\n').filter((l) => l.slice(17, 20) === name).map((l) => Number(l.slice(22, 26))))];
const unzipped = spawnSync('python3', ['-m', 'zipfile', '-e', zipPath, work]);
expect('the zip unpacks (python3 -m zipfile)', unzipped.status === 0, unzipped.stderr.toString());
const folder = path.join(work, 'system');
expectSame('the folder holds', 'README.txt build-system.sh em-water.mdp force-field.txt ligands.rtp npt.mdp nvt.mdp system.pdb',
           fs.readdirSync(folder).sort().join(' '));
expect("the zip's build-system.sh is examples/'s", read(folder, 'build-system.sh').equals(read(examples, 'build-system.sh')));
const entries = read(folder, 'ligands.rtp').toString('latin1');
expectSame('the entries renamed in their headings, columns kept', ' [ JOS   ]\r\n| [ LG2   ]\r\n| [ Eol   ]\r\n',
           entries.match(/^ \[ \S+ +\]\r\n/gm).join('|'));
expectSame("josoga2's two copies: residues of their own numbers", '6 7',
           numbers(read(folder, 'system.pdb').toString(), 'JOS').join(' '));
const readme = read(folder, 'README.txt').toString();
expect('the README names the entries and what to cite', readme.includes("JOS: rtpentry's entry of josoga2.itp, its charges PRODRG's; 2 copies (josoga2.pdb, josoga2-2.pdb)") &&
       readme.includes('Acta Cryst. D60 (2004) 1355') && readme.includes('the GROMOS parameter set gromos54a7'), readme);
const started = Date.now();
const built = spawnSync('sh', ['build-system.sh'], {
  cwd: folder, env: { ...process.env, RTPENTRY_EQUILIBRATION_STEPS: '500', OMP_NUM_THREADS: '2' }, maxBuffer: 1 << 26,
});
const said = built.stdout.toString() + built.stderr.toString();
console.log(`   the zip's build-system.sh: ${((Date.now() - started) / 1000).toFixed(1)} s\n${said.replace(/^/gm, '   ')}`);
expect("the zip's build-system.sh ends with status 0", built.status === 0, said.slice(-2000));
expect('the minimisation converges', /Steepest Descents converged to Fmax < 1000 in \d+ steps/.test(said));
expect('NVT and NPT finish', fs.existsSync(path.join(folder, 'nvt.gro')) && fs.existsSync(path.join(folder, 'npt.gro')));
const topol = fs.existsSync(path.join(folder, 'topol.top')) ? read(folder, 'topol.top').toString() : '';
const molecules = topol.slice(topol.indexOf('[ molecules ]')).split('\n').slice(1)
  .filter((line) => line.trim() && !line.startsWith(';')).map((line) => line.split(/\s+/));
expectSame('the molecules (josoga2 twice)', 'Protein_chain_A Other Other2 Other3 Other4 SOL NA CL',
           molecules.map(([name]) => name).join(' '));
for (const [molecule, residue, count] of [['Other', 'JOS', 44], ['Other2', 'JOS', 44], ['Other3', 'LG2', 34], ['Other4', 'Eol', 4]]) {
  const itp = path.join(folder, `topol_${molecule}.itp`);
  const text = fs.existsSync(itp) ? read(itp).toString() : '';
  const atoms = text.slice(text.indexOf('[ atoms ]'), text.indexOf('[ bonds ]')).split('\n')
    .filter((line) => /^\s+\d+\s/.test(line)).map((line) => line.trim().split(/\s+/)[3]);
  expect(`${molecule}: ${count} atoms of residue ${residue}`, atoms.length === count && atoms.every((r) => r === residue),
         `${atoms.length} atoms: ${[...new Set(atoms)].join(' ')}`);
}
const ions = Object.fromEntries(molecules.filter(([name]) => name === 'NA' || name === 'CL').map(([n, c]) => [n, Number(c)]));
const emLog = path.join(folder, 'logs', 'grompp-em.log');
expect('the ions make the system neutral (NA - CL = -2, the peptide +2; no net charge after genion)',
       ions.NA - ions.CL === -2 && fs.existsSync(emLog) && !read(emLog).toString().includes('non-zero total charge'),
       JSON.stringify(ions));
const field = path.join(folder, 'gromos54a7.ff', 'aminoacids.rtp');
const before = fs.existsSync(field) ? read(field) : Buffer.alloc(0);
const again = spawnSync('sh', ['build-system.sh', 'check'], { cwd: folder });
expect('run again, the entries are left as they are', again.status === 0 && read(field).equals(before) &&
       (again.stdout.toString().match(/the same entry: left as it is/g) || []).length === 3, again.stdout.toString());

// The entry with 54a7's charges, made in the charges table under josoga2's
// drawing: the folder takes it for josoga2 in 54a7 (its Charges column and
// README say so), and the program's entry again in 43a1.
{
  const { page: chosen, context: chargesContext } = await chromiumBatch(system);
  await settled(chosen, 'ready');
  await chosen.click('button[aria-label="show the entry of josoga2.itp"]');
  await chosen.waitForSelector('#charges:not([hidden])', TIMEOUT);
  await chosen.evaluate(() => { delete document.body.dataset.system; });
  await chosen.selectOption('#charges-field', '54a7');
  const follows = await chosen.evaluate(() => document.getElementById('system-ff').value);
  expectSame("the folder's force field follows the charges table's", 'gromos54a7', follows);
  await settled(chosen, 'ready');
  await chosen.evaluate(() => { delete document.body.dataset.system; });
  await typeName(chosen, 0, 'JOS', 'ready');
  await chosen.evaluate(() => { delete document.body.dataset.system; });
  await chosen.click('#charges-make');
  await chosen.waitForFunction(() => document.getElementById('system-charges-0').textContent.startsWith('gromos54a7'),
                               null, TIMEOUT);
  await settled(chosen, 'ready');
  const made = Buffer.from(await chosen.evaluate(async () =>
    Array.from(new Uint8Array(await (await fetch(document.getElementById('charges-download').href)).arrayBuffer()))));
  expectSame('the charges column names the entry with the force field\'s charges',
             "gromos54a7's charges: josoga2-gromos54a7-charges.rtp|PRODRG's charges|PRODRG's charges",
             (await chosen.evaluate(() => [...document.querySelectorAll('td[id^=system-charges]')].map((c) => c.textContent))).join('|'));
  const zipped = chosen.waitForEvent('download', TIMEOUT);
  await chosen.click('#system-download');
  const programs = path.join(work, 'charges');
  fs.mkdirSync(programs);
  const chargedZip = path.join(programs, 'system.zip');
  await (await zipped).saveAs(chargedZip);
  spawnSync('python3', ['-m', 'zipfile', '-e', chargedZip, programs]);
  const zippedEntries = read(programs, 'system', 'ligands.rtp').toString('latin1');
  const renamed = made.toString('latin1').replace(/^ \[ UNK   \]/, ' [ JOS   ]');
  expect("the folder's JOS is the entry with 54a7's charges, renamed", zippedEntries.startsWith(renamed) &&
         renamed !== made.toString('latin1'), zippedEntries.slice(0, 200));
  expect('README.txt says which entry', read(programs, 'system', 'README.txt').toString().includes(
    "JOS: the entry josoga2-gromos54a7-charges.rtp, rtpentry's entry of josoga2.itp with gromos54a7's charges"));
  await chosen.evaluate(() => { delete document.body.dataset.system; });
  await chosen.selectOption('#system-ff', 'gromos43a1');
  await settled(chosen, 'ready');
  expectSame('in another force field, PRODRG\'s charges', "PRODRG's charges",
             await chosen.evaluate(() => document.getElementById('system-charges-0').textContent));
  await chargesContext.close();
}

// Each check of the structure, in the page's words, nothing offered.
for (const [name, change, words] of cases) {
  const { page: checked, context: checkContext } = await chromiumBatch({ ...system, ...change });
  const found = await settled(checked, 'problems');
  expect(`${name}: "${words}"`, found.checks.some((c) => c.includes(words)) && !found.download, JSON.stringify(found.checks));
  if (name === 'lacking') {
    await checked.locator('#system').screenshot({ path: path.join(outputDirectory, 'system-checks-1280x800.png') });
  }
  await checkContext.close();
}
// On a phone: the names and a check.
{
  const { page: phone, context: phoneContext } = await chromiumBatch({ ...system, ...cases[0][1] }, { width: 390, height: 844 });
  await settled(phone, 'problems');
  await phone.locator('#system').screenshot({ path: path.join(outputDirectory, 'system-checks-390x844.png') });
  await phoneContext.close();
}
{
  const { page: phone, context: phoneContext } = await chromiumBatch(system, { width: 390, height: 844 });
  await settled(phone, 'ready');
  await phone.locator('#system').screenshot({ path: path.join(outputDirectory, 'system-names-390x844.png') });
  await phoneContext.close();
}

// One ligand beside the protein, converted by the dialogue: UNK stays.
{
  const context = await browser.newContext({ acceptDownloads: true });
  const single = await context.newPage();
  await single.goto(url);
  await single.waitForSelector('body[data-waiting=yes]');
  await single.setInputFiles('#files', chosenPaths({ 'peptide.pdb': system['peptide.pdb'],
                                                     'josoga2.itp': system['josoga2.itp'], 'josoga2.pdb': josoga2Pdb }));
  await send(single, 'josoga2.itp');
  await send(single, '');
  const found = await settled(single, 'ready');
  expect('one ligand beside the protein: UNK stays, the folder offered', found.names.join(' ') === 'UNK' &&
         found.download && found.nextSystem === '', JSON.stringify(found));
  await context.close();
}
await browser.close();

// --- The page's part in Firefox: the same names, checks and zip.
const firefox = await puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true });
async function firefoxBatch(files) {
  const tab = await firefox.newPage();
  await tab.goto(url);
  await tab.waitForSelector('body[data-waiting=yes]');
  await (await tab.$('#files')).uploadFile(...chosenPaths(files));
  await tab.waitForFunction((count) => document.querySelectorAll('#chosen button').length === count, {},
                            Object.keys(files).length);
  await tab.click('#convert-each');
  await tab.waitForSelector('body[data-batch=done]', TIMEOUT);
  return tab;
}
const tab = await firefoxBatch(system);
await tab.waitForSelector('body[data-system=ready]', TIMEOUT);
expectSame('Firefox: names proposed', 'LG1 LG2 LG3', (await tab.evaluate(sectionState)).names.join(' '));
await tab.select('#system-ff', 'gromos54a7');
for (const [index, name] of [[0, 'JOS'], [2, 'Eol']]) {
  await tab.$eval(`#system-name-${index}`, (input, value) => {
    delete document.body.dataset.system;
    input.value = value;
    input.dispatchEvent(new Event('input'));
  }, name);
}
await tab.waitForSelector('body[data-system=ready]', TIMEOUT);
const firefoxZip = Buffer.from(await tab.evaluate(async () => {
  const bytes = new Uint8Array(await (await fetch(document.getElementById('system-download').href)).arrayBuffer());
  return Array.from(bytes);
}));
expect("Firefox: system.zip the same bytes as Chromium's", firefoxZip.equals(chromiumZip),
       `${firefoxZip.length} and ${chromiumZip.length} bytes`);
await tab.close();
for (const [name, change, words] of [cases[0], cases[3]]) {
  const checked = await firefoxBatch({ ...system, ...change });
  await checked.waitForSelector('body[data-system=problems]', TIMEOUT);
  const found = await checked.evaluate(sectionState);
  expect(`Firefox: ${name}: "${words}"`, found.checks.some((c) => c.includes(words)) && !found.download,
         JSON.stringify(found.checks));
  await checked.close();
}
await firefox.close();
fs.rmSync(work, { recursive: true });
summary('system folder');
