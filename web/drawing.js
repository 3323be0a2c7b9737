// The entry drawn: its atoms and bonds read from result.rtp, placed from the
// structure file chosen with the topology (.gro or .pdb) or by a layout of
// the bond graph, ringed by charge group, as SVG. The page calls drawEntry;
// the Node tests call the rest (tests/browser/drawing_node_test.mjs), so
// that the drawing that ships is the drawing that is tested.
'use strict';

(function (exported, chemistry) {
  // The entry's records as the program writes them, CR LF after each: the
  // header " [ NAME ]" with the molecule's five bytes, then the sections,
  // each under its title. Every field has its columns; a name may hold
  // blanks of its own, so the names are the fields' bytes without the blanks
  // around them.
  const TITLE = /^ {2}\[ (atoms|bonds|angles|impropers|dihedrals) \]$/;
  function parseEntry(text) {
    const atoms = [];
    const bonds = [];
    const lengths = [];
    const lines = text.split('\r\n');
    const header = /^ \[ ([^]*) \]$/.exec(lines[0]);
    let section = null;
    for (const line of lines.slice(1)) {
      const title = TITLE.exec(line);
      if (title) {
        section = title[1];
      } else if (section === 'atoms' && line.length >= 29) {
        atoms.push({ name: blanksOff(line.slice(0, 5)), type: blanksOff(line.slice(6, 11)),
                     charge: fieldNumber(line.slice(15, 23)), group: fieldNumber(line.slice(24, 29)) });
      } else if (section === 'bonds' && line.length >= 11) {
        bonds.push([blanksOff(line.slice(0, 5)), blanksOff(line.slice(6, 11))]);
        lengths.push(fieldNumber(line.slice(11, 21)));
      }
    }
    return { name: header ? blanksOff(header[1]) : '', atoms, bonds, lengths };
  }

  function blanksOff(field) {
    return field.replace(/^ +| +$/g, '');
  }

  // A number field: its value, or NaN for a field of asterisks or NaN.
  function fieldNumber(field) {
    const value = Number(field);
    return field.trim() !== '' && Number.isFinite(value) ? value : NaN;
  }

  // Coordinates by atom name from a .gro or .pdb (name -> [x, y, z], in nm
  // as the entry's bond lengths), and how many atom records it holds; a name
  // met twice keeps its first place.
  function parseStructure(fileName, bytes) {
    const text = new TextDecoder('latin1').decode(bytes);
    const lines = text.split(/\r?\n/);
    const positions = new Map();
    let records = 0;
    const place = (name, xyz) => {
      records += 1;
      if (xyz.every(Number.isFinite) && !positions.has(name)) positions.set(name, xyz);
    };
    if (/\.gro$/i.test(fileName)) {
      const count = Number(lines[1]);
      for (const line of lines.slice(2, 2 + (Number.isInteger(count) && count > 0 ? count : 0))) {
        place(line.slice(10, 15).trim(), [20, 28, 36].map((at) => fieldNumber(line.slice(at, at + 8))));
      }
    } else {
      for (const line of lines) {
        if (!/^(ATOM  |HETATM)/.test(line)) continue;
        place(line.slice(12, 16).trim(), [30, 38, 46].map((at) => fieldNumber(line.slice(at, at + 8)) / 10));
      }
    }
    return { positions, records };
  }

  const baseName = (name) => name.replace(/\.[^.]*$/, '').toLowerCase();

  // How far a structure's bond may lie from the entry's length b0: isomers
  // that PRODRG names alike (propan-1-ol and propan-2-ol) differ in bonds of
  // twice their length, while a minimised structure keeps within a few per
  // cent.
  const BOND_TOLERANCE = 0.15;

  // The entry's bonds that a structure does not keep: each bond between two
  // atoms it places (atoms it lacks are not counted) whose length there lies
  // more than BOND_TOLERANCE of b0 from b0. [{ a, b, length, b0 }]
  function bondsOff(positions, bonds, lengths) {
    const off = [];
    bonds.forEach(([a, b], k) => {
      const b0 = lengths[k];
      if (!(b0 > 0) || !positions.has(a) || !positions.has(b)) return;
      const length = Math.hypot(...positions.get(a).map((v, i) => v - positions.get(b)[i]));
      if (!(Math.abs(length - b0) <= BOND_TOLERANCE * b0)) off.push({ a, b, length, b0 });
    });
    return off;
  }

  // The structure that goes with a topology, among the chosen files (name ->
  // bytes): the .gro or .pdb of the same base name when it places every
  // atom of the entry; else one that holds exactly the entry's atoms, each
  // name once; either only when it keeps the entry's bonds (bonds: the
  // entry's pairs of names, lengths: their b0 in nm). { name, positions } or,
  // without one, { name: null, why }.
  function structureFor(topologyName, files, atoms, bonds = [], lengths = []) {
    const names = new Set(atoms.map((atom) => atom.name));
    const chosen = [...files.keys()].filter((name) => /\.(gro|pdb)$/i.test(name));
    const read = chosen.map((name) => ({ name, ...parseStructure(name, files.get(name)) }));
    const lacking = (s) => [...names].filter((n) => !s.positions.has(n));
    const same = topologyName === '' ? undefined : read.find((s) => baseName(s.name) === baseName(topologyName));
    const exact = read.filter((s) => s !== same && s.records === atoms.length && s.positions.size === names.size &&
                                     lacking(s).length === 0);
    const placing = [...(same && lacking(same).length === 0 ? [same] : []), ...exact];
    const misfit = [];
    for (const s of placing) {
      const off = bondsOff(s.positions, bonds, lengths);
      if (off.length === 0) return { name: s.name, positions: s.positions };
      misfit.push({ s, off });
    }
    let why = 'no .gro or .pdb was chosen';
    if (misfit.length > 0) {
      const nm = (x) => x.toFixed(3);
      why = misfit.map(({ s, off }) => `${s.name} is another molecule's: ${off.length} of the entry's ${bonds.length} bonds ` +
        `${off.length === 1 ? 'lies' : 'lie'} more than ${BOND_TOLERANCE * 100} % from their lengths there (${off.slice(0, 2).map((o) =>
          `${o.a}\u2013${o.b} ${nm(o.length)} nm, not ${nm(o.b0)}`).join('; ')})`).join('; ');
    } else if (same) {
      const missing = lacking(same);
      why = `${same.name} lacks ${missing.slice(0, 3).join(', ')}${missing.length > 3 ? ` and ${missing.length - 3} more` : ''} ` +
            'of its atoms';
    } else if (read.length > 0) {
      why = `none of the chosen ${read.map((s) => s.name).join(', ')} holds exactly its ${atoms.length} atoms`;
    }
    return { name: null, why };
  }

  // The plane that shows most of a molecule: its two main axes.
  function projectToPlane(points) {
    const n = points.length;
    const mean = [0, 1, 2].map((k) => points.reduce((s, p) => s + p[k], 0) / n);
    const centred = points.map((p) => p.map((v, k) => v - mean[k]));
    const covariance = [0, 1, 2].map((i) => [0, 1, 2].map((j) => centred.reduce((s, p) => s + p[i] * p[j], 0)));
    const axes = [];
    for (let a = 0; a < 2; ++a) {
      let v = a === 0 ? [1, 0.5, 0.25] : [0.25, 1, 0.5];
      for (let step = 0; step < 100; ++step) {
        let w = [0, 1, 2].map((i) => covariance[i].reduce((s, c, j) => s + c * v[j], 0));
        for (const axis of axes) {
          const d = w.reduce((s, x, i) => s + x * axis[i], 0);
          w = w.map((x, i) => x - d * axis[i]);
        }
        const length = Math.hypot(...w) || 1;
        v = w.map((x) => x / length);
      }
      axes.push(v);
    }
    return centred.map((p) => axes.map((axis) => p.reduce((s, x, i) => s + x * axis[i], 0)));
  }

  // A layout of the bond graph: each pair of atoms as far apart as the
  // bonds between them (stress majorization), from the plane that shows most
  // of those distances (classical scaling); atoms that no bonds connect are
  // kept a few bonds apart.
  function layOutGraph(count, bondIndices) {
    if (count === 1) return [[0, 0]];
    const neighbours = Array.from({ length: count }, () => []);
    for (const [a, b] of bondIndices) {
      if (a === b) continue;
      neighbours[a].push(b);
      neighbours[b].push(a);
    }
    const hops = neighbours.map((_, from) => {
      const seen = new Array(count).fill(Infinity);
      seen[from] = 0;
      const queue = [from];
      for (let at = 0; at < queue.length; ++at) {
        for (const next of neighbours[queue[at]]) {
          if (seen[next] === Infinity) {
            seen[next] = seen[queue[at]] + 1;
            queue.push(next);
          }
        }
      }
      return seen;
    });
    const farthest = hops.reduce((most, row) => row.reduce((m, h) => (Number.isFinite(h) && h > m ? h : m), most), 1);
    const apart = Math.min(farthest, 3) + 1;
    const distance = hops.map((row) => row.map((h) => (Number.isFinite(h) ? h : apart)));
    // Classical scaling: the two main axes of the doubly centred squares.
    const squares = distance.map((row) => row.map((d) => d * d));
    const rowMean = squares.map((row) => row.reduce((s, x) => s + x, 0) / count);
    const allMean = rowMean.reduce((s, x) => s + x, 0) / count;
    const b = squares.map((row, i) => row.map((x, j) => -0.5 * (x - rowMean[i] - rowMean[j] + allMean)));
    const axes = [];
    for (let a = 0; a < 2; ++a) {
      let v = Array.from({ length: count }, (_, i) => Math.cos(i * (a + 1) + a));
      let size = 0;
      for (let step = 0; step < 100; ++step) {
        let w = b.map((row) => row.reduce((s, x, j) => s + x * v[j], 0));
        for (const { vector } of axes) {
          const d = w.reduce((s, x, i) => s + x * vector[i], 0);
          w = w.map((x, i) => x - d * vector[i]);
        }
        size = Math.sqrt(w.reduce((s, x) => s + x * x, 0));
        if (size === 0) break;
        v = w.map((x) => x / size);
      }
      axes.push({ vector: v, scale: Math.sqrt(size) });
    }
    const xs = Float64Array.from({ length: count }, (_, i) => axes[0].vector[i] * axes[0].scale + 1e-3 * Math.sin(i));
    const ys = Float64Array.from({ length: count }, (_, i) => axes[1].vector[i] * axes[1].scale + 1e-3 * Math.cos(i));
    // Stress majorization: each atom moved to where its distances to all
    // the others are best met, nearer pairs weighing more; until the atoms
    // move less than a hundredth of a bond, or after as many rounds as keep
    // a large molecule's layout under a second.
    const rounds = Math.max(30, Math.min(300, Math.floor(2e7 / (count * count))));
    for (let round = 0, moved = Infinity; round < rounds && moved > 0.01; ++round) {
      moved = 0;
      for (let i = 0; i < count; ++i) {
        const wanted = distance[i];
        let x = 0;
        let y = 0;
        let weights = 0;
        for (let j = 0; j < count; ++j) {
          if (i === j) continue;
          const want = wanted[j];
          const weight = 1 / (want * want);
          const dx = xs[i] - xs[j];
          const dy = ys[i] - ys[j];
          const have = Math.sqrt(dx * dx + dy * dy) || 1e-6;
          x += weight * (xs[j] + (want * dx) / have);
          y += weight * (ys[j] + (want * dy) / have);
          weights += weight;
        }
        moved = Math.max(moved, Math.abs(x / weights - xs[i]) + Math.abs(y / weights - ys[i]));
        xs[i] = x / weights;
        ys[i] = y / weights;
      }
    }
    return Array.from(xs, (x, i) => [x, ys[i]]);
  }

  // The drawing's scale: the typical distance of an atom to its nearest
  // neighbour becomes 46 units; then atoms that a projection put on top of
  // each other are moved apart until their labels can be read.
  function spreadOut(points) {
    const nearest = points.map((p, i) => Math.min(...points.map((q, j) => (i === j ? Infinity : Math.hypot(p[0] - q[0], p[1] - q[1])))));
    const typical = points.length > 1 ? [...nearest].sort((x, y) => x - y)[Math.floor(nearest.length / 2)] || 1 : 1;
    const scaled = points.map(([x, y]) => [(x * 46) / typical, (-y * 46) / typical]);
    const closest = 44;
    for (let round = 0; round < 60; ++round) {
      let moved = false;
      for (let i = 0; i < scaled.length; ++i) {
        for (let j = i + 1; j < scaled.length; ++j) {
          const dx = scaled[j][0] - scaled[i][0];
          const dy = scaled[j][1] - scaled[i][1];
          const d = Math.hypot(dx, dy);
          if (d >= closest) continue;
          const [ux, uy] = d > 0.01 ? [dx / d, dy / d] : [Math.cos(i + j), Math.sin(i + j)];
          const push = (closest - d) / 2;
          scaled[i][0] -= ux * push; scaled[i][1] -= uy * push;
          scaled[j][0] += ux * push; scaled[j][1] += uy * push;
          moved = true;
        }
      }
      if (!moved) break;
    }
    return scaled;
  }

  // A charge to three decimals, without a minus before zero.
  function charge(value) {
    if (!Number.isFinite(value)) return 'not a number';
    const text = value.toFixed(3);
    return text === '-0.000' ? '0.000' : text;
  }

  // Colours that stand out from white: 4.5 to 1 for the labels, at least 3 to
  // 1 for the rings. A group bonded to more groups than there are colours
  // here takes one of further hues.
  const ELEMENT_COLOURS = { C: '#333333', O: '#c8102e', N: '#1f4fd1', H: '#616161', S: '#7d5c00', P: '#a34700',
                            F: '#137a2e', L: '#137a2e', B: '#8a3b12', I: '#6a1b9a' };
  const GROUP_COLOURS = ['#1f77b4', '#2b8a2b', '#9467bd', '#d84315', '#00838f', '#c2185b', '#8c564b',
                         '#827717', '#5f5f5f', '#d62728'];
  const groupColour = (k) => GROUP_COLOURS[k] || `hsl(${(k * 137.5) % 360}, 70%, 32%)`;
  const MOST_ATOMS_DRAWN = 400;
  const MOST_BYTES_DRAWN = 1 << 20;

  // The charge groups, in the order the entry first names them, and which
  // of them a bond joins.
  function chargeGroups(atoms, bondIndices) {
    const numbers = [...new Set(atoms.map((atom) => atom.group))];
    const at = new Map(numbers.map((number, k) => [number, k]));
    const groups = numbers.map((number) => ({ number, members: [], neighbours: new Set() }));
    atoms.forEach((atom, i) => groups[at.get(atom.group)].members.push(i));
    for (const [a, b] of bondIndices) {
      const [g, h] = [at.get(atoms[a].group), at.get(atoms[b].group)];
      if (g === h) continue;
      groups[g].neighbours.add(h);
      groups[h].neighbours.add(g);
    }
    return { groups, groupOf: (i) => at.get(atoms[i].group) };
  }

  // A colour for each group, none shared by two bonded groups. Each group
  // in turn takes, of the colours its bonded neighbours leave free, one that
  // the groups two bonds away do not have either, and of those the one used
  // least so far: neighbouring groups differ, and the colours spread over
  // the molecule. A further colour is taken only where the list is used up
  // among the neighbours.
  function colourGroups(groups) {
    const colour = new Array(groups.length);
    const uses = [];
    groups.forEach((group, g) => {
      const near = new Set([...group.neighbours].map((h) => colour[h]).filter((k) => k !== undefined));
      const farther = new Set();
      for (const h of group.neighbours) {
        for (const f of groups[h].neighbours) if (f !== g && colour[f] !== undefined) farther.add(colour[f]);
      }
      let best = -1;
      let bestScore = Infinity;
      for (let k = 0; k < Math.max(GROUP_COLOURS.length, near.size + 1); ++k) {
        if (near.has(k)) continue;
        const score = (k >= GROUP_COLOURS.length ? 1e6 : 0) + (farther.has(k) ? 1e3 : 0) + (uses[k] || 0);
        if (score < bestScore) [best, bestScore] = [k, score];
      }
      colour[g] = best;
      uses[best] = (uses[best] || 0) + 1;
    });
    return colour;
  }

  // The chemical groups of the table (chemical_groups.js) whose atoms' sum
  // is not their formal charge: each { group, what, fits }, by centre.
  function chemicalGroups(atoms, bondIndices) {
    if (!chemistry) return [];
    return chemistry.matchGroups(atoms, bondIndices).map((found) => ({
      ...found, what: found.row ? found.row.what : 'unclassified',
      fits: found.charge === null || Math.abs(found.sum - found.charge) <= CHARGE_TOLERANCE }));
  }

  // How far a group's sum may lie from that charge: the rounding of three
  // decimals of a few atoms, not the whole unit that PRODRG is known to
  // leave out.
  const CHARGE_TOLERANCE = 0.01;

  // What the drawing shows, as plain data: the caption, the place of each
  // atom (`points`, null when nothing is drawn), the bonds by index, and the
  // charge groups with their members, sums, colours and marks.
  // structure: what structureFor found; complete: the entry is known to be
  // whole (a partial one has no net charge and no marks).
  function layOut(entry, structure, complete = true) {
    const { atoms, bonds } = entry;
    const index = new Map();
    atoms.forEach((atom, i) => { if (!index.has(atom.name)) index.set(atom.name, i); });
    const bondIndices = bonds.map(([a, b]) => [index.get(a), index.get(b)]).filter(([a, b]) => a !== undefined && b !== undefined);
    const { groups, groupOf } = chargeGroups(atoms, bondIndices);
    const colours = colourGroups(groups);
    // The table's groups, each shown with the charge group of its centre.
    const chemical = complete ? chemicalGroups(atoms, bondIndices) : [];
    const marked = new Set(chemical.filter((c) => !c.fits).flatMap((c) => c.members));
    const legend = groups.map((group, k) => {
      const sum = group.members.reduce((total, i) => total + atoms[i].charge, 0);
      const centred = chemical.filter((c) => groupOf(c.centre) === k);
      const classified = centred.filter((c) => c.charge !== null);
      const stoodFor = classified.length > 0 ? classified.reduce((s, c) => s + c.charge, 0) : null;
      const flagged = centred.some((c) => !c.fits);
      return { group: group.number, colour: groupColour(colours[k]), colourIndex: colours[k], sum, stoodFor, flagged,
               neighbours: [...group.neighbours].map((h) => groups[h].number),
               members: group.members.map((i) => atoms[i].name),
               chemical: centred.map((c) => ({ what: c.what, charge: c.charge, sum: c.sum, fits: c.fits,
                                               members: c.members.map((i) => atoms[i].name) })) };
    });
    const net = atoms.reduce((sum, atom) => sum + atom.charge, 0);
    const unresolved = bonds.length - bondIndices.length;
    let caption = `${entry.name || 'An entry with a blank name'}: ${atoms.length} atom${atoms.length === 1 ? '' : 's'}, ${bonds.length} bond${bonds.length === 1 ? '' : 's'}` +
                  (unresolved > 0 ? ` (${unresolved} naming atoms it lacks)` : '') +
                  `, ${groups.length} charge group${groups.length === 1 ? '' : 's'}, ` +
                  (complete ? `net charge ${charge(net)}` : 'no net charge: the entry is partial');
    const drawing = { caption, label: caption, atoms, bondIndices, legend, groupOf, points: null, placedFrom: null,
                      marked: atoms.map((_, i) => marked.has(i)) };
    if (atoms.length === 0) {
      drawing.caption = caption + '.';
      return drawing;
    }
    if (atoms.length > MOST_ATOMS_DRAWN) {
      drawing.caption = `${caption}: too many atoms to draw here.`;
      return drawing;
    }
    let points;
    if (structure && structure.name !== null) {
      points = projectToPlane(atoms.map((atom) => structure.positions.get(atom.name)));
      caption += `; laid out from ${structure.name}, each bond there within ${BOND_TOLERANCE * 100} % of its length here.`;
      drawing.placedFrom = structure.name;
    } else {
      points = layOutGraph(atoms.length, bondIndices);
      caption += '. Drawn without a structure, as a layout of the bond graph, not the molecule\'s shape' +
                 (structure ? ` (${structure.why})` : '') +
                 ': for the real shape choose the .gro or .pdb that PRODRG gave with this topology too ' +
                 '(its polar-hydrogen coordinates, such as DRGPOH.GRO or DRGGMX.PDB).';
    }
    drawing.points = spreadOut(points);
    drawing.caption = caption;
    return drawing;
  }

  // Said under the legend when it marks a group.
  const CHARGE_NOTE = '\u26a0 marks a charge group that holds a chemical group GROMOS charges as a whole (a ' +
    'carboxylate \u22121; an ammonium +1, an NH2 0; a sulfate \u22122, a sulfonate \u22121; a phosphate with three OM ' +
    '\u22122, with two \u22121; one OM \u22121) whose atoms do not add up to that charge: a hint to check these charges, ' +
    'as PRODRG\'s need checking (Lemkul, Allen and Bevan, J. Chem. Inf. Model. 50 (2010) 2221), not a verdict. ' +
    'Choose a marked group to bring its atoms into view.';

  function svgElement(name, attributes, text) {
    const element = document.createElementNS('http://www.w3.org/2000/svg', name);
    for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
    if (text !== undefined) element.textContent = text;
    return element;
  }

  // The drawing's units are pixels: its smallest label, 10 units, is never
  // shown smaller than 10 px. Where the page is narrower than the drawing,
  // it scrolls in its frame; where it is wider, it grows up to a fifth. The
  // 2 px are its border's.
  const GROWTH = 1.2;

  // The molecule drawn: atoms by name and type, coloured by element, ringed
  // by charge group; a dashed ring round the atoms of a marked group; bonds
  // as lines; the net charge in the caption; the groups in the legend.
  function render({ caption, label, atoms, bondIndices, legend = [], groupOf, marked = [], points: scaled }) {
    const $ = (id) => document.getElementById(id);
    $('drawing').textContent = '';
    $('legend').textContent = '';
    const note = $('drawing-note');
    note.textContent = '';
    note.hidden = true;
    $('drawing-caption').textContent = caption;
    if (scaled === null) return;
    if (legend.some((group) => group.flagged)) {
      note.textContent = CHARGE_NOTE;
      note.hidden = false;
    }
    const xs = scaled.map((p) => p[0]);
    const ys = scaled.map((p) => p[1]);
    const margin = 40;
    const left = Math.min(...xs) - margin;
    const top = Math.min(...ys) - margin;
    const width = Math.max(...xs) - left + margin;
    const height = Math.max(...ys) - top + margin;
    const svg = svgElement('svg', { width: Math.ceil(width), height: Math.ceil(height),
                                    viewBox: `${left.toFixed(1)} ${top.toFixed(1)} ${width.toFixed(1)} ${height.toFixed(1)}`,
                                    style: `width: ${Math.ceil(width * GROWTH) + 2}px; min-width: ${Math.ceil(width) + 2}px`,
                                    role: 'img', 'aria-label': label, 'font-family': 'system-ui, sans-serif' });
    svg.append(svgElement('title', {}, label));
    const colourOf = (i) => legend[groupOf(i)].colour;
    // Each charge group as a pale patch under its atoms and the bonds between
    // them.
    const patches = svgElement('g', { class: 'charge-groups', opacity: 0.16 });
    for (const [a, b] of bondIndices) {
      if (groupOf(a) !== groupOf(b)) continue;
      patches.append(svgElement('line', { x1: scaled[a][0].toFixed(1), y1: scaled[a][1].toFixed(1),
                                          x2: scaled[b][0].toFixed(1), y2: scaled[b][1].toFixed(1),
                                          stroke: colourOf(a), 'stroke-width': 44, 'stroke-linecap': 'round' }));
    }
    atoms.forEach((atom, i) => {
      patches.append(svgElement('circle', { cx: scaled[i][0].toFixed(1), cy: scaled[i][1].toFixed(1), r: 26,
                                            fill: colourOf(i) }));
    });
    svg.append(patches);
    for (const [a, b] of bondIndices) {
      svg.append(svgElement('line', { class: 'bond', 'data-atoms': `${atoms[a].name} ${atoms[b].name}`,
                                      x1: scaled[a][0].toFixed(1), y1: scaled[a][1].toFixed(1),
                                      x2: scaled[b][0].toFixed(1), y2: scaled[b][1].toFixed(1),
                                      stroke: '#555', 'stroke-width': 3 }));
    }
    atoms.forEach((atom, i) => {
      const colour = ELEMENT_COLOURS[atom.type[0]] || '#333333';
      const g = svgElement('g', { class: 'atom', 'data-name': atom.name, 'data-type': atom.type,
                                  'data-group': atom.group, 'data-flagged': marked[i] ? 'yes' : 'no',
                                  transform: `translate(${scaled[i][0].toFixed(1)} ${scaled[i][1].toFixed(1)})` });
      g.append(svgElement('title', {}, `${atom.name}: type ${atom.type}, charge ${charge(atom.charge)}, ` +
                                       `charge group ${atom.group}${marked[i] ? ' (\u26a0 its chemical group\'s sum)' : ''}`));
      if (marked[i]) {
        g.append(svgElement('circle', { class: 'flag', r: 24, fill: 'none', stroke: '#1d1d1f', 'stroke-width': 2.5,
                                        'stroke-dasharray': '5 3' }));
      }
      g.append(svgElement('circle', { r: 19, fill: '#fff', stroke: colourOf(i), 'stroke-width': 4 }));
      g.append(svgElement('text', { 'text-anchor': 'middle', y: -1, 'font-size': 12, 'font-weight': 700,
                                    fill: colour }, atom.name));
      g.append(svgElement('text', { 'text-anchor': 'middle', y: 11, 'font-size': 10, fill: '#333' }, atom.type));
      svg.append(g);
    });
    $('drawing').append(svg);
    for (const group of legend) {
      const item = document.createElement('li');
      item.dataset.group = String(group.group);
      const swatch = document.createElement('span');
      swatch.style.borderColor = group.colour;
      swatch.style.background = group.colour;
      swatch.style.opacity = '0.85';
      let text = `group ${group.group}: ${group.members.join(' ')} (${charge(group.sum)})`;
      if (group.flagged) {
        item.className = 'flagged';
        text = `\u26a0 ${text}, where GROMOS has ${group.stoodFor > 0 ? '+' : ''}${charge(group.stoodFor)}`;
      }
      const told = group.chemical.filter((c) => !c.fits || c.charge === null).map((c) => (c.charge === null
        ? `${c.members.join(' ')}: unclassified, no charge`
        : `${c.what}: ${c.members.join(' ')} add up to ${charge(c.sum)}`));
      if (told.length > 0) text += ` (${told.join('; ')})`;
      if (group.flagged) {
        // A phone shows a part of the drawing: the button scrolls the
        // group's atoms into the middle of its frame and of the screen.
        const button = document.createElement('button');
        button.type = 'button';
        button.append(swatch, text);
        const names = new Set(group.chemical.filter((c) => !c.fits).flatMap((c) => c.members));
        button.addEventListener('click', () => bringIntoView(names));
        item.append(button);
      } else {
        item.append(swatch, text);
      }
      $('legend').append(item);
    }
  }

  // The drawing's frame and the page scrolled so that the middle of these
  // atoms' box is in the middle of what the screen shows of the frame.
  function bringIntoView(names) {
    const frame = document.getElementById('drawing');
    const boxes = [...frame.querySelectorAll('g.atom')].filter((g) => names.has(g.dataset.name))
      .map((g) => g.getBoundingClientRect());
    if (boxes.length === 0) return;
    const middle = (low, high) => (Math.min(...boxes.map(low)) + Math.max(...boxes.map(high))) / 2;
    const shown = frame.getBoundingClientRect();
    frame.scrollLeft += middle((b) => b.left, (b) => b.right) - (shown.left + shown.right) / 2;
    frame.scrollTop += middle((b) => b.top, (b) => b.bottom) - (shown.top + shown.bottom) / 2;
    const after = [...frame.querySelectorAll('g.atom')].filter((g) => names.has(g.dataset.name))
      .map((g) => g.getBoundingClientRect());
    const y = (Math.min(...after.map((b) => b.top)) + Math.max(...after.map((b) => b.bottom))) / 2;
    window.scrollBy(0, y - window.innerHeight / 2);
  }

  // The entry of result.rtp (its text, as read byte for byte) drawn on the
  // page. options: topology, the topology's name; files, the chosen files
  // (name -> bytes), among them the structure files; complete, false for
  // the partial result of a run that did not end normally.
  function drawEntry(text, { topology = '', files = new Map(), complete = true } = {}) {
    if (text.length > MOST_BYTES_DRAWN) {
      render({ caption: `An entry of ${text.length} bytes: too large to draw here.`, points: null });
      return;
    }
    const entry = parseEntry(text);
    render(layOut(entry, structureFor(topology, files, entry.atoms, entry.bonds, entry.lengths), complete));
  }

  Object.assign(exported, { parseEntry, parseStructure, structureFor, bondsOff, layOut, drawEntry, charge,
                            CHARGE_NOTE, BOND_TOLERANCE });
})(typeof module === 'object' && module.exports ? module.exports : (globalThis.rtpentryDrawing = {}),
   typeof module === 'object' && module.exports ? require('./chemical_groups.js') : globalThis.rtpentryChemistry);
