// The force field's own charges for the entry's chemical groups, offered
// beside PRODRG's: a table of every atom (PRODRG's charge, the force
// field's, the block), each chemical group's sum, the net charge before and
// after, and on request the entry with those charges as a download of its
// own name (its charge groups PRODRG's). The program's entry stays as the program wrote it. The groups
// and blocks come from chemical_groups.js, as tools/gromos_charges.py takes
// them.
'use strict';

(function (exported, chemistry, drawing) {
  const $ = (id) => document.getElementById(id);
  let shown = null;  // { text, entry, bonds, base, link }

  // The entry with the blocks' charges: each changed atom's charge (columns
  // 16-23) rewritten in the program's layout, every other byte as the
  // program wrote it.
  function entryWithCharges(text, atoms, charges) {
    const lines = text.split('\r\n');
    let section = null;
    let atom = 0;
    for (let k = 1; k < lines.length; ++k) {
      const title = /^ {2}\[ (\w+) \]$/.exec(lines[k]);
      if (title) {
        section = title[1];
        continue;
      }
      if (section !== 'atoms' || lines[k].length < 29) continue;
      const line = lines[k];
      const charge = charges[atom];
      atom += 1;
      if (charge === atoms[atom - 1].charge) continue;
      lines[k] = line.slice(0, 15) + charge.toFixed(5).padStart(8) + line.slice(23);
    }
    return lines.join('\r\n');
  }

  const MOST_ROWS = 2000;
  const signed = (value) => (value > 0 ? `+${drawing.charge(value)}` : drawing.charge(value));

  function cell(row, text, header = false) {
    const element = document.createElement(header ? 'th' : 'td');
    element.textContent = text;
    row.append(element);
  }

  // The table for the chosen force field; the download made again only on
  // request.
  function render() {
    const { entry, bonds } = shown;
    const forceField = $('charges-field').value;
    const groups = chemistry.matchGroups(entry.atoms, bonds);
    const outcome = chemistry.blockCharges(entry.atoms, groups, forceField);
    shown.outcome = outcome;
    const blockOf = new Map();
    for (const r of outcome.results) if (r.block) for (const i of r.group.members) blockOf.set(i, r.group.row);
    const homeOf = new Map(outcome.results.flatMap((r) => r.outside.map((o) => [o.atom, o.home])));
    const body = $('charges-table').tBodies[0];
    body.textContent = '';
    // Beyond MOST_ROWS atoms only the groups' atoms get a row, which keeps
    // the page quick on a large entry.
    const members = new Set(groups.flatMap((g) => g.members));
    entry.atoms.forEach((atom, i) => {
      if (entry.atoms.length > MOST_ROWS && !members.has(i)) return;
      const row = body.insertRow();
      row.dataset.atom = atom.name;
      cell(row, atom.name, true);
      cell(row, atom.type);
      cell(row, drawing.charge(atom.charge));
      cell(row, drawing.charge(outcome.charges[i]));
      cell(row, blockOf.has(i) ? blockOf.get(i).block : '');
      cell(row, homeOf.has(i) ? `${atom.group}, outside ${homeOf.get(i)} of its block's centre` : String(atom.group));
      if (blockOf.has(i) && outcome.charges[i] !== atom.charge) row.className = 'changed';
    });
    const list = $('charges-groups');
    list.textContent = '';
    const names = (indices) => indices.map((i) => entry.atoms[i].name).join(' ');
    for (const r of outcome.results) {
      const { group } = r;
      const item = document.createElement('li');
      item.dataset.centre = entry.atoms[group.centre].name;
      if (!group.row) {
        item.textContent = `${names(group.members)}: unclassified, no charge (PRODRG ${drawing.charge(group.sum)})`;
      } else {
        let text = `${names(group.members)}: ${group.row.what}, ${signed(group.charge)}: PRODRG ${drawing.charge(group.sum)}`;
        if (r.block) {
          text += `, ${forceField} ${drawing.charge(r.sum)} from its block (${group.row.block})`;
          for (const { atom, group: own, home } of r.outside) {
            text += `. ${entry.atoms[atom].name} lies in PRODRG's charge group ${own}, outside group ${home} of ` +
                    `${entry.atoms[group.centre].name}: the block takes it, its charge changes and it stays in group ` +
                    `${own} (pdb2gmx makes a charge group of each run of neighbouring atoms of one number)`;
          }
        } else if (r.sharing) {
          text += `; it shares ${entry.atoms[r.sharing.atom].name} with a group before it: PRODRG's charges stay`;
        } else {
          const why = group.row.none && group.row.none[forceField];
          text += `; no block in ${forceField}${why ? ` (${why})` : ''}: PRODRG's charges stay`;
        }
        item.textContent = text;
      }
      list.append(item);
    }
    const applied = outcome.results.filter((r) => r.block);
    const notes = entry.atoms.length > MOST_ROWS
      ? [`The table lists the ${members.size} atoms of the chemical groups, of ${entry.atoms.length}.`] : [];
    notes.push(`Net charge: PRODRG ${drawing.charge(outcome.before)}, with the blocks ${drawing.charge(outcome.after)}.`);
    if (outcome.groupSums.length > 0) {
      notes.push(`PRODRG's charge groups that the blocks touch, their sums before \u2192 after: ${outcome.groupSums
        .map((g) => `${g.group} ${drawing.charge(g.before)} \u2192 ${drawing.charge(g.after)}`).join(', ')}.`);
    }
    if (groups.length === 0) notes.push('This molecule has none of the groups the table knows (no OM, no NL).');
    const amide = chemistry.amideAtoms(entry.atoms, bonds);
    const own = chemistry.table.amide[forceField];
    const prodrg = chemistry.table.amide['43a1'];
    if (amide.length > 0 && Object.keys(own).some((k) => own[k] !== prodrg[k])) {
      notes.push(`In ${forceField} even the amide N-H and C=O differ from PRODRG's (the force field has N ` +
                 `${drawing.charge(own.N)}, H ${drawing.charge(own.H)}, C ${drawing.charge(own.C)}, O ${drawing.charge(own.O)}): ` +
                 `${names(amide)} keep PRODRG's charges here, as every atom outside the blocks does.`);
    }
    notes.push('Charge groups no longer shape a GROMACS simulation (the Verlet scheme): the sums check the chemistry.');
    $('charges-notes').textContent = notes.join(' ');
    const name = `${shown.base}-gromos${forceField}-charges.rtp`;
    $('charges-field-head').textContent = `gromos${forceField}`;
    $('charges-make').hidden = applied.length === 0;
    $('charges-make').textContent = `Make ${name}`;
    $('charges-none').hidden = applied.length > 0;
    $('charges-none').textContent = `No group of this molecule has a block in ${forceField}: nothing to make.`;
    forget();
  }

  function forget() {
    const link = $('charges-download');
    const made = Boolean(link.href);
    if (made) URL.revokeObjectURL(link.href);
    link.removeAttribute('href');
    link.hidden = true;
    $('charges-said').textContent = '';
    if (made) document.dispatchEvent(new CustomEvent('rtpentry-charges-made', { detail: null }));
  }

  // One force field for the lines (#force-field, next_steps.js) and these
  // charges: either select sets the other.
  function follow(to, value) {
    if (!$(to) || $(to).value === value) return;
    $(to).value = value;
    $(to).dispatchEvent(new Event('change'));
  }

  function make() {
    const forceField = $('charges-field').value;
    const bytes = Uint8Array.from(entryWithCharges(shown.text, shown.entry.atoms, shown.outcome.charges), (c) => c.charCodeAt(0));
    const name = `${shown.base}-gromos${forceField}-charges.rtp`;
    forget();
    const link = $('charges-download');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = name;
    link.textContent = `Download ${name} (${bytes.length} bytes)`;
    link.hidden = false;
    $('charges-said').textContent = 'The program\'s entry with the charges above; result.rtp stays as the program wrote it.';
    // The lines of next_steps.js append it now.
    document.dispatchEvent(new CustomEvent('rtpentry-charges-made',
                                           { detail: { name, forceField, entryFile: `${shown.base}.rtp` } }));
  }

  // The table for an entry (its text as read byte for byte); base names
  // the download; a partial entry gets none.
  function showCharges(text, { base = 'result', complete = true } = {}) {
    forget();
    const entry = complete && text.length <= (1 << 20) ? drawing.parseEntry(text) : null;
    $('charges').hidden = entry === null || entry.atoms.length === 0;
    if ($('charges').hidden) return;
    const index = new Map();
    entry.atoms.forEach((atom, i) => { if (!index.has(atom.name)) index.set(atom.name, i); });
    const bonds = entry.bonds.map(([a, b]) => [index.get(a), index.get(b)])
      .filter(([a, b]) => a !== undefined && b !== undefined);
    shown = { text, entry, bonds, base };
    if (!$('charges-field').dataset.wired) {
      $('charges-field').dataset.wired = 'yes';
      $('charges-field').addEventListener('change', () => {
        render();
        follow('force-field', `gromos${$('charges-field').value}`);
      });
      if ($('force-field')) {
        $('force-field').addEventListener('change', () => {
          follow('charges-field', $('force-field').value.replace(/^gromos/, ''));
        });
      }
      $('charges-make').addEventListener('click', make);
    }
    if ($('force-field') && /^gromos/.test($('force-field').value)) {
      $('charges-field').value = $('force-field').value.replace(/^gromos/, '');
    }
    render();
  }

  Object.assign(exported, { showCharges, entryWithCharges });
})(globalThis.rtpentryCharges = {}, globalThis.rtpentryChemistry, globalThis.rtpentryDrawing);
