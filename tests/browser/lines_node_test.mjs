// The page's lines for GROMACS (web/next_lines.js) pasted into bash and
// dash, twice, in a folder that holds what the page offers for one ligand:
// its download under the name the page gives it, beside its structure.
// The first paste copies the force field and appends the entry, the second
// changes nothing; an entry of the same name with other bytes is not
// appended and the line says so; then pdb2gmx builds the ligand from the
// force field's copy. Every name of the table below goes through the lines
// (a blank, an apostrophe, a leading "-", "$", "`" and "=" among them), and
// each of the four force fields.
//
//   node lines_node_test.mjs LINUX_PROGRAM
//
// Ends with the line "lines under bash and dash: N passed, N failed".
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

import { expect, expectSame, linuxRunner, summary } from './checks.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const lines = createRequire(import.meta.url)(path.join(root, 'web', 'next_lines.js'));
const runLinux = linuxRunner(process.argv[2]);
const sharedDirectory = process.env.RTPENTRY_SHARED_DIR || path.join(root, '..', 'shared');
const realTopologies = path.join(sharedDirectory, 'testdata', 'prodrg');
const gromacsData = path.join(process.env.GMXDATA || '/usr/share/gromacs', 'top');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-lines-'));

// A topology's name as a user may have it -> the name of its download.
const NAMES = [
  ['DRGGMX.ITP', 'DRGGMX.rtp'],
  ['-n.itp', '-n.rtp'],
  ["o'neil 1.itp", "o'neil 1.rtp"],
  ['a=b $HOME `id` *.itp', 'a=b $HOME `id` _.rtp'],
  [' .x.itp', '__x.rtp'],
  ['drug 1:x.Itp', 'drug 1_x.rtp'],
  ['DRGGMX (2).ITP', 'DRGGMX (2).rtp'],
];
for (const [topology, download] of NAMES) {
  expectSame(`the download of ${JSON.stringify(topology)}`, download, lines.downloadName(topology));
}
// Nothing written with ">": each redirection appends, or goes to standard
// error.
for (const [field] of lines.FORCE_FIELDS) {
  for (const [way, text] of Object.entries(lines.nextLines(field, [{ file: 'x.rtp', entry: 'UNK' }]))) {
    const writes = text.match(/>+&?/g);
    expect(`${field}, ${way}: no line writes with ">"`, writes.every((w) => w === '>>' || w === '>&'), writes.join(' '));
  }
}

// The example and the real topologies, each with its structure.
const ligands = [{ name: 'ethanol', topology: path.join(root, 'examples', 'ethanol.itp'),
                   structure: path.join(root, 'examples', 'ethanol.gro') }];
for (const [name, structure] of [['josoga2-unk44', 'DRGGMX.PDB'], ['surabhilata-unk34', 'DRGAPH.pdb']]) {
  const folder = path.join(realTopologies, name);
  if (fs.existsSync(path.join(folder, 'DRGGMX.ITP'))) {
    ligands.push({ name, topology: path.join(folder, 'DRGGMX.ITP'), structure: path.join(folder, structure) });
  } else {
    console.log(`no real topology in ${folder}: its cases skipped`);
  }
}
for (const ligand of ligands) {
  ligand.entry = runLinux({ 'in.itp': fs.readFileSync(ligand.topology) }, 'in.itp\n\n').result;
  ligand.entryName = lines.entryName(ligand.entry.toString('latin1'));
}

const gromacs = spawnSync('gmx', ['--version'], { encoding: 'utf8' }).status === 0;
if (!gromacs) console.log('no gmx on the path: pdb2gmx is not run on the lines\' force fields');

// The lines pasted into `shell` in `folder`: what the shell printed.
function paste(shell, folder, text, env = process.env) {
  const done = spawnSync(shell, [], { cwd: folder, input: `${text}\n`, encoding: 'latin1', env });
  return { status: done.status, said: done.stdout + done.stderr };
}

// A folder with the download of `ligand` under `download` and its structure.
function folderFor(label, ligand, download, entry = ligand.entry) {
  const folder = fs.mkdtempSync(path.join(work, `${label.replace(/\W+/g, '-')}-`));
  fs.writeFileSync(path.join(folder, download), entry);
  fs.copyFileSync(ligand.structure, path.join(folder, path.basename(ligand.structure)));
  return folder;
}

const bondedtypes = (field) => {
  const text = fs.readFileSync(path.join(gromacsData, `${field}.ff`, 'aminoacids.rtp'), 'latin1');
  return text.slice(0, text.indexOf('\n\n') + 2);
};

try {
  // Each ligand, in both shells and both ways, under names and force
  // fields in turn.
  let turn = 0;
  for (const [at, ligand] of ligands.entries()) {
    for (const shell of ['bash', 'dash']) {
      for (const way of ['append', 'own']) {
        const [field] = lines.FORCE_FIELDS[(turn + at) % lines.FORCE_FIELDS.length];
        const [, download] = NAMES[turn % NAMES.length];
        turn += 1;
        const label = `${ligand.name}, ${shell}, ${way}, ${field}, ${JSON.stringify(download)}`;
        const folder = folderFor(label, ligand, download);
        const text = lines.nextLines(field, [{ file: download, entry: ligand.entryName }])[way];
        const file = path.join(folder, `${field}.ff`, way === 'append' ? 'aminoacids.rtp' : 'ligands.rtp');
        const first = paste(shell, folder, text);
        expect(`${label}: the first paste copies the force field and appends the entry`,
               first.said.includes(`${field}.ff: copied here`) &&
               first.said.includes(`${download}: entry ${ligand.entryName} appended to ${field}.ff/`) &&
               !/NOT|rror|not found/.test(first.said), first.said);
        const stock = way === 'append' ? fs.readFileSync(path.join(gromacsData, `${field}.ff`, 'aminoacids.rtp'))
                                       : Buffer.from(bondedtypes(field), 'latin1');
        expectSame(`${label}: the file is the force field's with the entry after it`,
                   Buffer.concat([stock, ligand.entry]), fs.readFileSync(file));
        const second = paste(shell, folder, text);
        expect(`${label}: the second paste leaves everything as it is and says so`,
               second.said.includes(`${field}.ff: here already, left as it is`) &&
               second.said.includes('with the same bytes: nothing appended') && !/NOT|rror/.test(second.said),
               second.said);
        expectSame(`${label}: the file after the second paste`, Buffer.concat([stock, ligand.entry]),
                   fs.readFileSync(file));
        if (way === 'own') {
          expectSame(`${label}: aminoacids.rtp as the force field has it`,
                     fs.readFileSync(path.join(gromacsData, `${field}.ff`, 'aminoacids.rtp')),
                     fs.readFileSync(path.join(folder, `${field}.ff`, 'aminoacids.rtp')));
        }
        if (!gromacs) continue;
        const built = spawnSync('gmx', ['-quiet', 'pdb2gmx', '-f', path.basename(ligand.structure), '-o', 'built.gro',
                                        '-p', 'topol.top', '-ff', field, '-water', 'none'],
                                { cwd: folder, encoding: 'latin1' });
        const atoms = ligand.entry.toString('latin1').split('[ bonds ]')[0].split('\r\n').length - 3;
        const builtAtoms = fs.existsSync(path.join(folder, 'built.gro'))
          ? Number(fs.readFileSync(path.join(folder, 'built.gro'), 'latin1').split('\n')[1]) : 0;
        expect(`${label}: pdb2gmx builds the ligand, ${atoms} atoms`, built.status === 0 && builtAtoms === atoms,
               `status ${built.status}, ${builtAtoms} atoms\n${built.stderr.split('\n').slice(-12).join('\n')}`);
      }
    }
  }

  // Pasted where it must not append: the lines say why and leave the force
  // field's files as they were.
  const ethanol = ligands[0];
  const otherCharge = Buffer.from(ethanol.entry.toString('latin1').replace('0.26600', '0.30000'), 'latin1');
  const renamed = (name) => Buffer.from(ethanol.entry.toString('latin1').replace('[ EOH   ]', `[ ${name.padEnd(5)} ]`),
                                        'latin1');
  const refusals = [
    { what: 'an entry EOH with other bytes', entry: otherCharge, name: 'EOH',
      says: 'NOT appended: gromos43a1.ff holds another entry named EOH.' },
    { what: 'an entry eoh (pdb2gmx tells no case apart)', entry: renamed('eoh'), name: 'eoh',
      says: 'NOT appended: gromos43a1.ff holds another entry named eoh.' },
    { what: "an entry named as the force field's ALA", entry: renamed('ALA'), name: 'ALA', first: true,
      says: 'NOT appended: gromos43a1.ff holds another entry named ALA.' },
    { what: 'a download that is not in the folder', entry: null, name: 'EOH', first: true,
      says: 'second.rtp: not in this folder: nothing appended (paste the lines in the folder of the download)' },
    { what: 'a force field that could not be copied', entry: otherCharge, name: 'EOH', first: true,
      env: { ...process.env, GMXDATA: path.join(work, 'no GROMACS here') },
      says: 'gromos43a1.ff: no such folder here: nothing appended' },
  ];
  // Entry names that a line could split or awk could read as an escape:
  // pasted twice, appended once.
  for (const shell of ['bash', 'dash']) {
    for (const name of ['U K', 'A\\tB']) {
      const label = `${shell}, an entry named ${JSON.stringify(name)}`;
      const folder = folderFor(label, ethanol, 'odd.rtp', renamed(name));
      expectSame(`${label}: its name as the lines give it`, name, lines.entryName(renamed(name).toString('latin1')));
      const text = lines.nextLines('gromos43a1', [{ file: 'odd.rtp', entry: name }]).append;
      const said = [paste(shell, folder, text).said, paste(shell, folder, text).said];
      expect(`${label}: appended by the first paste, left by the second`,
             said[0].includes(`odd.rtp: entry ${name} appended`) && said[1].includes('with the same bytes: nothing appended'),
             said.join('\n      '));
      expectSame(`${label}: appended once`,
                 Buffer.concat([fs.readFileSync(path.join(gromacsData, 'gromos43a1.ff', 'aminoacids.rtp')), renamed(name)]),
                 fs.readFileSync(path.join(folder, 'gromos43a1.ff', 'aminoacids.rtp')));
    }
  }

  for (const shell of ['bash', 'dash']) {
    for (const refusal of refusals) {
      const label = `${shell}, ${refusal.what}`;
      const folder = folderFor(label, ethanol, 'ethanol.rtp');
      const before = lines.nextLines('gromos43a1', [{ file: 'ethanol.rtp', entry: 'EOH' }]).append;
      if (!refusal.first) paste(shell, folder, before);
      if (refusal.entry) fs.writeFileSync(path.join(folder, 'second.rtp'), refusal.entry);
      const copied = path.join(folder, 'gromos43a1.ff', 'aminoacids.rtp');
      const held = fs.existsSync(copied) ? fs.readFileSync(copied) : null;
      const text = lines.nextLines('gromos43a1', [{ file: 'second.rtp', entry: refusal.name }]);
      for (const way of ['append', 'own']) {
        const said = paste(shell, folder, text[way], refusal.env).said;
        expect(`${label} (${way}): the line says ${JSON.stringify(refusal.says)}`, said.includes(refusal.says), said);
      }
      if (refusal.env) {
        expect(`${label}: nothing made`, !fs.existsSync(path.join(folder, 'gromos43a1.ff')));
        continue;
      }
      expectSame(`${label}: aminoacids.rtp unchanged`, held || fs.readFileSync(path.join(gromacsData, 'gromos43a1.ff',
                                                                                         'aminoacids.rtp')),
                 fs.readFileSync(copied));
      expectSame(`${label}: ligands.rtp holds only the [ bondedtypes ]`, bondedtypes('gromos43a1'),
                 fs.readFileSync(path.join(folder, 'gromos43a1.ff', 'ligands.rtp'), 'latin1'));
    }
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
summary('lines under bash and dash');
