// The table of chemical groups (web/chemical_groups.js) under Node: the
// page's matcher and tools/gromos_charges.py give the same groups, charges
// and charge groups, in each force field, for the josoga2 entry that the
// Linux program writes and for the table's own cases
// (tests/support/chemical_groups_cases.rtp).
//
//   node chemistry_node_test.mjs LINUX_PROGRAM
//
// Ends with the line "chemical groups under Node: N passed, N failed".
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

import { expect, linuxRunner, summary } from './checks.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const load = createRequire(import.meta.url);
const { parseEntry } = load(path.join(root, 'web', 'drawing.js'));
const chemistry = load(path.join(root, 'web', 'chemical_groups.js'));
const runLinux = linuxRunner(process.argv[2]);
const josoga2 = path.join(process.env.RTPENTRY_SHARED_DIR || path.join(root, '..', 'shared'),
                          'testdata', 'prodrg', 'josoga2-unk44', 'DRGGMX.ITP');

// What the page finds, in the shape of the tool's --json.
function pageSummary(entry, forceField) {
  const { atoms } = entry;
  const index = new Map(atoms.map((atom, i) => [atom.name, i]));
  const bonds = entry.bonds.map(([a, b]) => [index.get(a), index.get(b)]);
  const groups = chemistry.matchGroups(atoms, bonds);
  const outcome = chemistry.blockCharges(atoms, groups, forceField);
  const blockOf = new Map();
  for (const r of outcome.results) if (r.block) for (const i of r.group.members) blockOf.set(i, r.group.row.id);
  return {
    name: entry.name,
    atoms: atoms.map((a, i) => [a.name, a.charge, a.group, outcome.charges[i], blockOf.get(i) || null]),
    groups: outcome.results.map((r) => [r.group.row ? r.group.row.id : null, atoms[r.group.centre].name,
      r.group.members.map((i) => atoms[i].name).join(' '), r.group.charge, r.group.sum, r.sum, r.block !== null,
      r.outside.map((m) => `${atoms[m.atom].name} ${m.group} ${m.home}`).join(', ')]),
    totals: [outcome.before, outcome.after, outcome.groupSums.map((g) => [g.group, g.before, g.after])],
    amide: chemistry.amideAtoms(atoms, bonds).map((i) => atoms[i].name),
  };
}

function toolSummaries(file, forceField) {
  const done = spawnSync('python3', [path.join(root, 'tools', 'gromos_charges.py'), '--force-field', forceField,
                                     '--json', file], { encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`gromos_charges.py ${file}: ${done.stderr}`);
  return JSON.parse(done.stdout).map((s) => ({
    name: s.name,
    atoms: s.atoms.map((a) => [a.name, a.charge, a.group, a.newCharge, a.block]),
    groups: s.groups.map((g) => [g.id, g.centre, g.members.join(' '), g.charge, g.sum, g.newSum, g.block,
      g.outside.map((m) => m.join(' ')).join(', ')]),
    totals: [s.before, s.after, s.groupSums],
    amide: s.amide,
  }));
}

// Numbers to six decimals, as the tool prints them.
const same = (x, y) => JSON.stringify(x, (k, v) => (typeof v === 'number' ? Number(v.toFixed(6)) : v)) ===
                       JSON.stringify(y, (k, v) => (typeof v === 'number' ? Number(v.toFixed(6)) : v));

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-chemistry-'));
const inputs = [];
const cases = path.join(root, 'tests', 'support', 'chemical_groups_cases.rtp');
const caseText = fs.readFileSync(cases, 'latin1').replaceAll('\n', '\r\n');
inputs.push({ file: cases, entries: caseText.split(/\r\n(?= \[ )/).slice(1).map((text) => parseEntry(text)) });
if (fs.existsSync(josoga2)) {
  const run = runLinux({ 'DRGGMX.ITP': fs.readFileSync(josoga2) }, 'DRGGMX.ITP\n');
  const file = path.join(folder, 'josoga2.rtp');
  fs.writeFileSync(file, run.result);
  inputs.push({ file, entries: [parseEntry(run.result.toString('latin1'))] });
} else {
  console.log(`no ${josoga2}: that case skipped`);
}
for (const forceField of chemistry.table.forceFields) {
  for (const { file, entries } of inputs) {
    const tool = toolSummaries(file, forceField);
    expect(`${path.basename(file)}: as many molecules for the page as for the tool`, tool.length === entries.length);
    entries.forEach((entry, k) => {
      const page = pageSummary(entry, forceField);
      expect(`${entry.name} in ${forceField}: the page's groups and charges are the tool's`, same(page, tool[k]),
             `page ${JSON.stringify(page.groups)}\n      tool ${JSON.stringify(tool[k] && tool[k].groups)}`);
    });
  }
}
// The josoga2 figures themselves, which the users' page quotes.
if (inputs.length > 1) {
  const entry = inputs[1].entries[0];
  const page = pageSummary(entry, '54a7');
  expect('josoga2 in 54a7: two carboxylates and two NH3+ matched, C16 of group 23 in the N-terminus block of group 25',
         same(page.groups.map((g) => [g[0], g[1], g[5], g[7]]),
              [['carboxylate', 'C20', -1, ''], ['lysine-ammonium', 'N4', 1, ''], ['carboxylate', 'C14', -1, ''],
               ['n-terminus-ammonium', 'N6', 1, 'C16 23 25']]), JSON.stringify(page.groups));
  expect('josoga2: net 0.000 before and after; groups 23 and 25 then 0.127 and 0.873',
         same(page.totals, [0, 0, [[1, 0, -1], [14, 0, 1], [20, 0, -1], [23, 0, 0.127], [25, 0, 0.873]]]),
         JSON.stringify(page.totals));
}
fs.rmSync(folder, { recursive: true });
summary('chemical groups under Node');
