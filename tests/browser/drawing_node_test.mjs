// The drawing (web/drawing.js) under Node, without a browser: the entries
// that the Linux program writes for the example and the real topologies,
// read back atom for atom and bond for bond, and laid out with and without
// the structure files that came with them.
//
//   node drawing_node_test.mjs LINUX_PROGRAM
//
// Ends with the line "drawing under Node: N passed, N failed".
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

import { expect, expectSame, linuxRunner, summary } from './checks.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const drawing = createRequire(import.meta.url)(path.join(root, 'web', 'drawing.js'));
const runLinux = linuxRunner(process.argv[2]);
const sharedDirectory = process.env.RTPENTRY_SHARED_DIR || path.join(root, '..', 'shared');
const realTopologies = path.join(sharedDirectory, 'testdata', 'prodrg');

// The example and the real topologies, each with the structure files that
// PRODRG gave beside it.
function topologies() {
  const found = [{ name: 'ethanol', topology: 'ethanol.itp', folder: path.join(root, 'examples') }];
  if (!fs.existsSync(realTopologies)) {
    console.log(`no real topologies in ${realTopologies}: those cases skipped`);
    return found;
  }
  for (const name of fs.readdirSync(realTopologies).sort()) {
    const folder = path.join(realTopologies, name);
    if (fs.existsSync(path.join(folder, 'DRGGMX.ITP'))) found.push({ name, topology: 'DRGGMX.ITP', folder });
  }
  return found;
}

// The atom and bond records of an entry, by their columns.
function recordsOf(text) {
  const atoms = [];
  const bonds = [];
  let section = null;
  for (const line of text.split('\r\n')) {
    const title = /^ {2}\[ (\w+) \]$/.exec(line);
    if (title) {
      section = title[1];
    } else if (section === 'atoms') {
      atoms.push(`${line.slice(0, 5).trim()} ${line.slice(6, 11).trim()} ${Number(line.slice(15, 23))} ${Number(line.slice(24, 29))}`);
    } else if (section === 'bonds') {
      bonds.push(`${line.slice(0, 5).trim()} ${line.slice(6, 11).trim()}`);
    }
  }
  return { atoms: atoms.filter((a) => a.trim()), bonds: bonds.filter((b) => b.trim()) };
}

function finite(points) {
  return points !== null && points.every((p) => p.length === 2 && p.every(Number.isFinite));
}

for (const { name, topology, folder } of topologies()) {
  const itp = fs.readFileSync(path.join(folder, topology));
  const linux = runLinux({ [topology]: itp }, `${topology}\n\n`);
  expect(`${name}: the Linux program converts it`, linux.status === 0 && linux.result !== null, linux.error);
  const text = linux.result.toString('latin1');
  const entry = drawing.parseEntry(text);
  const expected = recordsOf(text);
  expectSame(`${name}: the atoms read back`, JSON.stringify(expected.atoms),
             JSON.stringify(entry.atoms.map((a) => `${a.name} ${a.type} ${a.charge} ${a.group}`)));
  expectSame(`${name}: the bonds read back`, JSON.stringify(expected.bonds),
             JSON.stringify(entry.bonds.map((b) => b.join(' '))));

  const alone = drawing.layOut(entry, drawing.structureFor(topology, new Map()));
  expect(`${name}: without a structure, a layout of the bond graph`,
         finite(alone.points) && alone.points.length === entry.atoms.length &&
         /layout of the bond graph/.test(alone.caption), alone.caption);

  for (const file of fs.readdirSync(folder).filter((n) => /\.(gro|pdb)$/i.test(n)).sort()) {
    const files = new Map([[topology, itp], [file, fs.readFileSync(path.join(folder, file))]]);
    const structure = drawing.structureFor(topology, files);
    expect(`${name} with ${file}: every atom has its place`,
           structure !== null && entry.atoms.every((a) => structure.positions.has(a.name)),
           structure && [...structure.positions.keys()].join(' '));
    const drawn = drawing.layOut(entry, structure);
    expect(`${name} with ${file}: laid out from it`,
           finite(drawn.points) && drawn.caption.includes(`laid out from ${file}`), drawn.caption);
  }
}

summary('drawing under Node');
