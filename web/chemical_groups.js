// The chemical groups that GROMOS charges as a whole, and their matcher:
// one table for the page's hint, its charges and tools/gromos_charges.py,
// which reads the JSON between the line "{" and the line "}" below (keep it
// strict JSON) and matches as matchGroups and blockCharges below do.
//
// A group is found at its centre atom, by the centre's type (centre, a
// regular expression matched whole), how many OM and hydrogens it is bonded
// to (om, hydrogens) and its other bonded atoms (others: matched whole
// against those atoms, sorted, each written TYPE[the types of its own other
// neighbours, sorted, joined by ","], joined by " "). The first row that
// fits names the group; an NL, or an atom bonded to an OM, that no row fits
// is unclassified. members: the roles of the atoms the group holds (centre,
// OM, H, OA: the centre's OA neighbours, others, carbonyl: an O bonded to
// one of the others). charge: its formal charge. blocks: per force field
// the building block whose charges it takes (charges by role, checked in
// CI against the files and atom names of "checked"), or null: no block.
// amide: each force field's peptide N-H and C=O, which the blocks leave.
const rtpentryChemicalGroups =
{
  "forceFields": ["43a1", "45a3", "53a6", "54a7"],
  "amide": {
    "43a1": {"N": -0.28, "H": 0.28, "C": 0.38, "O": -0.38},
    "45a3": {"N": -0.28, "H": 0.28, "C": 0.38, "O": -0.38},
    "53a6": {"N": -0.31, "H": 0.31, "C": 0.45, "O": -0.45},
    "54a7": {"N": -0.31, "H": 0.31, "C": 0.45, "O": -0.45}
  },
  "amideChecked": {"file": "aminoacids.rtp", "entry": "ALA", "names": {"N": "N", "H": "H", "C": "C", "O": "O"}},
  "groups": [
    {"id": "carboxylate", "what": "carboxylate COO\u2212 on a carbon", "centre": "C", "om": 2, "hydrogens": 0,
     "others": "(C|CH[0-3]|CR1)\\[[^\\]]*\\]", "members": ["centre", "OM"], "charge": -1,
     "block": "ASP/GLU side chain and C-terminus COO\u2212",
     "blocks": {
       "43a1": {"charges": {"centre": 0.27, "OM": -0.635}},
       "45a3": {"charges": {"centre": 0.27, "OM": -0.635}},
       "53a6": {"charges": {"centre": 0.27, "OM": -0.635}},
       "54a7": {"charges": {"centre": 0.27, "OM": -0.635}}},
     "checked": [{"file": "aminoacids.rtp", "entry": "ASP", "names": {"centre": "CG", "OM": "OD1"}},
                 {"file": "aminoacids.rtp", "entry": "GLU", "names": {"centre": "CD", "OM": "OE2"}},
                 {"file": "aminoacids.c.tdb", "entry": "COO-", "names": {"centre": "C", "OM": ["O", "OXT"]}}]},
    {"id": "carboxylate-other", "what": "carboxylate COO\u2212 not on a carbon", "centre": "C|CR1", "om": 2,
     "members": ["centre", "OM"], "charge": -1, "blocks": {}},
    {"id": "lysine-ammonium", "what": "ammonium NH3+ on a CH2", "centre": "NL", "om": 0, "hydrogens": 3,
     "others": "CH2\\[[^\\]]*\\]", "members": ["centre", "H", "others"], "charge": 1,
     "block": "LYSH side chain NH3+",
     "blocks": {
       "43a1": {"charges": {"centre": 0.129, "H": 0.248, "others": 0.127}},
       "45a3": {"charges": {"centre": 0.129, "H": 0.248, "others": 0.127}},
       "53a6": {"charges": {"centre": 0.129, "H": 0.248, "others": 0.127}},
       "54a7": {"charges": {"centre": 0.129, "H": 0.248, "others": 0.127}}},
     "checked": [{"file": "aminoacids.rtp", "entry": "LYSH", "names": {"centre": "NZ", "H": "HZ1", "others": "CE"}}]},
    {"id": "n-terminus-ammonium", "what": "ammonium NH3+ on a CH1", "centre": "NL", "om": 0, "hydrogens": 3,
     "others": "CH1\\[[^\\]]*\\]", "members": ["centre", "H", "others"], "charge": 1,
     "block": "NH3+ N-terminus",
     "blocks": {
       "43a1": {"charges": {"centre": 0.129, "H": 0.248, "others": 0.127}},
       "45a3": {"charges": {"centre": 0.129, "H": 0.248, "others": 0.127}},
       "53a6": {"charges": {"centre": 0.129, "H": 0.248, "others": 0.127}},
       "54a7": {"charges": {"centre": 0.129, "H": 0.248, "others": 0.127}}},
     "checked": [{"file": "aminoacids.n.tdb", "entry": "NH3+", "names": {"centre": "N", "H": "H", "others": "CA"}}]},
    {"id": "ammonium", "what": "ammonium NH3+ on another atom", "centre": "NL", "om": 0, "hydrogens": 3,
     "others": "[^ ]+", "members": ["centre", "H", "others"], "charge": 1, "blocks": {}},
    {"id": "choline", "what": "quaternary ammonium N(CH3)3 on a CH2 (choline)", "centre": "NL", "om": 0, "hydrogens": 0,
     "others": "CH2\\[[^\\]]*\\] CH3\\[\\] CH3\\[\\] CH3\\[\\]", "members": ["centre", "others"], "charge": 1,
     "block": "choline of the phosphatidylcholine",
     "blocks": {
       "45a3": {"charges": {"centre": 0.0, "others": 0.25}},
       "53a6": {"charges": {"centre": 0.0, "others": 0.25}}},
     "checked": [{"file": "aminoacids.rtp", "entry": "D6PC", "ff": "45a3", "names": {"centre": "NTM", "others": ["CN1", "CA"]}},
                 {"file": "aminoacids.rtp", "entry": "DPPC", "ff": "53a6", "names": {"centre": "N", "others": ["C33", "C32"]}}],
     "none": {"43a1": "it has no phosphatidylcholine", "54a7": "its DPPC types the methyls CH3p, which PRODRG's CH3 are not"}},
    {"id": "quaternary-ammonium", "what": "quaternary ammonium NR4+", "centre": "NL", "om": 0, "hydrogens": 0,
     "others": "[^ ]+ [^ ]+ [^ ]+ [^ ]+", "members": ["centre"], "charge": 1, "blocks": {}},
    {"id": "amide-nh2", "what": "amide NH2 on a carbonyl carbon (ASN's)", "centre": "NL", "om": 0, "hydrogens": 2,
     "others": "C\\[([^\\]]*,)?O(,[^\\]]*)?\\]", "members": ["centre", "H", "others", "carbonyl"], "charge": 0,
     "block": "ASN side-chain amide",
     "blocks": {
       "43a1": {"charges": {"centre": -0.83, "H": 0.415, "others": 0.38, "carbonyl": -0.38}},
       "45a3": {"charges": {"centre": -0.83, "H": 0.415, "others": 0.38, "carbonyl": -0.38}},
       "53a6": {"charges": {"centre": -0.72, "H": 0.44, "others": 0.29, "carbonyl": -0.45}},
       "54a7": {"charges": {"centre": -0.72, "H": 0.44, "others": 0.29, "carbonyl": -0.45}}},
     "checked": [{"file": "aminoacids.rtp", "entry": "ASN", "names": {"centre": "ND2", "H": "HD21", "others": "CG", "carbonyl": "OD1"}}]},
    {"id": "n-terminus-amine", "what": "amine NH2 on a CH1 or CH2", "centre": "NL", "om": 0, "hydrogens": 2,
     "others": "CH[12]\\[[^\\]]*\\]", "members": ["centre", "H", "others"], "charge": 0,
     "block": "NH2 N-terminus",
     "blocks": {
       "43a1": {"charges": {"centre": -0.83, "H": 0.415, "others": 0.0}},
       "45a3": {"charges": {"centre": -0.83, "H": 0.415, "others": 0.0}},
       "53a6": {"charges": {"centre": -0.66, "H": 0.44, "others": -0.22}},
       "54a7": {"charges": {"centre": -0.66, "H": 0.44, "others": -0.22}}},
     "checked": [{"file": "aminoacids.n.tdb", "entry": "NH2", "names": {"centre": "N", "H": "H"}},
                 {"file": "aminoacids.rtp", "entry": "ALA", "ff": "43a1", "names": {"others": "CA"}},
                 {"file": "aminoacids.rtp", "entry": "ALA", "ff": "45a3", "names": {"others": "CA"}},
                 {"file": "aminoacids.n.tdb", "entry": "NH2", "ff": "53a6", "names": {"others": "CA"}},
                 {"file": "aminoacids.n.tdb", "entry": "NH2", "ff": "54a7", "names": {"others": "CA"}}]},
    {"id": "amine", "what": "amine NH2 on another atom", "centre": "NL", "om": 0, "hydrogens": 2,
     "others": "[^ ]+", "members": ["centre", "H", "others"], "charge": 0, "blocks": {}},
    {"id": "secondary-ammonium", "what": "ammonium R2NH2+ (four bonds)", "centre": "NL", "om": 0, "hydrogens": 2,
     "others": "[^ ]+ [^ ]+", "members": ["centre", "H"], "charge": 1, "blocks": {}},
    {"id": "tertiary-ammonium", "what": "ammonium R3NH+ (four bonds)", "centre": "NL", "om": 0, "hydrogens": 1,
     "others": "[^ ]+ [^ ]+ [^ ]+", "members": ["centre", "H"], "charge": 1, "blocks": {}},
    {"id": "sulfate", "what": "sulfate SO4 2\u2212", "centre": "S", "om": 4, "hydrogens": 0, "others": "",
     "members": ["centre", "OM"], "charge": -2, "block": "SO4 2\u2212",
     "blocks": {
       "43a1": {"charges": {"centre": 0.54, "OM": -0.635}},
       "45a3": {"charges": {"centre": 0.54, "OM": -0.635}},
       "53a6": {"charges": {"centre": 0.54, "OM": -0.635}},
       "54a7": {"charges": {"centre": 0.54, "OM": -0.635}}},
     "checked": [{"file": "aminoacids.rtp", "entry": "SO42-", "names": {"centre": "S", "OM": "O1"}}]},
    {"id": "sulfate-monoester", "what": "sulfate monoester R-O-SO3\u2212", "centre": "S", "om": 3, "hydrogens": 0,
     "others": "OA\\[[^\\]]*\\]", "members": ["centre", "OM", "OA"], "charge": -1, "blocks": {}},
    {"id": "sulfonate", "what": "sulfonate R-SO3\u2212", "centre": "S", "om": 3, "hydrogens": 0,
     "others": "(C|CH[0-3]|CR1)\\[[^\\]]*\\]", "members": ["centre", "OM"], "charge": -1, "blocks": {}},
    {"id": "phosphodiester", "what": "phosphodiester (RO)2PO2\u2212", "centre": "P", "om": 2, "hydrogens": 0,
     "others": "OA\\[[^\\]]*\\] OA\\[[^\\]]*\\]", "members": ["centre", "OM", "OA"], "charge": -1,
     "block": "nucleotide phosphodiester (DADE, DCYT, ADE, URA)",
     "blocks": {
       "43a1": {"charges": {"centre": 0.99, "OM": -0.635, "OA": -0.36}},
       "45a3": {"charges": {"centre": 0.99, "OM": -0.635, "OA": -0.36}},
       "53a6": {"charges": {"centre": 0.99, "OM": -0.635, "OA": -0.36}},
       "54a7": {"charges": {"centre": 0.99, "OM": -0.635, "OA": -0.36}}},
     "checked": [{"file": "aminoacids.rtp", "entry": "DADE", "names": {"centre": "P", "OM": "O1P", "OA": ["O5*", "O3*"]}},
                 {"file": "aminoacids.rtp", "entry": "URA", "names": {"centre": "P", "OM": "O2P", "OA": ["O5*", "O3*"]}}]},
    {"id": "phosphate-monoester", "what": "phosphate monoester R-O-PO3 2\u2212", "centre": "P", "om": 3, "hydrogens": 0,
     "others": "OA\\[[^\\]]*\\]", "members": ["centre", "OM", "OA"], "charge": -2, "blocks": {}},
    {"id": "phosphonate", "what": "phosphonate R-PO3 2\u2212", "centre": "P", "om": 3, "hydrogens": 0,
     "others": "(C|CH[0-3]|CR1)\\[[^\\]]*\\]", "members": ["centre", "OM"], "charge": -2, "blocks": {}},
    {"id": "phosphate-two-om", "what": "phosphate or phosphonate with two OM", "centre": "P", "om": 2,
     "members": ["centre", "OM", "OA"], "charge": -1, "blocks": {}},
    {"id": "one-om", "what": "one OM on its atom (an alkoxide, a phenolate)", "centre": "C|CH[0-3]|CR1|S|P", "om": 1,
     "members": ["centre", "OM"], "charge": -1, "blocks": {}},
    {"id": "lone-om", "what": "an OM bonded to nothing", "centre": "OM", "om": 0, "hydrogens": 0, "others": "",
     "members": ["centre"], "charge": -1, "blocks": {}}
  ]
}
;

(function (exported, table) {
  'use strict';
  const isHydrogen = (type) => type[0] === 'H';
  const whole = (pattern) => new RegExp(`^(?:${pattern})$`);
  const rows = table.groups.map((row) => ({ ...row, centreTest: whole(row.centre),
                                            othersTest: row.others === undefined ? null : whole(row.others) }));

  // The groups of a molecule: atoms [{ name, type, charge, group }] and
  // bonds as pairs of atom indices. Each group: row (the table's row, null
  // when unclassified), centre, members and role (by atom index), charge
  // (formal, null when unclassified) and sum (of the atoms' own charges).
  function matchGroups(atoms, bonds) {
    const partners = atoms.map(() => []);
    for (const [a, b] of bonds) {
      if (a === b || partners[a].includes(b)) continue;
      partners[a].push(b);
      partners[b].push(a);
    }
    const groups = [];
    atoms.forEach((atom, centre) => {
      const near = partners[centre];
      const om = near.filter((i) => atoms[i].type === 'OM');
      const hydrogens = near.filter((i) => isHydrogen(atoms[i].type));
      const others = near.filter((i) => atoms[i].type !== 'OM' && !isHydrogen(atoms[i].type));
      const candidate = atom.type === 'NL' || (atom.type === 'OM' ? others.length === 0 : om.length > 0);
      if (!candidate) return;
      const written = others.map((i) => `${atoms[i].type}[${partners[i].filter((j) => j !== centre)
        .map((j) => atoms[j].type).sort().join(',')}]`).sort().join(' ');
      const row = rows.find((r) => r.centreTest.test(atom.type) && r.om === om.length &&
                                   (r.hydrogens === undefined || r.hydrogens === hydrogens.length) &&
                                   (r.othersTest === null || r.othersTest.test(written))) || null;
      const role = new Map([[centre, 'centre']]);
      const take = (indices, name) => { for (const i of indices) if (!role.has(i)) role.set(i, name); };
      const members = row ? row.members : ['centre', 'OM', 'H'];
      for (const name of members) {
        if (name === 'OM') take(om, name);
        if (name === 'H') take(hydrogens, name);
        if (name === 'OA') take(others.filter((i) => atoms[i].type === 'OA'), name);
        if (name === 'others') take(others, name);
        if (name === 'carbonyl') {
          take(others.flatMap((i) => partners[i].filter((j) => j !== centre && atoms[j].type === 'O')), name);
        }
      }
      const indices = [...role.keys()];
      groups.push({ row, centre, members: indices, role,
                    charge: row ? row.charge : null,
                    sum: indices.reduce((s, i) => s + atoms[i].charge, 0) });
    });
    return groups;
  }

  // The force field's charges for those groups: charges by atom index
  // (PRODRG's where no block applies) and, for each group that takes a
  // block, the atoms it holds outside its centre's charge group. The charge
  // groups stay PRODRG's: pdb2gmx makes a charge group of each run of
  // neighbouring atoms of one number, so an atom away from its centre could
  // not join the centre's group anyway. groupSums: the charge groups a block
  // touches, their sums before and after. A group that shares an atom with
  // a group matched before it keeps PRODRG's charges.
  function blockCharges(atoms, groups, forceField) {
    const charges = atoms.map((atom) => atom.charge);
    const taken = new Map();
    const touched = new Set();
    const results = groups.map((group) => {
      const block = group.row && group.row.blocks[forceField];
      if (!block) return { group, block: null, outside: [], sharing: null, sum: group.sum };
      const shared = group.members.find((i) => taken.has(i));
      if (shared !== undefined) {
        return { group, block: null, outside: [], sharing: { atom: shared, with: taken.get(shared) }, sum: group.sum };
      }
      const outside = [];
      const home = atoms[group.centre].group;
      for (const i of group.members) {
        taken.set(i, group.centre);
        charges[i] = block.charges[group.role.get(i)];
        touched.add(atoms[i].group);
        if (atoms[i].group !== home) outside.push({ atom: i, group: atoms[i].group, home });
      }
      return { group, block, outside, sharing: null, sum: group.members.reduce((s, i) => s + charges[i], 0) };
    });
    const groupSums = [...touched].sort((x, y) => x - y).map((number) => {
      const members = atoms.map((atom, i) => i).filter((i) => atoms[i].group === number);
      return { group: number, before: members.reduce((s, i) => s + atoms[i].charge, 0),
               after: members.reduce((s, i) => s + charges[i], 0) };
    });
    return { charges, results, groupSums,
             before: atoms.reduce((s, atom) => s + atom.charge, 0), after: charges.reduce((s, q) => s + q, 0) };
  }

  // The peptide bonds' N-H and C=O: N bonded to H and to a C that holds an O.
  function amideAtoms(atoms, bonds) {
    const partners = atoms.map(() => []);
    for (const [a, b] of bonds) { partners[a].push(b); partners[b].push(a); }
    const found = new Set();
    atoms.forEach((atom, n) => {
      if (atom.type !== 'N') return;
      const h = partners[n].filter((i) => atoms[i].type === 'H');
      for (const c of partners[n].filter((i) => atoms[i].type === 'C')) {
        const o = partners[c].filter((i) => atoms[i].type === 'O');
        if (h.length > 0 && o.length > 0) [n, ...h, c, ...o].forEach((i) => found.add(i));
      }
    });
    return [...found].sort((x, y) => x - y);
  }

  Object.assign(exported, { table, matchGroups, blockCharges, amideAtoms });
})(typeof module === 'object' && module.exports ? module.exports : (globalThis.rtpentryChemistry = {}),
   rtpentryChemicalGroups);
