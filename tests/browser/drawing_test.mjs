// The drawing on the page, in headless Chromium (playwright-core) and
// Firefox ESR (puppeteer-core): the josoga2 entry with its marked charge
// groups at 1280x800 and 390x844, its labels never under 10 px and no two
// bonded groups in one colour; which structure file each topology of a
// batch is drawn from; an entry whose name holds a blank; a partial entry.
//
//   node drawing_test.mjs URL OUTPUT_DIRECTORY MODULES_DIRECTORY
//
// OUTPUT_DIRECTORY receives the screenshots drawing-*.png. Ends with the
// line "drawing: N passed, N failed".
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

import {
  choose, chromiumDriver, converse, expect, expectSame, firefoxDriver, launchChromium, launchFirefox, summary,
} from './checks.mjs';

const [url, outputDirectory, modules] = process.argv.slice(2);
const requireModule = createRequire(path.join(path.resolve(modules), 'node_modules', '.'));
const { chromium } = requireModule('playwright-core');
const puppeteer = requireModule('puppeteer-core');
const axeScript = requireModule.resolve('axe-core/axe.min.js');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const ethanol = fs.readFileSync(path.join(root, 'examples', 'ethanol.itp'));
const sharedDirectory = process.env.RTPENTRY_SHARED_DIR || path.join(root, '..', 'shared');
const josoga2Folder = path.join(sharedDirectory, 'testdata', 'prodrg', 'josoga2-unk44');
const surabhilataFolder = path.join(sharedDirectory, 'testdata', 'prodrg', 'surabhilata-unk34');
const real = fs.existsSync(path.join(josoga2Folder, 'DRGGMX.ITP')) && fs.existsSync(path.join(surabhilataFolder, 'DRGGMX.ITP'));
const josoga2 = (name) => fs.readFileSync(path.join(josoga2Folder, name));
const surabhilata = (name) => fs.readFileSync(path.join(surabhilataFolder, name));

// What the page's drawing shows, as the browser lays it out.
function drawingSeen() {
  const svg = document.querySelector('#drawing svg');
  const atoms = [...document.querySelectorAll('#drawing g.atom')];
  const ring = (g) => g.querySelector('circle:not(.flag)').getAttribute('stroke');
  const byName = new Map(atoms.map((g) => [g.dataset.name, g]));
  const sharing = [...document.querySelectorAll('#drawing line.bond')].map((line) => line.dataset.atoms.split(' '))
    .map(([a, b]) => [byName.get(a), byName.get(b)])
    .filter(([a, b]) => a.dataset.group !== b.dataset.group && ring(a) === ring(b))
    .map(([a, b]) => `${a.dataset.name} (group ${a.dataset.group}) and ${b.dataset.name} (group ${b.dataset.group})`);
  const texts = [...document.querySelectorAll('#drawing text')];
  // Pixels per unit of the drawing, as the screen shows it.
  const scale = svg ? svg.getScreenCTM().a : 0;
  const frame = document.getElementById('drawing');
  return {
    caption: document.getElementById('drawing-caption').textContent,
    atoms: atoms.length,
    smallestLabelPx: texts.length ? Math.min(...texts.map((t) => Number(t.getAttribute('font-size')) * scale)) : 0,
    sharing,
    markedGroups: [...document.querySelectorAll('#legend li.flagged')].map((li) => li.dataset.group),
    markedAtoms: atoms.filter((g) => g.dataset.flagged === 'yes' && g.querySelector('circle.flag')).map((g) => g.dataset.name),
    note: [...document.querySelectorAll('#drawing-note:not([hidden])')].map((p) => p.textContent).join(''),
    pageWidth: document.documentElement.scrollWidth,
    scrolls: frame.scrollWidth > frame.clientWidth,
  };
}

// The two browsers behind one set of steps; a screenshot of an element.
const chromiumShot = (page) => ({ shoot: (selector, file) => page.locator(selector).screenshot({ path: file }) });
const firefoxShot = (page) => ({ shoot: async (selector, file) => (await page.$(selector)).screenshot({ path: file }) });

// The josoga2 entry drawn from its structure: its four groups of 0.000
// that GROMOS has as -1 and +1 marked, the note with its reference, labels
// of 10 px or more, no bonded groups of one colour, and the page no wider
// than the screen; and axe-core finds nothing.
async function josoga2Drawn(driver, viewport) {
  const where = `${driver.name} at ${viewport.width}x${viewport.height}`;
  const tab = await driver.open(viewport);
  await choose(tab, { 'DRGGMX.ITP': josoga2('DRGGMX.ITP'), 'DRGGMX.PDB': josoga2('DRGGMX.PDB') });
  await converse(tab, ['DRGGMX.ITP', '']);
  const seen = await tab.evaluate(drawingSeen);
  expect(`${where}: josoga2 laid out from DRGGMX.PDB`, /laid out from DRGGMX\.PDB/.test(seen.caption), seen.caption);
  expectSame(`${where}: the groups marked`, '1 14 20 25', seen.markedGroups.join(' '));
  // The N-terminus block holds C16 of group 23 too.
  expectSame(`${where}: their chemical groups' atoms ringed`, 'O7 C20 O8 C11 N4 H44 H45 H43 C14 O5 O3 C16 N6 H64 H65 H63',
             seen.markedAtoms.join(' '));
  expect(`${where}: the note with its reference`, seen.note.includes('J. Chem. Inf. Model. 50 (2010) 2221'), seen.note);
  expect(`${where}: labels of 10 px or more`, seen.smallestLabelPx >= 9.999, `${seen.smallestLabelPx.toFixed(1)} px`);
  expectSame(`${where}: no two bonded groups share a colour`, '', seen.sharing.join(', '));
  expect(`${where}: the page no wider than the screen`, seen.pageWidth <= viewport.width, `${seen.pageWidth} px`);
  await tab.page.addScriptTag({ path: axeScript });
  const axe = await tab.evaluate(async () => (await globalThis.axe.run()).violations
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
  expect(`${where}: axe-core finds nothing with the marked groups`, axe.length === 0, axe.join('\n      '));
  const file = path.join(outputDirectory, `drawing-josoga2-${driver.name.toLowerCase()}-${viewport.width}x${viewport.height}.png`);
  await tab.evaluate(() => document.getElementById('drawing').scrollIntoView());
  await tab.shoot('#entry > div:last-child', file);
  console.log(`drawing: ${where}: smallest label ${seen.smallestLabelPx.toFixed(1)} px, ` +
              `${seen.scrolls ? 'scrolls in its frame' : 'fits'}; ${path.basename(file)}`);
  // Each marked group of the legend brings its atoms into view: inside
  // the drawing's frame as it is scrolled, and on the screen.
  const offScreen = await tab.evaluate(() => {
    const frame = document.getElementById('drawing').getBoundingClientRect();
    return [...document.querySelectorAll('#legend li.flagged')].map((li) => li.dataset.group).map((group) => {
      const members = [...document.querySelectorAll(`#drawing g.atom[data-group="${group}"]`)];
      return `${group}: ${members.filter((g) => {
        const box = g.getBoundingClientRect();
        return box.left < frame.left || box.right > frame.right || box.top < 0 || box.bottom > window.innerHeight;
      }).length} of ${members.length} atoms out of view`;
    });
  });
  const brought = [];
  for (const group of seen.markedGroups) {
    await tab.evaluate(() => window.scrollTo(0, 0));
    await tab.click(`#legend li[data-group="${group}"] button`);
    brought.push(await tab.evaluate((names) => {
      const frame = document.getElementById('drawing').getBoundingClientRect();
      const out = names.filter((name) => {
        const box = document.querySelector(`#drawing g.atom[data-name="${name}"]`).getBoundingClientRect();
        return box.left < frame.left - 0.5 || box.right > frame.right + 0.5 || box.top < -0.5 ||
               box.bottom > window.innerHeight + 0.5;
      });
      return out.length === 0 ? '' : `${names.join(' ')}: ${out.join(' ')} out of view`;
    }, { 1: ['O7', 'C20', 'O8'], 14: ['C11', 'N4', 'H44', 'H45', 'H43'], 20: ['C14', 'O5', 'O3'],
         25: ['C16', 'N6', 'H64', 'H65', 'H63'] }[group]));
    if (viewport.width < 500 && group === '25') {
      await tab.page.screenshot({ path: path.join(outputDirectory, `drawing-josoga2-${driver.name.toLowerCase()}-group-25-brought.png`) });
    }
  }
  expectSame(`${where}: each marked group's legend item brings its atoms into view`, '', brought.filter(Boolean).join('; '));
  console.log(`drawing: ${where}: before a marked group is chosen: ${offScreen.join(', ')}`);
  await tab.close();
}

// A phosphate dianion, three OM on one P adding up to -2.000 as GROMOS's
// formal charge has it: nothing marked.
async function phosphateDianion(driver) {
  const tab = await driver.open({ width: 1280, height: 800 });
  await choose(tab, { 'methyl-phosphate.itp': fs.readFileSync(path.join(root, 'tests', 'browser', 'fixtures', 'methyl-phosphate.itp')) });
  await converse(tab, ['methyl-phosphate.itp', '']);
  const seen = await tab.evaluate(drawingSeen);
  expect(`${driver.name}: a phosphate dianion of -2.000 is not marked`,
         seen.markedGroups.length === 0 && seen.markedAtoms.length === 0 && seen.note === '' &&
         /net charge -2\.000/.test(seen.caption), JSON.stringify(seen));
  await tab.close();
}

// Propan-1-ol's entry with propan-2-ol's coordinates, the atoms named
// alike: refused by its bonds, and said; with its own, drawn from it.
async function isomerRefused(driver) {
  const fixture = (name) => fs.readFileSync(path.join(root, 'tests', 'browser', 'fixtures', name));
  for (const [structure, caption] of [['propan-2-ol.gro', /layout of the bond graph.*propan-2-ol\.gro is another molecule's: 1 of the entry's 4 bonds lies more than 15 % from their lengths there \(C3\u2013O1 0\.24\d nm, not 0\.143\)/],
                                      ['propan-1-ol.gro', /laid out from propan-1-ol\.gro, each bond there within 15 % of its length here/]]) {
    const tab = await driver.open({ width: 1280, height: 800 });
    await choose(tab, { 'propan-1-ol.itp': fixture('propan-1-ol.itp'), [structure]: fixture(structure) });
    await converse(tab, ['propan-1-ol.itp', '']);
    const seen = await tab.evaluate(drawingSeen);
    expect(`${driver.name}: propan-1-ol with ${structure}`, caption.test(seen.caption), seen.caption);
    await tab.close();
  }
}

async function drawnWithout(driver) {
  const tab = await driver.open({ width: 390, height: 844 });
  await choose(tab, { 'DRGGMX.ITP': josoga2('DRGGMX.ITP') });
  await converse(tab, ['DRGGMX.ITP', '']);
  const seen = await tab.evaluate(drawingSeen);
  expect(`${driver.name}: without a structure it says where the real shape is`,
         /layout of the bond graph, not the molecule's shape.*choose the \.gro or \.pdb that PRODRG gave/.test(seen.caption),
         seen.caption);
  expect(`${driver.name}: without a structure at 390 wide, labels of 10 px or more`, seen.smallestLabelPx >= 9.999,
         `${seen.smallestLabelPx.toFixed(1)} px`);
  await tab.close();
}

// A batch of two topologies and the structures chosen with them: each
// entry drawn from the structure that holds its atoms, and a third without
// one says so.
async function batchDrawn(driver) {
  const tab = await driver.open({ width: 1280, height: 800 });
  await choose(tab, { 'josoga2.itp': josoga2('DRGGMX.ITP'), 'surabhilata.itp': surabhilata('DRGGMX.ITP'),
                      'ethanol.itp': ethanol, 'DRGAPH.pdb': surabhilata('DRGAPH.pdb'), 'DRGPOH.GRO': josoga2('DRGPOH.GRO') });
  await tab.click('#convert-each');
  await tab.waitFor(() => document.body.dataset.batch === 'done');
  const expected = [['josoga2.itp', /laid out from DRGPOH\.GRO/], ['surabhilata.itp', /laid out from DRGAPH\.pdb/],
                    ['ethanol.itp', /none of the chosen DRGAPH\.pdb, DRGPOH\.GRO holds exactly its 4 atoms.*choose the/]];
  for (const [i, [name, caption]] of expected.entries()) {
    await tab.click(`#batch-rows tr:nth-child(${i + 1}) button`);
    const seen = await tab.evaluate(drawingSeen);
    expect(`${driver.name}: after a batch, ${name} drawn from its own structure or none`, caption.test(seen.caption),
           seen.caption);
  }
  await tab.close();
}

// Every entry the program can write is drawn: a residue name with a blank
// in it, and the partial entry of a topology cut short, without a net
// charge.
async function oddEntries(driver) {
  const text = ethanol.toString('latin1');
  const cases = [
    { what: 'a residue name with a blank', file: Buffer.from(text.replace('\nEOH      3\n', '\nE H      3\n'), 'latin1'),
      caption: /^E H: 4 atoms, 3 bonds, 2 charge groups, net charge 0\.000\./, atoms: 4 },
    { what: 'a partial entry', file: Buffer.from(text.slice(0, text.indexOf('[ bonds ]') + 40), 'latin1'),
      caption: /^EOH: 4 atoms, 0 bonds, 2 charge groups, no net charge: the entry is partial\./, atoms: 4 },
  ];
  for (const { what, file, caption, atoms } of cases) {
    const tab = await driver.open({ width: 1280, height: 800 });
    await choose(tab, { 'odd.itp': file });
    await converse(tab, ['odd.itp', '']);
    const seen = await tab.evaluate(drawingSeen);
    expect(`${driver.name}: ${what}: drawn`, caption.test(seen.caption) && seen.atoms === atoms,
           `${seen.atoms} atoms: ${seen.caption}`);
    await tab.close();
  }
}

fs.mkdirSync(outputDirectory, { recursive: true });
const chromiumBrowser = await launchChromium(chromium);
const firefoxBrowser = await launchFirefox(puppeteer);
try {
  for (const driver of [chromiumDriver(chromiumBrowser, url, { more: chromiumShot }),
                        firefoxDriver(firefoxBrowser, url, { more: firefoxShot })]) {
    if (real) {
      await josoga2Drawn(driver, { width: 1280, height: 800 });
      await josoga2Drawn(driver, { width: 390, height: 844 });
      await drawnWithout(driver);
      await batchDrawn(driver);
    } else {
      console.log(`no real topologies in ${path.dirname(josoga2Folder)}: the josoga2 and batch cases skipped`);
    }
    await oddEntries(driver);
    await isomerRefused(driver);
    await phosphateDianion(driver);
  }
} finally {
  await chromiumBrowser.close();
  await firefoxBrowser.close();
}

summary('drawing');
