// What the page's chips say of a chosen topology and where a second file of
// a chosen name goes (web/chosen_files.js), under Node: the formula by the
// masses for united atoms, hand-edited masses, elements without carbon and
// a mass no element of the table has; the names kept beside a first file.
//
//   node chosen_node_test.mjs
//
// Ends with the line "chosen files under Node: N passed, N failed".
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

import { expectSame, summary } from './checks.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const chosen = createRequire(import.meta.url)(path.join(root, 'web', 'chosen_files.js'));
const prodrg = path.join(process.env.RTPENTRY_SHARED_DIR || path.join(root, '..', 'shared'), 'testdata', 'prodrg');

// A topology's [ atoms ] section from [type, mass] pairs.
const topology = (atoms) => Buffer.from('[ moleculetype ]\nX 3\n\n[ atoms ]\n;  nr type\n' +
  atoms.map(([type, mass], i) => `${i + 1} ${type} 1 X A${i} ${i + 1} 0.000 ${mass}`).join('\n') + '\n\n[ bonds ]\n1 2 2\n');

const molecules = [
  ['the example, ethanol', fs.readFileSync(path.join(root, 'examples', 'ethanol.itp')), '4 atoms, C2H6O'],
  ['water, no carbon: elements in alphabetical order', topology([['OW', '15.9994'], ['H', '1.008'], ['H', '1.008']]),
   '3 atoms, H2O'],
  ['CH2 (14.027) beside N (14.0067), masses of 3 decimals', topology([['CH2', '14.027'], ['NT', '14.007']]),
   '2 atoms, CH2N'],
  ['a mass no element of the table has (iron)', topology([['C', '12.011'], ['FE', '55.847']]), '2 atoms, C?1'],
  ['no atoms', Buffer.from('[ moleculetype ]\nX 3\n\n[ atoms ]\n\n[ bonds ]\n'), 'none'],
  ['a structure file', Buffer.from('ethanol\n    1\n    1EOH    CAA    1   1.400   1.400   1.500\n'), 'none'],
];
for (const [folder, formula] of [['josoga2-unk44', '44 atoms, C20H36N6O8'],
                                 // Hand-edited masses count as written (CR1 with 12.011 is a C).
                                 ['surabhilata-unk34', '34 atoms, C22H22N2O3']]) {
  const file = path.join(prodrg, folder, 'DRGGMX.ITP');
  if (fs.existsSync(file)) molecules.push([folder, fs.readFileSync(file), formula]);
}
for (const [what, bytes, expected] of molecules) {
  const molecule = chosen.moleculeOf(bytes);
  expectSame(what, expected, molecule ? `${molecule.atoms} atoms, ${molecule.formula}` : 'none');
}

// A second file of a chosen name: [files chosen before, kept for, name, bytes, where it goes].
const a = new Uint8Array([1, 2, 3]);
const b = new Uint8Array([1, 2, 4]);
const c = new Uint8Array([1, 2]);
const places = [
  ['a new name', [], [], 'DRGGMX.ITP', a, { name: 'DRGGMX.ITP' }],
  ['the same bytes again', [['DRGGMX.ITP', a]], [], 'DRGGMX.ITP', a, { name: 'DRGGMX.ITP', same: true }],
  ['other bytes', [['DRGGMX.ITP', a]], [], 'DRGGMX.ITP', b, { name: 'DRGGMX (2).ITP', beside: 'DRGGMX.ITP' }],
  ['a third, "(2)" taken', [['DRGGMX.ITP', a], ['DRGGMX (2).ITP', b]], [['DRGGMX (2).ITP', 'DRGGMX.ITP']],
   'DRGGMX.ITP', c, { name: 'DRGGMX (3).ITP', beside: 'DRGGMX.ITP' }],
  ['the second again: the file kept beside', [['DRGGMX.ITP', a], ['DRGGMX (2).ITP', b]],
   [['DRGGMX (2).ITP', 'DRGGMX.ITP']], 'DRGGMX.ITP', b, { name: 'DRGGMX (2).ITP', same: true }],
  ['the user\'s own "DRGGMX (2).ITP" is no second DRGGMX.ITP', [['DRGGMX.ITP', a], ['DRGGMX (2).ITP', b]], [],
   'DRGGMX.ITP', b, { name: 'DRGGMX (3).ITP', beside: 'DRGGMX.ITP' }],
  ['a name without an extension', [['notes', a]], [], 'notes', b, { name: 'notes (2)', beside: 'notes' }],
];
for (const [what, before, keptFor, name, bytes, expected] of places) {
  expectSame(`a second file: ${what}`, JSON.stringify(expected),
             JSON.stringify(chosen.placeOf(new Map(before), new Map(keptFor), name, bytes)));
}
summary('chosen files under Node');
