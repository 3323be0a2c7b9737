// The system's folder: a protein and the batch's ligands, each named and
// checked, joined into one structure, and offered as one zip with the
// build script of examples/ (build-system.sh), which takes it to an
// equilibrated system with GROMACS alone. The checks are the script's
// own, said before the download.
'use strict';

const { bondsOff, BOND_TOLERANCE } = globalThis.rtpentryDrawing || {};
const SUBSECTIONS = /^(bondedtypes|atoms|bonds|angles|dihedrals|impropers|exclusions|cmap)$/;
let systemLigands = [];  // { topology, entry (text), atoms, bonds, name, structures: [file name] }
let structureOfNumber = new Map();  // a ligand copy's residue number in the joined structure -> its file
// The entries with a force field's charges that the user made under the
// drawing (charges.js): its download's name for its topology -> { name,
// field, text }. The folder takes one where its force field is chosen.
const chargedEntries = new Map();
document.addEventListener('rtpentry-charges-made', async (event) => {
  const link = document.getElementById('charges-download');
  if (!event.detail || !link || !link.href) return;
  const { name, forceField, entryFile } = event.detail;
  const text = new TextDecoder('latin1').decode(await (await fetch(link.href)).arrayBuffer());
  chargedEntries.set(entryFile, { name, field: `gromos${forceField}`, text });
  if (!$('system').hidden) showSystemCheck();
});

// --- Reading entries and structures ------------------------------------------

function entryParts(text) {
  const atoms = [];
  const bonds = [];
  let section = '';
  for (const line of text.split(/\r?\n/)) {
    const heading = /^\s*\[\s*(\S+)\s*\]/.exec(line);
    if (heading) {
      section = SUBSECTIONS.test(heading[1]) ? heading[1] : '';
      continue;
    }
    const fields = line.trim().split(/\s+/);
    if (section === 'atoms' && fields.length >= 4) atoms.push(fields[0]);
    if (section === 'bonds' && fields.length >= 3) bonds.push([fields[0], fields[1], Number(fields[2])]);
  }
  return { atoms, bonds };
}

// The entry under another name, its heading's columns kept: "[ LG1   ]".
function renamedEntry(text, name) {
  const end = text.indexOf('\n');
  const first = end < 0 ? text : text.slice(0, end);
  const heading = /\[ *[^\] ]+ *\]/.exec(first);
  if (!heading) return text;
  const width = heading[0].length - 2;
  const field = name.padEnd(Math.max(width - 1, name.length + 1));
  return first.slice(0, heading.index) + `[ ${field}]` + first.slice(heading.index + heading[0].length) +
    (end < 0 ? '' : text.slice(end));
}

// A structure's atoms as PDB records (a .gro's nm made A).
function structureRecords(name, text) {
  const lines = text.split(/\r?\n/);
  if (/\.gro$/i.test(name)) {
    const count = Number(lines[1]) || 0;
    return lines.slice(2, 2 + count).map((line) => ({
      atom: line.slice(10, 15).trim(), x: Number(line.slice(20, 28)) * 10, y: Number(line.slice(28, 36)) * 10,
      z: Number(line.slice(36, 44)) * 10, rest: '  1.00  0.00',
    }));
  }
  return lines.filter((line) => /^(ATOM  |HETATM)/.test(line)).map((line) => ({
    atom: line.slice(12, 16).trim(), x: Number(line.slice(30, 38)), y: Number(line.slice(38, 46)),
    z: Number(line.slice(46, 54)), rest: line.slice(54), line,
  }));
}

const residueTypes = new Map(Object.entries(GROMACS_NAMES.residueTypes)
  .flatMap(([type, names]) => names.split(' ').map((name) => [name.toUpperCase(), type])));
// The build script and its settings, unpacked once.
const systemFiles = (async () => {
  const packed = Uint8Array.from(atob(SYSTEM_FILES), (c) => c.charCodeAt(0));
  const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
  const parts = new TextDecoder('latin1').decode(await new Response(stream).arrayBuffer()).split('\0');
  return Array.from({ length: parts.length >> 1 }, (_, i) => [parts[2 * i], parts[2 * i + 1]]);
})();
function isProteinResidue(name) {
  return residueTypes.get(name.trim().toUpperCase()) === 'Protein';
}

// The protein: the chosen .pdb with the most residues of GROMACS's Protein
// type (its waters, ions and other HETATM residues do not count).
function proteinFile() {
  let best = null;
  let most = 0;
  for (const [name, bytes] of chosenFiles) {
    if (!/\.pdb$/i.test(name)) continue;
    const residues = new Set(structureRecords(name, new TextDecoder('latin1').decode(bytes))
      .filter((r) => isProteinResidue(r.line.slice(17, 20))).map((r) => r.line.slice(17, 27)));
    if (residues.size > most) [best, most] = [name, residues.size];
  }
  return best;
}

// Each ligand structure goes with the topology whose entry's atom names it
// shares most of (a structure of another molecule shares few); a file of
// the topology's own base name is preferred on a tie.
function assignStructures(protein) {
  for (const ligand of systemLigands) ligand.structures = [];
  const unmatched = [];
  for (const [name, bytes] of chosenFiles) {
    if (!/\.(pdb|gro)$/i.test(name) || name === protein) continue;
    const atoms = new Set(structureRecords(name, new TextDecoder('latin1').decode(bytes)).map((r) => r.atom));
    let best = null;
    let bestScore = 0.5;
    for (const ligand of systemLigands) {
      const shared = ligand.atoms.filter((atom) => atoms.has(atom)).length;
      const score = shared / (ligand.atoms.length + atoms.size - shared) +
        (baseName(name) === baseName(ligand.topology) ? 0.01 : 0);
      if (score > bestScore) [best, bestScore] = [ligand, score];
    }
    if (best) best.structures.push(name); else unmatched.push(name);
  }
  return unmatched;
}

function baseName(name) {
  return name.replace(/\.[^.]*$/, '').toUpperCase();
}

// --- Names ------------------------------------------------------------------

function reservedNames(field) {
  return new Set([...GROMACS_NAMES.reserved[field].split(' '), ...residueTypes.keys()].map((n) => n.toUpperCase()));
}

function proposeNames(field) {
  const reserved = reservedNames(field);
  if (systemLigands.length === 1) {
    const own = entryName(systemLigands[0].entry);
    systemLigands[0].name = reserved.has(own.toUpperCase()) ? 'LG1' : own;
    return;
  }
  let next = 1;
  for (const ligand of systemLigands) {
    while (reserved.has(`LG${next}`)) next += 1;
    ligand.name = `LG${next}`;
    next += 1;
  }
}

// Why a ligand's name cannot be, or ''.
function nameProblem(ligand, field) {
  const { name } = ligand;
  if (!/^[A-Za-z0-9]{3}$/.test(name)) {
    return `"${name}" is not three letters or digits: the PDB's residue columns hold three.`;
  }
  const same = systemLigands.filter((other) => other.name.toUpperCase() === name.toUpperCase());
  if (same.length > 1) return `${same.length} ligands are named ${name.toUpperCase()}, told apart without regard to case.`;
  const type = residueTypes.get(name.toUpperCase());
  if (type) {
    return `${name} is listed in GROMACS's residuetypes.dat, as ${type}: pdb2gmx would not build the ligand as ` +
           'a molecule of its own.';
  }
  if (reservedNames(field).has(name.toUpperCase())) {
    return `${name} is a residue or ion of ${field}: pdb2gmx would stop on a second entry of that name.`;
  }
  return '';
}

// --- The joined structure and its checks -------------------------------------

function pdbName(atom) {
  return atom.length < 4 ? ` ${atom}`.padEnd(4) : atom;
}

// The protein's records, TER, each copy of each ligand as a residue of its
// own number in a chain of its own, TER; the atoms numbered through.
function joinedStructure(protein) {
  const lines = new TextDecoder('latin1').decode(chosenFiles.get(protein)).split(/\r?\n/)
    .filter((line) => /^(ATOM  |HETATM|TER)/.test(line));
  if (!/^TER/.test(lines[lines.length - 1] || '')) lines.push('TER');
  let number = Math.max(0, ...lines.filter((l) => !/^TER/.test(l)).map((l) => Number(l.slice(22, 26)) || 0));
  structureOfNumber = new Map();
  for (const ligand of systemLigands) {
    for (const file of ligand.structures) {
      number += 1;
      structureOfNumber.set(String(number), file);
      for (const r of structureRecords(file, new TextDecoder('latin1').decode(chosenFiles.get(file)))) {
        const coordinates = [r.x, r.y, r.z].map((c) => c.toFixed(3).padStart(8)).join('');
        lines.push(`HETATM00000 ${pdbName(r.atom)} ${ligand.name.padEnd(3)}  ${String(number).padStart(4)}    ` +
                   `${coordinates}${r.rest}`);
      }
      lines.push('TER');
    }
  }
  lines.push('END');
  let serial = 0;
  return lines.map((line) => (/^(ATOM  |HETATM)/.test(line)
    ? line.slice(0, 6) + String(++serial % 100000).padStart(5) + line.slice(11) : line)).join('\n') + '\n';
}

function isHydrogen(atom) {
  return /^H/i.test(atom.replace(/^[0-9]+/, ''));
}

// What pdb2gmx or grompp would stop on, or build wrongly, in words: the
// checks of build-system.sh, on the joined structure.
function structureProblems(text, field) {
  const ligands = new Map(systemLigands.map((ligand) => [ligand.name.toUpperCase(), ligand]));
  const atoms = [];
  const residues = [];
  let segment = 0;
  let last = null;
  const seen = new Map();
  for (const line of text.split('\n')) {
    if (/^TER/.test(line)) { segment += 1; continue; }
    if (!/^(ATOM  |HETATM)/.test(line)) continue;
    const chain = line[21];
    if (atoms.length > 0 && chain !== atoms[atoms.length - 1].chain) segment += 1;
    const atom = { name: line.slice(12, 16).trim(), resname: line.slice(17, 20).trim(), resnum: line.slice(22, 27).trim(),
                   chain, segment, x: Number(line.slice(30, 38)) / 10, y: Number(line.slice(38, 46)) / 10,
                   z: Number(line.slice(46, 54)) / 10 };
    const key = `${segment}/${atom.resname}/${atom.resnum}`;
    if (key !== last) {
      residues.push({ atoms: [], byName: new Map(), twice: [], again: seen.has(key), segment, first: atom });
      seen.set(key, true);
      last = key;
    }
    const residue = residues[residues.length - 1];
    if (residue.byName.has(atom.name)) residue.twice.push(atom.name);
    residue.byName.set(atom.name, atom);
    residue.atoms.push(atom);
    atom.residue = residues.length - 1;
    atoms.push(atom);
  }
  const problems = [];
  const unknown = [];
  const hydrogens = GROMACS_NAMES.hydrogens;
  residues.forEach((residue, index) => {
    const { first } = residue;
    const file = structureOfNumber.get(first.resnum);
    const where = `${first.resname} ${first.resnum} (chain '${first.chain}'${file ? `, from ${file}` : ''})`;
    if (residue.again || residue.twice.length > 0) {
      problems.push(`${where}: two residues of one name and number in one chain` +
        (residue.twice.length > 0 ? ` (atoms ${residue.twice.join(' ')} twice)` : '') +
        '. pdb2gmx would take them as one residue and keep a mix of their atoms: give each copy a number of ' +
        'its own, or put a TER line between them.');
    }
    const ligand = ligands.get(first.resname.toUpperCase());
    if (ligand) {
      const missing = ligand.atoms.filter((name) => !residue.byName.has(name));
      const extra = residue.atoms.map((a) => a.name).filter((name) => !ligand.atoms.includes(name));
      if (missing.length > 0) {
        problems.push(`${where} lacks atoms of its entry: ${missing.join(' ')}. pdb2gmx would stop ("missing ` +
          'atoms"): take the structure file PRODRG wrote with the topology, the one holding its polar hydrogens ' +
          `(as many atoms as the entry's ${ligand.atoms.length}).`);
      }
      if (extra.length > 0) {
        problems.push(`${where} holds atoms its entry does not: ${extra.join(' ')}. pdb2gmx would stop ("was not ` +
          'found in rtp entry"): take the structure file whose atoms are the entry\'s, or delete those lines.');
      }
      // The drawing's own check of a structure against the entry's bonds.
      const positions = new Map([...residue.byName].map(([name, atom]) => [name, [atom.x, atom.y, atom.z]]));
      const off = bondsOff(positions, ligand.bonds.map(([a, b]) => [a, b]), ligand.bonds.map((bond) => bond[2]))
        .map(({ a, b, length, b0 }) => `${a}-${b} ${length.toFixed(3)} nm (entry ${b0.toFixed(3)})`);
      if (off.length > 0) {
        problems.push(`${where} does not fit its entry's bonds (each within ${BOND_TOLERANCE * 100} % of its ` +
          `length): ${off.join(' ')}. ` +
          'Its atoms are named like the entry\'s, but it is another molecule or another isomer: take the structure ' +
          'PRODRG wrote with this topology.');
      }
      const neighbour = [residues[index - 1], residues[index + 1]]
        .find((other) => other && other.segment === residue.segment && other.first.resname !== first.resname);
      if (neighbour) {
        problems.push(`${where} shares its chain with ${neighbour.first.resname} ${neighbour.first.resnum} with no ` +
          'TER line between: pdb2gmx would join them into one chain and stop ("do not have a consistent type"). ' +
          'Put a TER line before and after the ligand.');
      }
    } else if (isProteinResidue(first.resname)) {
      const known = ` ${hydrogens[first.resname.slice(0, 3).toUpperCase()] || ''} H1 H2 H3 `;
      for (const atom of residue.atoms) {
        if (isHydrogen(atom.name) && !known.includes(` ${atom.name} `)) unknown.push(`${atom.name}(${first.resname} ${first.resnum})`);
      }
    }
  });
  if (unknown.length > 0) {
    problems.push(`the protein's hydrogens ${unknown.slice(0, 8).join(' ')}${unknown.length > 8 ? ' ...' : ''} are ` +
      `not named as in ${field}: pdb2gmx would stop on them. Delete the protein's hydrogen lines (pdb2gmx adds its ` +
      'own), the ligands\' kept, e.g. in the protein\'s file before choosing it: awk \'!/^(ATOM|HETATM)/ || ' +
      'substr($0, 13, 4) !~ /^ *[0-9]*H/\' protein.pdb > protein-noH.pdb');
  }
  // Atoms of different residues closer than 0.1 nm, found in cells of 0.1 nm.
  const cells = new Map();
  const cellOf = (a, dx = 0, dy = 0, dz = 0) =>
    `${Math.floor(a.x * 10) + dx},${Math.floor(a.y * 10) + dy},${Math.floor(a.z * 10) + dz}`;
  for (const atom of atoms) {
    const key = cellOf(atom);
    if (!cells.has(key)) cells.set(key, []);
    cells.get(key).push(atom);
  }
  const close = [];
  for (const p of atoms) {
    for (let dx = -1; dx <= 1; dx++) for (let dy = -1; dy <= 1; dy++) for (let dz = -1; dz <= 1; dz++) {
      for (const q of cells.get(cellOf(p, dx, dy, dz)) || []) {
        if (q.residue <= p.residue) continue;
        const d = Math.hypot(p.x - q.x, p.y - q.y, p.z - q.z);
        if (d < 0.1) close.push(`${p.name} of ${p.resname} ${p.resnum} and ${q.name} of ${q.resname} ${q.resnum} (${d.toFixed(3)} nm)`);
      }
    }
  }
  if (close.length > 0) {
    problems.push(`${close.length} pairs of atoms of different residues are closer than 0.1 nm: ` +
      `${close.slice(0, 5).join('; ')}; the structures overlap, and the minimisation would not converge. Move the ` +
      'ligand\'s structure where nothing of the protein or another ligand is.');
  }
  return problems;
}

// --- The zip ----------------------------------------------------------------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A zip of `files` ([name, bytes, executable]) stored as they are, no
// compression: the entries' bytes stay the program's.
function storedZip(files) {
  const parts = [];
  const central = [];
  let offset = 0;
  const header = (size) => { const b = new Uint8Array(size); return [b, new DataView(b.buffer)]; };
  for (const [name, bytes, executable] of files) {
    const path = new TextEncoder().encode(name);
    const crc = crc32(bytes);
    const [local, l] = header(30);
    l.setUint32(0, 0x04034b50, true); l.setUint16(4, 10, true); l.setUint32(14, crc, true);
    l.setUint32(18, bytes.length, true); l.setUint32(22, bytes.length, true); l.setUint16(26, path.length, true);
    l.setUint16(12, 0x21, true);  // 1980-01-01, the earliest date a zip holds
    const [entry, c] = header(46);
    c.setUint32(0, 0x02014b50, true); c.setUint16(4, 0x030a, true); c.setUint16(6, 10, true);
    c.setUint16(14, 0x21, true); c.setUint32(16, crc, true); c.setUint32(20, bytes.length, true);
    c.setUint32(24, bytes.length, true); c.setUint16(28, path.length, true);
    c.setUint32(38, ((executable ? 0o100755 : 0o100644) << 16) >>> 0, true); c.setUint32(42, offset, true);
    parts.push(local, path, bytes);
    central.push(entry, path);
    offset += 30 + path.length + bytes.length;
  }
  const size = central.reduce((sum, part) => sum + part.length, 0);
  const [end, e] = header(22);
  e.setUint32(0, 0x06054b50, true); e.setUint16(8, files.length, true); e.setUint16(10, files.length, true);
  e.setUint32(12, size, true); e.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end], { type: 'application/zip' });
}

function folderReadme(field) {
  const entries = systemLigands.map((l) => `  ${l.name}: ` + (l.charges
    ? `the entry ${l.charges.name}, rtpentry's entry of ${l.topology} with ${field}'s charges for its chemical groups; `
    : `rtpentry's entry of ${l.topology}, its charges PRODRG's; `) +
    `${l.structures.length} ${l.structures.length === 1 ? 'copy' : 'copies'} (${l.structures.join(', ')})`);
  return `The system's folder: a protein and its ligands, to be built with GROMACS
(gmx on the path) by: sh build-system.sh

Files
  system.pdb       the protein, TER, each ligand's copy (a residue number of
                   its own), TER
  ligands.rtp      the ligands' entries, appended to ${field}.ff/aminoacids.rtp
                   by the script where the force field has no entry of the
                   name (the same entry: left alone; another: it stops)
  force-field.txt  the force field: ${field}, copied here from GROMACS's data
                   folder when this folder has no ${field}.ff
  em-water.mdp     minimisation in water (PME, 1.4 nm cut-offs)
  nvt.mdp npt.mdp  100 ps NVT, then 100 ps NPT (C-rescale), protein and
                   ligands held by position restraints (-DPOSRES)
  build-system.sh  the steps below; each one's output in logs/

Steps: the force field copied, the entries appended, system.pdb checked,
pdb2gmx (-water spc), editconf, solvate, grompp and genion (-neutral -conc
0.15), the minimisation (converged to Fmax < emtol), NVT, NPT. The only
warning let pass (-maxwarn 1) is GROMACS's for every GROMOS force field:
they were parametrised with a twin-range cut-off, which GROMACS no longer
has; the script stops on any other.

Entries used
${entries.join('\n')}

Cite: PRODRG (Schuettelkopf and van Aalten, Acta Cryst. D60 (2004) 1355),
the GROMOS parameter set ${field}, and GROMACS.
`;
}

// --- The section -------------------------------------------------------------

async function showSystemCheck() {
  const field = $('system-ff').value;
  const protein = proteinFile();
  const unmatched = assignStructures(protein);
  const problems = [];
  if (!protein) problems.push('No protein: choose its .pdb file beside the ligands\' files, then convert again.');
  for (const name of unmatched) {
    problems.push(`${name} matches no topology's atoms: it is not the structure of one of these ligands.`);
  }
  systemLigands.forEach((ligand, index) => {
    const charged = chargedEntries.get(downloadName(ligand.topology));
    ligand.charges = charged && charged.field === field ? charged : null;
    $(`system-charges-${index}`).textContent = ligand.charges ? `${field}'s charges: ${ligand.charges.name}`
      : 'PRODRG\'s charges';
    const why = nameProblem(ligand, field);
    $(`system-name-${index}`).setAttribute('aria-invalid', why ? 'true' : 'false');
    if (why) problems.push(`${ligand.topology}: ${why}`);
    if (ligand.structures.length === 0) {
      problems.push(`${ligand.topology} has no structure: choose the .pdb or .gro that PRODRG wrote beside it.`);
    }
    $(`system-copies-${index}`).textContent = ligand.structures.join(', ') || 'none';
  });
  const joined = problems.length === 0 ? joinedStructure(protein) : '';
  if (joined) problems.push(...structureProblems(joined, field));
  const list = $('system-checks');
  list.textContent = '';
  for (const problem of problems) {
    const item = document.createElement('li');
    item.textContent = problem;
    list.append(item);
  }
  const link = $('system-download');
  if (link.href) URL.revokeObjectURL(link.href);
  link.hidden = problems.length > 0;
  $('system-ok').hidden = problems.length > 0;
  if (problems.length > 0) {
    link.removeAttribute('href');
    document.body.dataset.system = 'problems';
    return;
  }
  $('system-ok').textContent = `Checked: ${protein} and ${systemLigands.map((l) => `${l.name} ` +
    `(${l.structures.length === 1 ? 'one copy' : `${l.structures.length} copies`})`).join(', ')}; each ligand's atoms ` +
    'are its entry\'s, its bonds fit, each in a chain of its own; nothing overlaps.';
  const settings = await systemFiles;
  const latin1 = (text) => Uint8Array.from(text, (ch) => ch.charCodeAt(0));
  const files = [
    ['README.txt', folderReadme(field)], ['ligands.rtp', systemLigands.map((l) => renamedEntry(l.charges ? l.charges.text : l.entry, l.name)).join('')],
    ['system.pdb', joined], ['force-field.txt', `${field}\n`],
    ...settings,
  ].map(([name, text]) => [`system/${name}`, latin1(text), name.endsWith('.sh')]);
  link.href = URL.createObjectURL(storedZip(files));
  link.download = 'system.zip';
  link.textContent = `system.zip (${files.length} files)`;
  document.body.dataset.system = 'ready';
}

// After a batch: the section for the converted entries (`done`: { topology,
// text }), each with a name proposed.
function showSystemFolder(done) {
  wireSystem();
  $('system').hidden = done.length === 0;
  if (done.length === 0) return;
  systemLigands = done.map(({ topology, text }) => ({ topology, entry: text, ...entryParts(text), name: '', structures: [] }));
  proposeNames($('system-ff').value);
  const rows = $('system-rows');
  rows.textContent = '';
  systemLigands.forEach((ligand, index) => {
    const row = document.createElement('tr');
    const topology = document.createElement('th');
    topology.scope = 'row';
    topology.textContent = ligand.topology;
    const nameCell = document.createElement('td');
    const input = document.createElement('input');
    input.id = `system-name-${index}`;
    input.value = ligand.name;
    input.size = 4;
    input.maxLength = 3;
    input.spellcheck = false;
    input.setAttribute('aria-label', `residue name of ${ligand.topology}`);
    input.addEventListener('input', () => { ligand.name = input.value.trim(); showSystemCheck(); });
    nameCell.append(input);
    const copies = document.createElement('td');
    copies.id = `system-copies-${index}`;
    const charges = document.createElement('td');
    charges.id = `system-charges-${index}`;
    row.append(topology, nameCell, copies, charges);
    rows.append(row);
  });
  $('next-system').hidden = done.length < 2;
  showSystemCheck();
}

// The force-field chooser, filled at the first batch's end: one force field
// with the lines above (and the charges table, which follows them).
function wireSystem() {
  const select = $('system-ff');
  if (select.options.length > 0) return;
  for (const [folder, name] of FORCE_FIELDS) select.add(new Option(name, folder));
  const lines = $('force-field');
  select.value = lines.value || FORCE_FIELDS[0][0];
  select.addEventListener('change', () => {
    if (lines.value !== select.value) {
      lines.value = select.value;
      lines.dispatchEvent(new Event('change'));
    }
    showSystemCheck();
  });
  lines.addEventListener('change', () => {
    if (select.value === lines.value) return;
    select.value = lines.value;
    if (!$('system').hidden) showSystemCheck();
  });
}
