// The force field's charges on the page (web/charges.js), in headless
// Chromium (playwright-core) and Firefox ESR (puppeteer-core): the josoga2
// entry's table in each of the four force fields, atom for atom the numbers
// of tools/gromos_charges.py; the charge group its N-terminus block takes
// C16 from (which stays in its charge group); the amide note of 53a6 and 54a7; nothing changed unasked, and
// on request DRGGMX-gromosFF-charges.rtp of the tool's bytes beside the
// program's result.rtp, which stays as the program wrote it; a molecule
// without such groups offers nothing.
//
//   node charges_test.mjs URL LINUX_PROGRAM OUTPUT_DIRECTORY MODULES_DIRECTORY
//
// Ends with the line "charges: N passed, N failed".
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

import {
  choose, chromiumDriver, converse, enlarged, expect, expectSame, firefoxDriver, launchChromium,
  launchFirefox, linuxRunner, summary,
} from './checks.mjs';

const [url, linuxProgram, outputDirectory, modules] = process.argv.slice(2);
const requireModule = createRequire(path.join(path.resolve(modules), 'node_modules', '.'));
const { chromium } = requireModule('playwright-core');
const puppeteer = requireModule('puppeteer-core');
const axeScript = requireModule.resolve('axe-core/axe.min.js');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const runLinux = linuxRunner(linuxProgram);
const josoga2Topology = path.join(process.env.RTPENTRY_SHARED_DIR || path.join(root, '..', 'shared'),
                                  'testdata', 'prodrg', 'josoga2-unk44', 'DRGGMX.ITP');
const ethanol = fs.readFileSync(path.join(root, 'examples', 'ethanol.itp'));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-charges-'));

// The tool on the Linux program's entry: its --json, and with -o its file.
function tool(entryFile, forceField) {
  const script = path.join(root, 'tools', 'gromos_charges.py');
  const json = spawnSync('python3', [script, '--force-field', forceField, '--json', entryFile], { encoding: 'utf8' });
  const out = path.join(scratch, `tool-${forceField}.rtp`);
  fs.rmSync(out, { force: true });
  spawnSync('python3', [script, '--force-field', forceField, '-o', out, entryFile]);
  return { summary: JSON.parse(json.stdout)[0], bytes: fs.readFileSync(out) };
}

async function converted(tab, name, bytes) {
  await choose(tab, { [name]: bytes });
  await converse(tab, [name, '']);
}

// What the charges section shows; a link's bytes as a string of byte values.
function chargesSeen() {
  return {
    shown: !document.getElementById('charges').hidden,
    rows: [...document.querySelectorAll('#charges-table tbody tr')].map((tr) => [...tr.cells].map((c) => c.textContent)),
    groups: [...document.querySelectorAll('#charges-groups li')].map((li) => li.textContent),
    notes: document.getElementById('charges-notes').textContent,
    make: document.getElementById('charges-make').hidden ? null : document.getElementById('charges-make').textContent,
    none: document.getElementById('charges-none').hidden ? null : document.getElementById('charges-none').textContent,
    link: document.getElementById('charges-download').hidden ? null : document.getElementById('charges-download').download,
    linesField: document.getElementById('force-field').value,
    which: document.getElementById('next-which').textContent,
    // The file the line that appends the entry names, without its quotes.
    appended: (/^append_entry \S+ '([^']+)' /m.exec(document.getElementById('next-lines').textContent) || [])[1],
  };
}
async function linkBytes(href) {
  return [...new Uint8Array(await (await fetch(href)).arrayBuffer())].map((b) => String.fromCharCode(b)).join('');
}

const three = (value) => { const text = value.toFixed(3); return text === '-0.000' ? '0.000' : text; };

async function josoga2Charges(driver) {
  const where = driver.name;
  const linux = runLinux({ 'DRGGMX.ITP': fs.readFileSync(josoga2Topology) }, 'DRGGMX.ITP\n\n');
  const entryFile = path.join(scratch, 'josoga2-result.rtp');
  fs.writeFileSync(entryFile, linux.result);
  const tab = await driver.open({ width: 1280, height: 800 });
  await converted(tab, 'DRGGMX.ITP', fs.readFileSync(josoga2Topology));
  for (const forceField of ['43a1', '45a3', '53a6', '54a7']) {
    await tab.select('#charges-field', forceField);
    await tab.waitFor((ff) => document.getElementById('charges-make').textContent.includes(`gromos${ff}`), forceField);
    const seen = await tab.evaluate(chargesSeen);
    const { summary: expected, bytes } = tool(entryFile, forceField);
    const rows = expected.atoms.map((a) => [a.name, a.type, three(a.charge), three(a.newCharge),
      a.block ? seen.rows.find((r) => r[0] === a.name)[4] : '',
      a.name === 'C16' ? '23, outside 25 of its block\'s centre' : String(a.group)]);
    expectSame(`${where} ${forceField}: each atom's charges and charge group as the tool gives them`,
               JSON.stringify(rows), JSON.stringify(seen.rows));
    expect(`${where} ${forceField}: the blocks named`, seen.rows.filter((r) => r[4] !== '').length === 16 &&
           seen.rows.find((r) => r[0] === 'C16')[4] === 'NH3+ N-terminus', JSON.stringify(seen.rows.filter((r) => r[4])));
    expect(`${where} ${forceField}: the chemical groups' sums`,
           seen.groups.length === 4 && seen.groups[0].startsWith('C20 O7 O8: carboxylate COO\u2212 on a carbon, -1.000: PRODRG 0.000, ' +
                                                                 `${forceField} -1.000 from its block`) &&
           seen.groups[3].includes('N6 H64 H65 H63 C16: ammonium NH3+ on a CH1, +1.000: PRODRG 0.000') &&
           seen.groups[3].includes('C16 lies in PRODRG\'s charge group 23, outside group 25 of N6: the block takes it, ' +
                                   'its charge changes and it stays in group 23'),
           seen.groups.join('\n      '));
    expect(`${where} ${forceField}: the net charge before and after, the charge groups' sums`,
           seen.notes.includes('Net charge: PRODRG 0.000, with the blocks 0.000.') &&
           seen.notes.includes('their sums before \u2192 after: 1 0.000 \u2192 -1.000, 14 0.000 \u2192 1.000, ' +
                               '20 0.000 \u2192 -1.000, 23 0.000 \u2192 0.127, 25 0.000 \u2192 0.873.'), seen.notes);
    expectSame(`${where} ${forceField}: the amide note where the force field's N-H and C=O differ`,
               ['53a6', '54a7'].includes(forceField), seen.notes.includes('even the amide N-H and C=O differ from PRODRG\'s'));
    expectSame(`${where} ${forceField}: nothing made unasked`, null, seen.link);
    expectSame(`${where} ${forceField}: the lines append the program's entry, in this force field`,
               `gromos${forceField} These lines append DRGGMX.rtp, the program's entry. DRGGMX.rtp`,
               `${seen.linesField} ${seen.which} ${seen.appended}`);
    await tab.click('#charges-make');
    await tab.waitFor(() => !document.getElementById('charges-download').hidden);
    const made = await tab.evaluate(chargesSeen);
    expectSame(`${where} ${forceField}: once made, the lines say they append it, and do`,
               `These lines append DRGGMX-gromos${forceField}-charges.rtp, the entry with the force field's charges made ` +
               `below; the program's DRGGMX.rtp is left as it is. DRGGMX-gromos${forceField}-charges.rtp`,
               `${made.which} ${made.appended}`);
    expectSame(`${where} ${forceField}: the download's name`, `DRGGMX-gromos${forceField}-charges.rtp`, made.link);
    const got = await tab.evaluate(linkBytes, await tab.evaluate(() => document.getElementById('charges-download').href));
    expectSame(`${where} ${forceField}: the download holds the tool's bytes`, bytes.toString('latin1'), got);
  }
  // The lines' force field chosen: the charges follow it, and what was made
  // is no longer what the lines append.
  await tab.select('#force-field', 'gromos45a3');
  await tab.waitFor(() => document.getElementById('charges-field').value === '45a3');
  const followed = await tab.evaluate(chargesSeen);
  expectSame(`${where}: the lines' force field chosen, the charges follow and the lines append the program's entry`,
             'null DRGGMX.rtp Make DRGGMX-gromos45a3-charges.rtp', `${followed.link} ${followed.appended} ${followed.make}`);
  const result = await tab.evaluate(linkBytes, await tab.evaluate(() => document.getElementById('download').href));
  expectSame(`${where}: the program's result.rtp stays as the program wrote it`, linux.result.toString('latin1'), result);
  await tab.page.addScriptTag({ path: axeScript });
  const axe = await tab.evaluate(async () => (await globalThis.axe.run()).violations
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
  expect(`${where}: axe-core finds nothing with the charges shown`, axe.length === 0, axe.join('\n      '));
  await tab.close();
  // An entry of 2,200 atoms (the topology's records 50 times, the names
  // repeated, so that the bonds name the first copy's atoms and the others'
  // OM and NL stand alone): only the groups' atoms get a row, and the table
  // says so.
  const large = await driver.open({ width: 1280, height: 800 });
  await converted(large, 'big.itp', enlarged(fs.readFileSync(josoga2Topology), 50));
  const big = await large.evaluate(chargesSeen);
  expect(`${where}: a large entry: a row for each of its groups' atoms alone, and the table says so`,
         big.rows.length < 2200 && big.rows.some((r) => r[0] === 'C16') && !big.rows.some((r) => r[0] === 'C17') &&
         big.notes.startsWith(`The table lists the ${big.rows.length} atoms of the chemical groups, of 2200.`),
         `${big.rows.length} rows: ${big.notes}`);
  await large.close();
}

// Molecules without a block: ethanol, without any group; methyl phosphate,
// a dianion of -2 that no block of GROMOS's fits.
async function withoutBlocks(driver) {
  const phosphate = fs.readFileSync(path.join(root, 'tests', 'browser', 'fixtures', 'methyl-phosphate.itp'));
  for (const [name, bytes, atoms, groups] of [
    ['ethanol.itp', ethanol, 4, []],
    ['methyl-phosphate.itp', phosphate, 6, ['P1 O2 O3 O4 O1: phosphate monoester R-O-PO3 2\u2212, -2.000: PRODRG -2.000; ' +
                                            'no block in 43a1: PRODRG\'s charges stay']]]) {
    const tab = await driver.open({ width: 390, height: 844 });
    await converted(tab, name, bytes);
    const seen = await tab.evaluate(chargesSeen);
    expect(`${driver.name}: ${name}: its table shown, PRODRG's charges kept, nothing to make`,
           seen.shown && seen.rows.length === atoms && seen.make === null && /nothing to make/.test(seen.none) &&
           seen.rows.every((r) => r[2] === r[3]), JSON.stringify(seen));
    expectSame(`${driver.name}: ${name}: its chemical groups`, JSON.stringify(groups), JSON.stringify(seen.groups));
    await tab.close();
  }
}

fs.mkdirSync(outputDirectory, { recursive: true });
const chromiumBrowser = await launchChromium(chromium);
const firefoxBrowser = await launchFirefox(puppeteer);
try {
  for (const driver of [chromiumDriver(chromiumBrowser, url), firefoxDriver(firefoxBrowser, url)]) {
    if (fs.existsSync(josoga2Topology)) await josoga2Charges(driver);
    else console.log(`no ${josoga2Topology}: the josoga2 cases skipped`);
    await withoutBlocks(driver);
  }
} finally {
  await chromiumBrowser.close();
  await firefoxBrowser.close();
  fs.rmSync(scratch, { recursive: true });
}
summary('charges');
