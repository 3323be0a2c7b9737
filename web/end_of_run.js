// The end of a run and its words: how it ended, with the manual page's
// advice (diagnostics.js) and what the page can tell of the file read; the
// result offered, shown as text and as a drawing (drawing.js).
'use strict';

// `|| {}`: without the drawing the page says it is damaged (index.html),
// not this script.
const { drawEntry } = globalThis.rtpentryDrawing || {};

const UNITS = { 10: 'the topology', 15: 'result.rtp', '-4': 'console input', '-1': 'console output' };

// The last diagnostic line on standard error: its number, words, unit, file.
function lastDiagnostic(errorText) {
  const pattern = /rtpentry: (?:severe|error) \((\d+)\): ([^,\r\n]*)(?:, unit (-?\d+))?(?:, file ([^\r\n]*))?/g;
  let found = null;
  for (const match of errorText.matchAll(pattern)) {
    found = { number: Number(match[1]), words: match[2], unit: match[3], file: match[4] };
  }
  return found;
}

// The manual's text for one unit: an entry that speaks of several units
// ("Unit 10: ... Unit -4: ...") is cut down to what it says in general and
// about `unit`; otherwise all of it.
function adviceForUnit(text, unit) {
  const marks = [...text.matchAll(/Unit (-?\d+)(?: or (-?\d+))?(?: \([^)]*\))?:/g)];
  if (marks.length === 0 || unit === undefined) return text;
  const general = text.slice(0, marks[0].index).trim();
  const parts = marks.map((mark, i) => ({ units: [mark[1], mark[2]],
                                           text: text.slice(mark.index, i + 1 < marks.length ? marks[i + 1].index : text.length).trim() }));
  const part = parts.find((p) => p.units.includes(unit));
  return part ? [general, part.text].filter(Boolean).join(' ') : text;
}

// What the run ended with, as a user reads it: words, a details line with
// the exit status (the Linux program's, the low eight bits of the 32-bit
// status word, which a script sees there) and the manual's advice.
function endInWords(status, errorText) {
  const exit = status & 0xff;
  const diagnostic = lastDiagnostic(errorText);
  if (!diagnostic) {
    return { words: status === 0 ? 'Finished: exit status 0.' : `Ended with exit status ${exit}.`, details: '',
             advice: '' };
  }
  const where = diagnostic.unit !== undefined
    ? ` (unit ${diagnostic.unit}, ${UNITS[diagnostic.unit] || 'a file'}${diagnostic.file ? ': ' + diagnostic.file : ''})`
    : '';
  const entry = globalThis.rtpentryDiagnostics[String(diagnostic.number)];
  const advice = entry ? adviceForUnit(entry.text, diagnostic.unit)
                       : 'The manual page lists no advice for this number.';
  if (diagnostic.number === 200) {
    return { words: `Stopped: diagnostic 200, ${diagnostic.words}.`, advice: '',
             details: `Exit status ${exit}, as rtpentry gives on Linux after Ctrl+C: a script tells a stop from ` +
                      'a finished run by this diagnostic on standard error.' };
  }
  return { words: `Ended by diagnostic ${diagnostic.number}: ${diagnostic.words}${where}.`, advice,
           details: `Exit status ${exit}: what a script that runs rtpentry on Linux gets for this end ` +
                    `($? in a shell), the diagnostic's number.` };
}

// What a file that is no PRODRG topology is: known by its name's
// extension, or by what it holds. '' for a file that may be one: a
// topology cut short before its atoms is that, most often, as the manual
// says.
const NOT_TOPOLOGIES = {
  gro: "a GROMACS structure file (.gro): the atoms' coordinates, not their topology",
  pdb: "a PDB structure file (.pdb): the atoms' coordinates, not their topology",
  ent: "a PDB structure file: the atoms' coordinates, not their topology",
  rtp: 'a residue-topology file (.rtp), as this program writes: converted already',
  mol2: "a Tripos structure file (.mol2): coordinates and bonds, not the GROMACS topology",
  sdf: "an MDL structure file (.sdf): coordinates and bonds, not the GROMACS topology",
  mol: "an MDL structure file (.mol): coordinates and bonds, not the GROMACS topology",
};
// PRODRG's topology: 16 lines of comments and an empty one, then these
// titles on lines 17 and 21; the program takes every value by its line
// and column from there on.
const PRODRG_TITLES = [[16, 'moleculetype'], [20, 'atoms']];

function whatTheFileIs(name, bytes) {
  const extension = (/\.([^.]*)$/.exec(name) || ['', ''])[1].toLowerCase();
  if (NOT_TOPOLOGIES[extension]) return NOT_TOPOLOGIES[extension];
  const lines = new TextDecoder('latin1').decode(bytes.subarray(0, 1 << 16)).split('\n');
  if (lines.length <= 21) return '';  // cut before its titles: the manual's advice fits
  const title = (line) => (/^\s*\[\s*(\w+)\s*\]/.exec(line) || [])[1];
  if (PRODRG_TITLES.every(([at, name]) => title(lines[at]) === name)) return '';
  if (lines.some((line) => /^(ATOM  |HETATM)/.test(line))) return NOT_TOPOLOGIES.ent;
  const found = PRODRG_TITLES.map(([, name]) => [name, lines.findIndex((line) => title(line) === name)]);
  if (found[1][1] < 0) return 'no topology: it has no [ atoms ] section';
  const here = found.map(([name, at]) => (at < 0 ? `no [ ${name} ]` : `[ ${name} ] on line ${at + 1}`)).join(' and ');
  const laidOut = PRODRG_TITLES.map(([at, name]) => `[ ${name} ] on line ${at + 1}`).join(' and ');
  return 'a topology, but not laid out as PRODRG writes one: the program takes every value from a fixed line and ' +
         `column, with ${laidOut} (here ${here})`;
}

// The advice for a run of a file that is no PRODRG topology, or ''.
function adviceForFile(name) {
  const what = chosenFiles.has(name) ? whatTheFileIs(name, chosenFiles.get(name)) : '';
  if (!what) return '';
  const fits = [...chosenFiles.keys()].filter((other) => /\.itp$/i.test(other) &&
                                               whatTheFileIs(other, chosenFiles.get(other)) === '');
  return `${name} is ${what}. Choose the topology that PRODRG gives for GROMACS, its .itp file ` +
         `(DRGGMX.ITP in a PRODRG download${fits.length ? `; of the files chosen: ${fits.join(', ')}` : ''}); ` +
         'its .gro or .pdb serves the drawing.';
}

// Lines of `text` from `from` to `to`.
function linesBetween(text, from, to) {
  let count = 0;
  for (let at = text.indexOf('\n', from); at >= 0 && at < to; at = text.indexOf('\n', at + 1)) ++count;
  return count;
}

// What a partial result.rtp holds: the entry's name, its sections and how
// many records each has.
function partialContents(text) {
  const titles = [...text.matchAll(/^ *\[ *(\S+) *\] *\r?$/gm)];
  if (titles.length === 0) return '';
  const [name, ...sections] = titles;
  const listed = sections.map((title, i) => {
    const end = i + 1 < sections.length ? sections[i + 1].index : text.length;
    const records = linesBetween(text, title.index, end) - 1;
    return `[ ${title[1]} ] with ${records} record${records === 1 ? '' : 's'}`;
  });
  return `the entry ${name[1]}` + (listed.length ? ': ' + listed.join(', ') : ', without sections');
}

// The end of a run in words, with what the page can tell of the file it
// read: a file that is no PRODRG topology, read to its end or to a field
// no number has, gets what it is, not the manual's guess of a download
// cut short.
function endOfRun(status, errorText, echoed) {
  const ending = endInWords(status, errorText);
  const diagnostic = lastDiagnostic(errorText);
  const fileAdvice = !diagnostic || (diagnostic.unit === '10' && [24, 64].includes(diagnostic.number))
    ? adviceForFile(topologyOfRun(echoed)) : '';
  return { ...ending, advice: fileAdvice || ending.advice, fileAdvice };
}

// --- The entry and its drawing ------------------------------------------------

// The entry, the program's bytes: as text (entry_text.js) and as a drawing.
function showEntry(bytes, topologyName, complete) {
  $('entry').hidden = false;
  $('entry-title').textContent = topologyName ? `result.rtp of ${topologyName}` : 'result.rtp';
  showEntryText(bytes);
  $('copied').textContent = '';
  // Text for the drawing and the charges; a large entry they refuse by length.
  const text = bytes.length <= 1 << 20 ? new TextDecoder('latin1').decode(bytes) : bytes;
  drawEntry(text, { topology: topologyName || '', files: chosenFiles, complete });
  globalThis.rtpentryCharges.showCharges(text, {
    base: topologyName ? downloadName(topologyName).replace(/\.rtp$/, '') : 'result', complete });
}

// Whether and how a run's result.rtp is offered: never empty; from a run
// that did not end normally, as incomplete, with the end beside it (the
// diagnostic's number and words, or the exit status). null: not offered.
function resultOffer(result, status, errorText) {
  if (!result || result.length === 0) return null;
  const size = `${result.length} byte${result.length === 1 ? '' : 's'}`;
  const diagnostic = lastDiagnostic(errorText);
  if (status === 0 && diagnostic === null) return { label: size, endedBy: '' };
  const endedBy = diagnostic ? `diagnostic ${diagnostic.number}: ${diagnostic.words}` : `exit status ${status & 0xff}`;
  return { label: `${size}, incomplete: ${endedBy}`, endedBy };
}


// The program's bytes, CR LF line ends; a large result's Blob made after
// the first paint, or at the first click if sooner.
const LARGE_DOWNLOAD = 1 << 20;
function offerDownload(link, bytes, name) {
  if (link.href) URL.revokeObjectURL(link.href);
  link.removeAttribute('href');
  link.download = name;
  link.offered = bytes;
  const offer = () => {
    if (link.offered !== bytes || link.hasAttribute('href')) return;
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  };
  link.onclick = offer;
  if (bytes.length < LARGE_DOWNLOAD) offer(); else afterPaint(offer);
}

// Where the user looks when a run ends: on a phone the console fills the
// screen, and what happened would be out of sight below it; on a wide
// screen it moves only what is out of sight.
function bringIntoView(element) {
  const top = element.getBoundingClientRect().top;
  const narrow = window.matchMedia('(max-width: 40rem)').matches;
  if (narrow || top < 0 || top > window.innerHeight - 48) element.scrollIntoView({ block: 'start' });
}

function finish(thisRun, status, errorText, echoed) {
  const millis = performance.now() - runStarted;
  document.body.dataset.programEnded = performance.now().toFixed(0);
  const { words, details, advice, fileAdvice } = endOfRun(status, errorText, echoed);
  $('status').textContent = words;
  $('status').dataset.status = String(status);
  $('status').dataset.millis = millis.toFixed(1);
  $('details').textContent = details;
  $('details').hidden = details === '';
  $('advice').textContent = advice;
  $('advice').hidden = advice === '';
  const result = resultOf(thisRun);
  const complete = status === 0 && lastDiagnostic(errorText) === null;
  const offer = resultOffer(result, status, errorText);
  const holds = offer !== null;
  const download = $('download');
  download.hidden = !holds;
  $('download-note').hidden = !holds;
  $('partial').hidden = !holds || complete;
  const topology = topologyOfRun(echoed);
  // Named after its topology, as the lines for GROMACS name it: a second
  // download of result.rtp would be saved as result(1).rtp, and the lines
  // would take the first ligand's again.
  const saved = topology ? downloadName(topology) : 'result.rtp';
  if (holds) {
    offerDownload(download, result, saved);
    download.textContent = `Download ${saved} (${offer.label})`;
    $('download-note').textContent = saved === 'result.rtp' ? "the program's result.rtp"
      : `the program's result.rtp, under the name of its topology ${topology}`;
    if (!complete) {
      $('partial').textContent = `The run did not end normally (${offer.endedBy}): result.rtp holds only what ` +
        `was written before its end, ${partialContents(new TextDecoder('latin1').decode(result)) || 'no whole record'}.`;
    }
    showEntry(result, topology, complete);
  } else {
    $('entry').hidden = true;
  }
  // A batch shows its table, not each run's entry.
  if (batchRunning) $('entry').hidden = true;
  // What next, for an entry of a topology as PRODRG writes it.
  showNextSteps(complete && !batchRunning && !fileAdvice ? [{ file: saved, entry: result ? entryName(entryHead(result)) : '' }] : []);
  // One ligand beside a chosen protein: its system's folder too.
  if (!batchRunning) showSystemFolder(complete && !fileAdvice && topology && proteinFile() ? [{ topology, text: result ? latin1(result) : '' }] : []);
  run = null;
  setState('ended');
  if (!batchRunning) bringIntoView($('end'));
  document.body.dataset.shownAt = performance.now().toFixed(0);
}
