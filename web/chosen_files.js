// The files the user chose, as pure functions: what tells two topologies
// apart on their chips (the atom count and the formula), and the name a
// second file of a chosen name is kept under (PRODRG names every topology
// DRGGMX.ITP, and users keep one folder per molecule).
'use strict';

((exported) => {
  // An atom's element and the hydrogens it stands for, by its mass as the
  // topology gives it: GROMOS's united atoms carry their hydrogens' mass
  // (CH1 13.019 ... CH4 16.043). [mass, element, hydrogens]; the masses are
  // GROMOS's (its ffnonbonded.itp), which PRODRG writes.
  const MASSES = [[1.008, 'H', 0], [12.011, 'C', 0], [13.019, 'C', 1], [14.027, 'C', 2], [15.035, 'C', 3],
                  [16.043, 'C', 4], [14.0067, 'N', 0], [15.9994, 'O', 0], [18.9984, 'F', 0], [30.9738, 'P', 0],
                  [32.06, 'S', 0], [35.453, 'Cl', 0], [79.904, 'Br', 0], [126.9045, 'I', 0]];
  // Close enough to tell CH2 (14.027) from N (14.0067), and to take masses
  // written with fewer digits.
  const MASS_TOLERANCE = 0.005;

  // The atom count and formula of a topology's [ atoms ] section, by the
  // masses it gives (the molecule as the topology has it, hand edits
  // included), in Hill's order; null without atoms.
  //   ethanol.itp (CH3 CH2 OA H) -> { atoms: 4, formula: 'C2H6O' }
  //   an atom of mass 55.847 -> its formula ends with "?1" (an element the table lacks)
  function moleculeOf(bytes) {
    const text = new TextDecoder('latin1').decode(bytes);
    const start = /^[ \t]*\[[ \t]*atoms[ \t]*\]/m.exec(text);
    if (!start) return null;
    const counts = new Map();
    const add = (element, count) => counts.set(element, (counts.get(element) || 0) + count);
    let atoms = 0;
    for (const line of text.slice(start.index).split('\n').slice(1)) {
      if (/^[ \t]*\[/.test(line)) break;
      const fields = line.replace(/;.*/, '').trim().split(/\s+/);
      if (fields.length < 8) continue;
      const mass = Number(fields[7]);
      const known = MASSES.find(([m]) => Math.abs(m - mass) <= MASS_TOLERANCE);
      atoms += 1;
      if (!known) {
        add('?', 1);
        continue;
      }
      add(known[1], 1);
      if (known[2]) add('H', known[2]);
    }
    if (atoms === 0) return null;
    const order = [...counts.keys()].sort((a, b) => (a === '?') - (b === '?') || a.localeCompare(b));
    const hill = counts.has('C') ? ['C', 'H', ...order.filter((e) => e !== 'C' && e !== 'H')] : order;
    const formula = hill.filter((e) => counts.has(e)).map((e) => e + (counts.get(e) > 1 || e === '?' ? counts.get(e) : ''))
      .join('');
    return { atoms, formula };
  }

  // A name for a second file of `name` that no chosen file has: the first
  // free "STEM (2).EXT", "STEM (3).EXT", ...
  //   DRGGMX.ITP, taken {DRGGMX.ITP} -> DRGGMX (2).ITP
  //   DRGGMX.ITP, taken {DRGGMX.ITP, DRGGMX (2).ITP} -> DRGGMX (3).ITP
  //   notes, taken {notes} -> notes (2)
  function nameBeside(name, taken) {
    const [, stem, extension] = /^(.*?)(\.[^.]*)?$/.exec(name);
    for (let number = 2; ; ++number) {
      const candidate = `${stem} (${number})${extension || ''}`;
      if (!taken.has(candidate)) return candidate;
    }
  }

  // Where a file `name` of `bytes` goes among `chosen` (name -> bytes),
  // whose second files were kept under names of their own, `keptFor`
  // (kept name -> the name chosen):
  //   { name, same: true }: a file of this name with these bytes is chosen
  //                         already (the same molecule), under `name`;
  //   { name, beside }:     another file has the name: kept as `name`,
  //                         beside the file `beside`;
  //   { name }:             a new name.
  function placeOf(chosen, keptFor, name, bytes) {
    const sameBytes = (other) => other.length === bytes.length && other.every((byte, i) => byte === bytes[i]);
    const namesakes = [...chosen.keys()].filter((other) => other === name || keptFor.get(other) === name);
    const same = namesakes.find((other) => sameBytes(chosen.get(other)));
    if (same !== undefined) return { name: same, same: true };
    if (!chosen.has(name)) return { name };
    return { name: nameBeside(name, new Set(chosen.keys())), beside: name };
  }

  Object.assign(exported, { moleculeOf, nameBeside, placeOf });
})(typeof module === 'object' && module.exports ? module.exports : (globalThis.rtpentryChosen = {}));
