// The entry drawn: its atoms and bonds read from result.rtp, placed from the
// structure file chosen with the topology (.gro or .pdb) or by a layout of
// the bond graph, ringed by charge group, as SVG. The page calls drawEntry;
// the Node tests call the rest (tests/browser/drawing_node_test.mjs), so
// that the drawing that ships is the drawing that is tested.
'use strict';

(function (exported) {
  // The entry's atoms and bonds as result.rtp gives them.
  function parseEntry(text) {
    const atoms = [];
    const bonds = [];
    let section = null;
    let name = null;
    for (const line of text.split(/\r?\n/)) {
      // The first title is the entry's name; the others open its sections.
      const title = /^\s*\[\s*(\S+)\s*\]\s*$/.exec(line);
      if (title) {
        if (name === null) {
          name = title[1];
        } else {
          section = title[1];
        }
        continue;
      }
      const words = line.trim().split(/\s+/);
      if (section === 'atoms' && words.length >= 4) {
        atoms.push({ name: words[0], type: words[1], charge: Number(words[2]), group: Number(words[3]) });
      } else if (section === 'bonds' && words.length >= 2) {
        bonds.push([words[0], words[1]]);
      }
    }
    return { name: name || '', atoms, bonds };
  }

  // Coordinates by atom name from a .gro or .pdb, or null.
  function parseStructure(fileName, bytes) {
    const text = new TextDecoder('latin1').decode(bytes);
    const lines = text.split(/\r?\n/);
    const positions = new Map();
    if (/\.gro$/i.test(fileName)) {
      const count = Number(lines[1]);
      for (const line of lines.slice(2, 2 + count)) {
        positions.set(line.slice(10, 15).trim(),
                      [Number(line.slice(20, 28)), Number(line.slice(28, 36)), Number(line.slice(36, 44))]);
      }
    } else {
      for (const line of lines) {
        if (!/^(ATOM  |HETATM)/.test(line)) continue;
        positions.set(line.slice(12, 16).trim(),
                      [Number(line.slice(30, 38)), Number(line.slice(38, 46)), Number(line.slice(46, 54))]);
      }
    }
    return positions;
  }

  // The structure file that goes with a topology, among the chosen files
  // (name -> bytes): of the same base name, else the only one chosen.
  function structureFor(topologyName, files) {
    const structures = [...files.keys()].filter((name) => /\.(gro|pdb)$/i.test(name));
    const base = topologyName.replace(/\.[^.]*$/, '').toLowerCase();
    const name = structures.find((n) => n.replace(/\.[^.]*$/, '').toLowerCase() === base) ||
                 (structures.length > 0 ? structures[0] : null);
    return name ? { name, positions: parseStructure(name, files.get(name)) } : null;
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

  // A plain layout of the bond graph: bonded atoms pull, all atoms push.
  function layOutGraph(count, bondIndices) {
    const points = Array.from({ length: count }, (_, i) => {
      const angle = (2 * Math.PI * i) / count;
      return [Math.cos(angle) * count, Math.sin(angle) * count];
    });
    for (let step = 0; step < 400; ++step) {
      const force = points.map(() => [0, 0]);
      for (let i = 0; i < count; ++i) {
        for (let j = i + 1; j < count; ++j) {
          const dx = points[i][0] - points[j][0];
          const dy = points[i][1] - points[j][1];
          const d2 = Math.max(dx * dx + dy * dy, 0.01);
          const push = 1 / d2;
          force[i][0] += dx * push; force[i][1] += dy * push;
          force[j][0] -= dx * push; force[j][1] -= dy * push;
        }
      }
      for (const [i, j] of bondIndices) {
        const dx = points[i][0] - points[j][0];
        const dy = points[i][1] - points[j][1];
        const d = Math.hypot(dx, dy) || 0.01;
        const pull = 0.1 * (d - 1) / d;
        force[i][0] -= dx * pull; force[i][1] -= dy * pull;
        force[j][0] += dx * pull; force[j][1] += dy * pull;
      }
      const limit = Math.max(0.02, count * (1 - step / 400) * 0.1);
      points.forEach((p, i) => {
        const f = Math.hypot(...force[i]);
        const scale = f > limit ? limit / f : 1;
        p[0] += force[i][0] * scale;
        p[1] += force[i][1] * scale;
      });
    }
    return points;
  }

  // The drawing's scale: the typical distance of an atom to its nearest
  // neighbour becomes 60 units; then atoms that a projection put on top of
  // each other are moved apart until their labels can be read.
  function spreadOut(points) {
    const nearest = points.map((p, i) => Math.min(...points.map((q, j) => (i === j ? Infinity : Math.hypot(p[0] - q[0], p[1] - q[1])))));
    const typical = points.length > 1 ? [...nearest].sort((x, y) => x - y)[Math.floor(nearest.length / 2)] || 1 : 1;
    const scaled = points.map(([x, y]) => [(x * 60) / typical, (-y * 60) / typical]);
    const closest = 46;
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
    const text = value.toFixed(3);
    return text === '-0.000' ? '0.000' : text;
  }

  // Colours that stand out from white: 4.5 to 1 for the labels, at least 3 to
  // 1 for the rings.
  const ELEMENT_COLOURS = { C: '#333333', O: '#c8102e', N: '#1f4fd1', H: '#616161', S: '#7d5c00', P: '#a34700',
                            F: '#137a2e', L: '#137a2e', B: '#8a3b12', I: '#6a1b9a' };
  const GROUP_COLOURS = ['#1f77b4', '#d62728', '#2b8a2b', '#9467bd', '#8c564b', '#c2185b', '#5f5f5f',
                         '#827717', '#00838f', '#d84315'];
  const MOST_ATOMS_DRAWN = 400;
  const MOST_BYTES_DRAWN = 1 << 20;

  // What the drawing shows, as plain data: the caption, each atom where it
  // goes with its colours, the bonds by index, the charge groups with their
  // sums; `points` is null when nothing is drawn.
  function layOut(entry, structure) {
    const { atoms, bonds } = entry;
    const net = atoms.reduce((sum, atom) => sum + atom.charge, 0);
    const groups = [...new Set(atoms.map((atom) => atom.group))];
    const index = new Map(atoms.map((atom, i) => [atom.name, i]));
    const bondIndices = bonds.map(([a, b]) => [index.get(a), index.get(b)]).filter(([a, b]) => a !== undefined && b !== undefined);
    const groupColour = (group) => GROUP_COLOURS[groups.indexOf(group) % GROUP_COLOURS.length];
    const legend = groups.map((group) => {
      const members = atoms.filter((atom) => atom.group === group);
      const sum = members.reduce((total, atom) => total + atom.charge, 0);
      return { group, colour: groupColour(group), text: `group ${group}: ${members.map((atom) => atom.name).join(' ')} (${charge(sum)})` };
    });
    let caption = `${entry.name}: ${atoms.length} atoms, ${bonds.length} bonds, ${groups.length} charge groups, ` +
                  `net charge ${charge(net)}`;
    const drawing = { caption, atoms, bondIndices, groupColour, legend, points: null };
    if (atoms.length === 0) {
      drawing.caption = caption + '.';
      drawing.legend = [];
      return drawing;
    }
    if (atoms.length > MOST_ATOMS_DRAWN) {
      drawing.caption = `${caption}: too many atoms to draw here.`;
      drawing.legend = [];
      return drawing;
    }
    let points;
    const placed = structure && atoms.every((atom) => structure.positions.has(atom.name));
    if (placed) {
      points = projectToPlane(atoms.map((atom) => structure.positions.get(atom.name)));
      caption += `; laid out from ${structure.name}`;
    } else {
      points = layOutGraph(atoms.length, bondIndices);
      caption += '; a layout of the bond graph' + (structure ? ` (${structure.name} lacks some of its atoms)` : '');
    }
    drawing.points = spreadOut(points);
    drawing.caption = caption + '.';
    return drawing;
  }

  function svgElement(name, attributes, text) {
    const element = document.createElementNS('http://www.w3.org/2000/svg', name);
    for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
    if (text !== undefined) element.textContent = text;
    return element;
  }

  // The molecule drawn: atoms by name and type, coloured by element, ringed
  // by charge group; bonds as lines; the net charge in the caption.
  function render({ caption, atoms, bondIndices, groupColour, legend, points: scaled }) {
    const $ = (id) => document.getElementById(id);
    $('drawing').textContent = '';
    $('legend').textContent = '';
    $('drawing-caption').textContent = caption;
    if (scaled === null) return;
    const xs = scaled.map((p) => p[0]);
    const ys = scaled.map((p) => p[1]);
    const margin = 40;
    const left = Math.min(...xs) - margin;
    const top = Math.min(...ys) - margin;
    const width = Math.max(...xs) - left + margin;
    const height = Math.max(...ys) - top + margin;
    const svg = svgElement('svg', { width: (width * 1.2).toFixed(0), viewBox: `${left.toFixed(1)} ${top.toFixed(1)} ${width.toFixed(1)} ${height.toFixed(1)}`,
                                    role: 'img', 'aria-label': caption.replace(/\.$/, ''), 'font-family': 'system-ui, sans-serif' });
    svg.append(svgElement('title', {}, caption.replace(/\.$/, '')));
    // Each charge group as a pale patch under its atoms and the bonds between
    // them.
    const patches = svgElement('g', { class: 'charge-groups', opacity: 0.16 });
    for (const [a, b] of bondIndices) {
      if (atoms[a].group !== atoms[b].group) continue;
      patches.append(svgElement('line', { x1: scaled[a][0].toFixed(1), y1: scaled[a][1].toFixed(1),
                                          x2: scaled[b][0].toFixed(1), y2: scaled[b][1].toFixed(1),
                                          stroke: groupColour(atoms[a].group),
                                          'stroke-width': 44, 'stroke-linecap': 'round' }));
    }
    atoms.forEach((atom, i) => {
      patches.append(svgElement('circle', { cx: scaled[i][0].toFixed(1), cy: scaled[i][1].toFixed(1), r: 26,
                                            fill: groupColour(atom.group) }));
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
                                  'data-group': atom.group,
                                  transform: `translate(${scaled[i][0].toFixed(1)} ${scaled[i][1].toFixed(1)})` });
      g.append(svgElement('title', {}, `${atom.name}: type ${atom.type}, charge ${charge(atom.charge)}, ` +
                                       `charge group ${atom.group}`));
      g.append(svgElement('circle', { r: 19, fill: '#fff', stroke: groupColour(atom.group), 'stroke-width': 4 }));
      g.append(svgElement('text', { 'text-anchor': 'middle', y: -1, 'font-size': 12, 'font-weight': 700,
                                    fill: colour }, atom.name));
      g.append(svgElement('text', { 'text-anchor': 'middle', y: 11, 'font-size': 9, fill: '#333' }, atom.type));
      svg.append(g);
    });
    $('drawing').append(svg);
    for (const { colour, text } of legend) {
      const item = document.createElement('li');
      const swatch = document.createElement('span');
      swatch.style.borderColor = colour;
      swatch.style.background = `${colour}29`;
      item.append(swatch, text);
      $('legend').append(item);
    }
  }

  // The entry of result.rtp (its text, as read byte for byte) drawn on the
  // page. options: topology, the topology's name; files, the chosen files
  // (name -> bytes), among them the structure files.
  function drawEntry(text, { topology = '', files = new Map() } = {}) {
    if (text.length > MOST_BYTES_DRAWN) {
      render({ caption: `An entry of ${text.length} bytes: too large to draw here.`, points: null });
      return;
    }
    render(layOut(parseEntry(text), structureFor(topology, files)));
  }

  Object.assign(exported, { parseEntry, parseStructure, structureFor, layOut, drawEntry, charge });
})(typeof module === 'object' && module.exports ? module.exports : (globalThis.rtpentryDrawing = {}));
