// What comes next: the shell lines (next_lines.js) that take a downloaded
// entry into a copy of the chosen GROMOS force field for pdb2gmx, into its
// aminoacids.rtp or a file of its own, with a Copy button.
'use strict';

// (Without next_lines.js the page says it is damaged, and runs nothing.)
const { FORCE_FIELDS = [], downloadName, entryName, nextLines } = globalThis.rtpentryLines || {};
// The finished entries the lines may name, [{ file, entry }] (the download,
// the entry's name), and which one they name: the lines are for one ligand.
let nextEntries = [];
let nextFor = 0;
// The entry with the force field's charges, when made (charges.js): { name,
// forceField, entryFile }, the lines appending it in place of the
// program's entry entryFile while its force field is the one chosen.
let madeCharges = null;
document.addEventListener('rtpentry-charges-made', (event) => {
  madeCharges = event.detail;
  writeNextSteps();
});

// How an entry goes into GROMACS; `done` names the entries' downloads, or
// is empty: nothing to say. The lines name the first.
function showNextSteps(done) {
  nextEntries = done;
  nextFor = 0;
  writeNextSteps();
}

// The lines for the entry downloaded as `file`, when it is one of them (a
// batch's Show).
function nextStepsFor(file) {
  const at = nextEntries.findIndex((done) => done.file === file);
  if (at < 0 || at === nextFor) return;
  nextFor = at;
  writeNextSteps();
}

function writeNextSteps() {
  $('next').hidden = nextEntries.length === 0;
  $('lines-copied').textContent = '';
  if (nextEntries.length === 0) return;
  const one = nextEntries[nextFor];
  const charged = madeCharges !== null && madeCharges.entryFile === one.file &&
                  `gromos${madeCharges.forceField}` === $('force-field').value;
  const file = charged ? madeCharges.name : one.file;
  $('next-lines').textContent = nextLines($('force-field').value, [{ ...one, file }])[$('next-way').value];
  $('next-which').textContent = charged
    ? `These lines append ${file}, the entry with the force field's charges made below; the program's ` +
      `${one.file} is left as it is.`
    : `These lines append ${one.file}, the program's entry.`;
  const several = nextEntries.length > 1;
  $('next-several').hidden = !several;
  if (several) {
    $('next-several').textContent = `These lines are for one ligand: ${one.file}, whose entry is ${one.entry}. ` +
      'Show, in its row of the table above, puts another in them. Pasted for a second ligand whose entry has ' +
      'the same name, the line that appends it stops and says so: pdb2gmx takes one entry of a name.';
  }
  const names = [...new Set(nextEntries.map(({ entry }) => entry))];
  $('next-rename').textContent =
    (several ? `The entries are named ${names.join(', ')}. ` : `The entry is named ${names[0]}. `) +
    'pdb2gmx takes an entry by its name, and PRODRG names every molecule UNK: for every further ligand, ' +
    'rename UNK to a three-letter name of its own, in the topology before the conversion (the line after ' +
    '"; Name nrexcl") or in the entry (its first line), and in its structure file.';
}

function wireNextSteps() {
  for (const [folder, name] of FORCE_FIELDS) $('force-field').add(new Option(name, folder));
  for (const choice of ['force-field', 'next-way']) $(choice).addEventListener('change', writeNextSteps);
  $('copy-lines').addEventListener('click', async () => {
    await copyText($('next-lines').textContent, $('copy-lines'));
    $('lines-copied').textContent = 'Copied.';
  });
}
