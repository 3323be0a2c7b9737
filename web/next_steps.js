// What comes next: the shell commands that take the downloaded entries into
// a copy of a GROMOS force field for pdb2gmx.
'use strict';

// A batch's download of `topology`: its name with .rtp, and "_" for the
// characters that browsers replace in a download's name, so that the
// shell commands below name the file saved.
function downloadName(topology) {
  return topology.replace(/\.itp$/i, '').replace(/[\x00-\x1f\x7f"*/:<>?\\|]/g, '_') + '.rtp';
}

// The entry's name, from its first record.
function entryName(text) {
  return (/^ *\[ (.*?) *\]/.exec(text) || ['', ''])[1];
}

// A file name as a shell command takes it.
function forTheShell(name) {
  return /^[\w.,+@%=:-]+$/.test(name) ? name : `'${name.replaceAll("'", "'\\''")}'`;
}

// How an entry goes into GROMACS; `done` names the entries' files, or is
// empty: nothing to say.
function showNextSteps(done) {
  $('next').hidden = done.length === 0;
  if (done.length === 0) return;
  const files = done.map(({ file }) => forTheShell(file)).join(' ');
  const field = 'gromos43a1.ff';
  $('next-append').textContent = `cp -r "\${GMXDATA:-/usr/share/gromacs}/top/${field}" .\n` +
                                 `cat ${files} >> ${field}/aminoacids.rtp`;
  $('next-own').textContent = `sed -n '/^\\[ bondedtypes \\]/,/^$/p' ${field}/aminoacids.rtp > ${field}/ligands.rtp\n` +
                              `cat ${files} >> ${field}/ligands.rtp`;
  const names = [...new Set(done.map(({ entry }) => entry))];
  $('next-rename').textContent =
    (done.length === 1 ? `The entry is named ${names[0]}. ` : `The entries are named ${names.join(', ')}. `) +
    'pdb2gmx takes an entry by its name, and PRODRG names every molecule UNK: for every further ligand, ' +
    'rename UNK to a three-letter name of its own, in the topology before the conversion (the line after ' +
    '"; Name nrexcl") or in the entry (its first line), and in its structure file.';
}
