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
// PRODRG gave beside it (examples/ holds other molecules' too: the peptide).
function topologies() {
  const found = [{ name: 'ethanol', topology: 'ethanol.itp', folder: path.join(root, 'examples'), ownStructures: /^ethanol\./ }];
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

// Two bonded charge groups of one colour, as "group A and group B".
function sharedColours(drawn) {
  const byNumber = new Map(drawn.legend.map((g) => [g.group, g]));
  return drawn.legend.flatMap((g) => g.neighbours.filter((n) => byNumber.get(n).colour === g.colour)
    .map((n) => `group ${g.group} and group ${n}`));
}

const converted = new Map();  // name -> { text, entry, folder, topology, itp }
for (const { name, topology, folder, ownStructures = /./ } of topologies()) {
  const itp = fs.readFileSync(path.join(folder, topology));
  const linux = runLinux({ [topology]: itp }, `${topology}\n\n`);
  expect(`${name}: the Linux program converts it`, linux.status === 0 && linux.result !== null, linux.error);
  const text = linux.result.toString('latin1');
  const entry = drawing.parseEntry(text);
  converted.set(name, { text, entry, folder, topology, itp });
  const expected = recordsOf(text);
  expectSame(`${name}: the atoms read back`, JSON.stringify(expected.atoms),
             JSON.stringify(entry.atoms.map((a) => `${a.name} ${a.type} ${a.charge} ${a.group}`)));
  expectSame(`${name}: the bonds read back`, JSON.stringify(expected.bonds),
             JSON.stringify(entry.bonds.map((b) => b.join(' '))));

  const alone = drawing.layOut(entry, drawing.structureFor(topology, new Map(), entry.atoms));
  expect(`${name}: without a structure, a layout of the bond graph that says where the shape is`,
         finite(alone.points) && alone.points.length === entry.atoms.length &&
         /layout of the bond graph, not the molecule's shape.*no \.gro or \.pdb was chosen.*choose the \.gro or \.pdb that PRODRG gave/
           .test(alone.caption), alone.caption);
  expectSame(`${name}: no two bonded charge groups share a colour`, '', sharedColours(alone).join(', '));
  expect(`${name}: the net charge in the caption`, /net charge -?\d+\.\d{3}/.test(alone.caption), alone.caption);

  for (const file of fs.readdirSync(folder).filter((n) => /\.(gro|pdb)$/i.test(n) && ownStructures.test(n)).sort()) {
    const files = new Map([[topology, itp], [file, fs.readFileSync(path.join(folder, file))]]);
    const structure = drawing.structureFor(topology, files, entry.atoms, entry.bonds, entry.lengths);
    const drawn = drawing.layOut(entry, structure);
    expect(`${name} with ${file}: laid out from it, its bonds within 15 % of the entry's`,
           finite(drawn.points) && drawn.placedFrom === file &&
           drawn.caption.includes(`laid out from ${file}, each bond there within 15 % of its length here`),
           drawn.caption);
  }
}

// Colours by the bonds, not by the groups' order: a ring of eleven groups,
// where ten colours in turn would give the first and the last one colour.
{
  const atoms = Array.from({ length: 11 }, (_, i) => `   C${i + 1}`.slice(-5) + '   CH2     0.00000 ' + String(i + 1).padStart(5));
  const bonds = Array.from({ length: 11 }, (_, i) => `   C${i + 1}`.slice(-5) + ' ' + `   C${((i + 1) % 11) + 1}`.slice(-5) +
                                                      '     0.1530   7150000.0');
  const entry = drawing.parseEntry([' [ RING  ]', '  [ atoms ]', ...atoms, '  [ bonds ]', ...bonds, '  [ angles ]', ''].join('\r\n'));
  const drawn = drawing.layOut(entry, null);
  expectSame('a ring of eleven groups: no two bonded groups share a colour', '', sharedColours(drawn).join(', '));
  expect('a ring of eleven groups: each of its bonds drawn', drawn.bondIndices.length === 11, String(drawn.bondIndices.length));
}

// The groups marked: a charge group holding the centre of a chemical group of
// the table (chemical_groups.js) whose atoms do not add up to its formal
// charge. In josoga2's entry both carboxylates and both ammonium groups add
// up to 0.000; the other entries have none.
{
  const marked = { ethanol: [], 'josoga2-unk44': ['1 -1', '14 1', '20 -1', '25 1'], 'surabhilata-unk34': [] };
  for (const [name, { entry }] of converted) {
    const drawn = drawing.layOut(entry, null);
    expectSame(`${name}: the groups marked, with the charge their types stand for`, JSON.stringify(marked[name]),
               JSON.stringify(drawn.legend.filter((g) => g.flagged).map((g) => `${g.group} ${g.stoodFor}`)));
    const partial = drawing.layOut(entry, null, false);
    expect(`${name}: a partial entry shows no net charge and marks nothing`,
           !/net charge -?\d/.test(partial.caption) && /no net charge/.test(partial.caption) &&
           partial.legend.every((g) => !g.flagged), partial.caption);
  }
  // Groups as GROMOS has them are left alone; the rule follows the bonds.
  const atomsOf = (records) => drawing.parseEntry(` [ T     ]\r\n  [ atoms ]\r\n${records.map(([n, t, q, g]) =>
    `${n.padStart(5)} ${t.padStart(5)}    ${q.toFixed(5).padStart(8)} ${String(g).padStart(5)}`).join('\r\n')}\r\n` +
    `  [ bonds ]\r\n${[['C1', 'O1'], ['C1', 'O2'], ['N1', 'H1'], ['N1', 'H2'], ['N1', 'H3'], ['C1', 'C2'], ['C2', 'N1']]
      .map(([a, b]) => `${a.padStart(5)} ${b.padStart(5)}     0.1250  13400000.0`).join('\r\n')}\r\n  [ angles ]\r\n`);
  const cases = [
    { what: 'a carboxylate of -1 and an ammonium of +1, its carbon in another group', q: [-0.635, 0.27, -0.635, 0.127, 0.129, 0.248, 0.248, 0.248, 0],
      groups: [1, 1, 1, 2, 3, 3, 3, 3, 3], marked: [] },
    { what: 'a zwitterion in one group of 0', q: [-0.635, 0.27, -0.635, 0, 0.256, 0.248, 0.248, 0.248, 0],
      groups: [1, 1, 1, 1, 1, 1, 1, 1, 1], marked: [] },
    { what: 'a carboxylate of 0', q: [-0.36, 0.72, -0.36, 0.127, 0.129, 0.248, 0.248, 0.248, 0],
      groups: [1, 1, 1, 2, 3, 3, 3, 3, 3], marked: ['1 -1'] },
    { what: 'the oxygens of a carboxyl in a group of their own', q: [-0.5, 0.0, -0.5, 0.127, 0.129, 0.248, 0.248, 0.248, 0],
      groups: [1, 2, 1, 2, 3, 3, 3, 3, 3], marked: [] },
    { what: 'an ammonium of +0.873 without its carbon', q: [-0.635, 0.27, -0.635, 0, 0.129, 0.248, 0.248, 0.248, 0.127],
      groups: [1, 1, 1, 2, 3, 3, 3, 3, 3], marked: ['3 1'] },
  ];
  for (const { what, q, groups, marked } of cases) {
    const names = ['O1', 'C1', 'O2', 'C2', 'N1', 'H1', 'H2', 'H3', 'X'];
    const types = ['OM', 'C', 'OM', 'CH2', 'NL', 'H', 'H', 'H', 'CH3'];
    const entry = atomsOf(names.map((n, i) => [n, types[i], q[i], groups[i]]));
    const drawn = drawing.layOut(entry, null);
    expectSame(`marks: ${what}`, JSON.stringify(marked),
               JSON.stringify(drawn.legend.filter((g) => g.flagged).map((g) => `${g.group} ${g.stoodFor}`)));
  }
  expect('the note names the reference', drawing.CHARGE_NOTE.includes('Lemkul, Allen and Bevan, J. Chem. Inf. Model. 50 (2010) 2221'));
  // Each molecule of the table's cases drawn: marked where its groups do
  // not add up to their charge, unclassified ones said and not marked.
  const caseText = fs.readFileSync(path.join(root, 'tests', 'support', 'chemical_groups_cases.rtp'), 'latin1').replaceAll('\n', '\r\n');
  const expected = { PHOSPHATE_DIANION: [], PHOSPHODIESTER: [], PHOSPHONATE: [], SULFATE: [], SULFATE_MONOESTER: [],
                     SULFONATE: [], CHOLINE: [], NH2_TERMINUS: [], ASN_AMIDE: [], METHYLAMMONIUM: [],
                     PIPERIDINIUM: ['3 1'], PHENOLATE: [], ORTHOPHOSPHATE: [], NITRO: [] };
  for (const text of caseText.split(/\r\n(?= \[ )/).slice(1)) {
    const entry = drawing.parseEntry(text);
    const drawn = drawing.layOut(entry, null);
    expectSame(`marks: ${entry.name}`, JSON.stringify(expected[entry.name]),
               JSON.stringify(drawn.legend.filter((g) => g.flagged).map((g) => `${g.group} ${g.stoodFor}`)));
    const unclassified = drawn.legend.flatMap((g) => g.chemical).filter((c) => c.charge === null);
    expect(`marks: ${entry.name}: unclassified only where no row fits`,
           unclassified.length === (['ORTHOPHOSPHATE', 'NITRO'].includes(entry.name) ? 1 : 0), JSON.stringify(unclassified));
  }
}

// Which structure goes with which topology: the one of its base name, or
// one that holds exactly its atoms; never another molecule's.
if (converted.has('josoga2-unk44') && converted.has('surabhilata-unk34')) {
  const read = (name, file) => fs.readFileSync(path.join(converted.get(name).folder, file));
  const josoga2 = converted.get('josoga2-unk44').entry;
  const surabhilata = converted.get('surabhilata-unk34').entry;
  const ethanol = converted.get('ethanol').entry;
  const pdb = read('josoga2-unk44', 'DRGGMX.PDB');
  const gro = read('josoga2-unk44', 'DRGPOH.GRO');
  const other = read('surabhilata-unk34', 'DRGAPH.pdb');
  // The josoga2 PDB with one atom more: it holds the entry's atoms, not
  // exactly them.
  const pdbText = pdb.toString('latin1');
  const lastAtom = pdbText.split('\n').filter((l) => l.startsWith('ATOM') || l.startsWith('HETATM')).pop();
  const withMore = Buffer.from(pdbText.replace(lastAtom, `${lastAtom}\n${lastAtom.replace(' H63 ', ' H99 ')}`), 'latin1');
  const cases = [
    { what: 'its base name', entry: josoga2, topology: 'DRGGMX.ITP', files: { 'DRGAPH.pdb': other, 'DRGGMX.PDB': pdb }, uses: 'DRGGMX.PDB' },
    { what: 'its base name, in other letters', entry: josoga2, topology: 'drggmx.itp', files: { 'DRGGMX.PDB': pdb }, uses: 'DRGGMX.PDB' },
    { what: 'its base name with one atom more', entry: josoga2, topology: 'DRGGMX.ITP', files: { 'DRGGMX.PDB': withMore }, uses: 'DRGGMX.PDB' },
    { what: 'exactly its atoms under another name', entry: josoga2, topology: 'lig.itp', files: { 'DRGAPH.pdb': other, 'DRGPOH.GRO': gro }, uses: 'DRGPOH.GRO' },
    { what: 'exactly its atoms, the topology not known', entry: surabhilata, topology: '', files: { 'DRGPOH.GRO': gro, 'DRGAPH.pdb': other }, uses: 'DRGAPH.pdb' },
    { what: 'another molecule\'s structure', entry: surabhilata, topology: 'DRGGMX.ITP', files: { 'DRGPOH.GRO': gro },
      uses: null, why: /none of the chosen DRGPOH\.GRO holds exactly its 34 atoms/ },
    { what: 'its atoms and one more under another name', entry: josoga2, topology: 'lig.itp', files: { 'more.pdb': withMore },
      uses: null, why: /none of the chosen more\.pdb holds exactly its 44 atoms/ },
    { what: 'its base name without its atoms', entry: ethanol, topology: 'ethanol.itp', files: { 'ethanol.pdb': other, 'e.gro': gro },
      uses: null, why: /ethanol\.pdb lacks OAC, HAD of its atoms/ },
  ];
  for (const { what, entry, topology, files, uses, why } of cases) {
    const found = drawing.structureFor(topology, new Map(Object.entries(files)), entry.atoms, entry.bonds, entry.lengths);
    const drawn = drawing.layOut(entry, found);
    expectSame(`structure: ${what}`, uses, drawn.placedFrom);
    if (why) expect(`structure: ${what}: the drawing says so and which file to choose`,
                    why.test(drawn.caption) && /choose the \.gro or \.pdb that PRODRG gave/.test(drawn.caption), drawn.caption);
  }
}

// An isomer's structure, its atoms named alike, is refused by its bonds:
// propan-1-ol's entry with propan-2-ol's coordinates, where C3-O1 is 0.24
// nm long, not 0.143; with its own it is drawn.
{
  const fixtures = path.join(root, 'tests', 'browser', 'fixtures');
  const read = (name) => fs.readFileSync(path.join(fixtures, name));
  const linux = runLinux({ 'propan-1-ol.itp': read('propan-1-ol.itp') }, 'propan-1-ol.itp\n\n');
  const entry = drawing.parseEntry(linux.result.toString('latin1'));
  expectSame('propan-1-ol: the bonds\' lengths read', '0.153 0.153 0.143 0.1', entry.lengths.join(' '));
  const cases = [
    { files: { 'propan-2-ol.gro': read('propan-2-ol.gro') }, topology: 'lig.itp', uses: null,
      why: /propan-2-ol\.gro is another molecule's: 1 of the entry's 4 bonds lies more than 15 % from their lengths there \(C3\u2013O1 0\.24\d nm, not 0\.143\)/ },
    { files: { 'propan-1-ol.gro': read('propan-2-ol.gro') }, topology: 'propan-1-ol.itp', uses: null, why: /propan-1-ol\.gro is another molecule's/ },
    { files: { 'propan-2-ol.gro': read('propan-2-ol.gro'), 'mine.gro': read('propan-1-ol.gro') }, topology: 'lig.itp', uses: 'mine.gro' },
  ];
  for (const { files, topology, uses, why } of cases) {
    const drawn = drawing.layOut(entry, drawing.structureFor(topology, new Map(Object.entries(files)), entry.atoms,
                                                             entry.bonds, entry.lengths));
    expectSame(`propan-1-ol with ${Object.keys(files).join(', ')}: the structure used`, uses, drawn.placedFrom);
    if (why) expect(`propan-1-ol with ${Object.keys(files).join(', ')}: the drawing says why`, why.test(drawn.caption), drawn.caption);
  }
  // A bond between atoms the structure lacks is not counted.
  const positions = new Map([['C1', [0, 0, 0]], ['C2', [0.153, 0, 0]]]);
  expectSame('bonds off: only those between placed atoms', '[]',
             JSON.stringify(drawing.bondsOff(positions, [['C1', 'C2'], ['C2', 'C3']], [0.153, 0.153])));
  expectSame('bonds off: 16 % is off', 'C1 C2', drawing.bondsOff(positions, [['C1', 'C2']], [0.153 / 1.16])
    .map((o) => `${o.a} ${o.b}`).join(' '));
}

// Every entry the program can write is drawn: the example changed where
// the program takes its bytes as they are (names, blanks included) or
// renders what it read (a charge too wide for its field, NaN).
{
  const text = fs.readFileSync(path.join(root, 'examples', 'ethanol.itp'), 'latin1');
  const atomName = (name, to) => (t) => t.replace(`EOH     ${name}  `, `EOH     ${to}  `);
  const cases = [
    { what: 'a residue name with a blank', edit: (t) => t.replace('\nEOH      3\n', '\nE H      3\n'), name: 'E H', atoms: 'CAA CAB OAC HAD' },
    { what: 'a residue name of blanks', edit: (t) => t.replace('\nEOH      3\n', '\n         3\n'), name: '', atoms: 'CAA CAB OAC HAD' },
    { what: 'a residue name with a bracket and a Latin-1 letter', edit: (t) => t.replace('\nEOH      3\n', '\n]\xe9[ ]    3\n'),
      name: ']\xe9[ ]', atoms: 'CAA CAB OAC HAD' },
    { what: 'an atom name with a blank', edit: atomName('CAB', 'C B'), atoms: 'CAA C B OAC HAD', bonds: 1 },
    { what: 'an atom name of blanks', edit: atomName('CAB', '   '), atoms: 'CAA  OAC HAD', bonds: 1 },
    { what: 'two atoms of one name', edit: atomName('HAD', 'CAA'), atoms: 'CAA CAB OAC CAA', bonds: 2 },
    { what: 'a charge too wide for its field', edit: (t) => t.replace('    0.266  ', '   100.00  '), atoms: 'CAA CAB OAC HAD', net: 'not a number' },
    { what: 'a charge of NaN', edit: (t) => t.replace('    0.266  ', '      NaN  '), atoms: 'CAA CAB OAC HAD', net: 'not a number' },
  ];
  for (const { what, edit, name = 'EOH', atoms, bonds = 3, net = '0.000' } of cases) {
    const topology = Buffer.from(edit(text), 'latin1');
    const linux = runLinux({ 'odd.itp': topology }, 'odd.itp\n\n');
    const entry = drawing.parseEntry(linux.result ? linux.result.toString('latin1') : '');
    const drawn = drawing.layOut(entry, drawing.structureFor('odd.itp', new Map(), entry.atoms));
    const resolved = drawn.bondIndices.length;
    expect(`every entry drawn: ${what}`,
           linux.status === 0 && entry.name === name && entry.atoms.map((a) => a.name).join(' ') === atoms &&
           resolved === bonds && finite(drawn.points) && drawn.caption.includes(`net charge ${net}`),
           `status ${linux.status}, name ${JSON.stringify(entry.name)}, atoms ${entry.atoms.map((a) => a.name).join(' ')}, ` +
           `${resolved} bonds drawn: ${drawn.caption}`);
  }
}

summary('drawing under Node');
