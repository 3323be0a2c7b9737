// rtpentry in the page: the console around the program, which runs through
// the WASI host (wasi_host.js); the end of a run in words, with the manual
// page's advice (diagnostics.js); the entry as text, and as a drawing
// (drawing.js).
'use strict';

const { Run, makeFile, compileEmbedded } = globalThis.rtpentryHost;
const { drawEntry } = globalThis.rtpentryDrawing;
const $ = (id) => document.getElementById(id);
const chosenFiles = new Map();  // name -> bytes, as the user chose them
let program = null;  // the compiled module
let run = null;  // the run under way, if any
let runStarted = 0;
let batchRunning = false;  // the runs of several topologies under way
let runEnded = Promise.resolve();  // settles when the run under way ends

// --- The console ------------------------------------------------------------

function setState(state) {
  document.body.dataset.state = state;
  $('stop').disabled = state !== 'running';
  $('again').hidden = state !== 'ended';
  $('line').disabled = state !== 'running';
  $('enter').disabled = state !== 'running';
  $('convert-each').disabled = state === 'loading' || batchRunning;
}

function show(kind, text) {
  if (text === '') return;
  const span = document.createElement('span');
  span.className = kind;
  span.textContent = text;
  $('console').append(span);
  $('console').scrollTop = $('console').scrollHeight;
}

function pageConsole() {
  const decoders = { 1: new TextDecoder(), 2: new TextDecoder() };
  return {
    write: (fd, bytes) => show(fd === 1 ? 'out' : 'err', decoders[fd].decode(bytes, { stream: true })),
    echo: (bytes) => {
      show('echo', new TextDecoder().decode(bytes));
      document.body.dataset.linesRead = String(Number(document.body.dataset.linesRead || 0) + 1);
    },
    waiting: (waits) => {
      document.body.dataset.waiting = waits ? 'yes' : 'no';
      $('line').placeholder = waits ? 'the program waits for a line: type it and press Enter' : '';
      if (waits && !run.scripted) $('line').focus();
    },
  };
}

// --- Names as the program reads them ---------------------------------------

// The program reads a name as a console line: unquoted it ends at a blank,
// tab, comma or slash, and digits before a "*" are a repeat count; in
// apostrophes it may hold all of these, each apostrophe doubled. It keeps
// the first 80 bytes, and opens the file without the blanks at either end.
const LONGEST_NAME = 80;

// The line that makes the program read `name`: { line }, or { refused }, a
// sentence on why no line can.
function lineForName(name) {
  const bytes = new TextEncoder().encode(name).length;
  const why = (reason) => ({ refused: `${name} cannot be typed: ${reason}. Rename the file and choose it again.` });
  if (bytes > LONGEST_NAME) {
    const length = bytes === name.length ? `${bytes} characters` : `${bytes} bytes (a letter outside ASCII takes 2 to 4)`;
    return why(`its name has ${length}, and the program reads at most ${LONGEST_NAME} of a name, so it ` +
               'would look for a file named by the first 80');
  }
  if (/[\r\n]/.test(name)) return why('a line break in a name ends the line typed before the name does');
  if (/^ | $/.test(name)) {
    return why('the program drops the blanks at the start and the end of a name, so it would look for another file');
  }
  if (/[ \t,/'"]/.test(name) || /^[0-9]+\*/.test(name)) return { line: `'${name.replaceAll("'", "''")}'` };
  return { line: name };
}

// The name the program reads from a typed line, or null for a line that
// gives none (empty, blanks, "/" or ",").
function nameReadFrom(line) {
  let text = line.replace(/^[ \t]+/, '');
  const repeat = /^[0-9]+\*/.exec(text);
  if (repeat) text = text.slice(repeat[0].length);
  const quote = text[0];
  if (quote === "'" || quote === '"') {
    let value = '';
    for (let at = 1; at < text.length; ++at) {
      if (text[at] === quote) {
        if (text[at + 1] !== quote) break;
        ++at;  // two delimiters stand for one
      }
      value += text[at];
    }
    return value.replace(/^ +| +$/g, '');
  }
  if (repeat || text === '' || text[0] === '/' || text[0] === ',') return null;
  return /^[^ \t,/\0]*/.exec(text)[0];
}

// --- The end of a run in words ------------------------------------------------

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
  return 'a topology, but not laid out as PRODRG writes one: the program takes every value from a fixed line and ' +
         `column, with [ moleculetype ] on line 17 and [ atoms ] on line 21 (here ${here})`;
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

// --- The entry and its drawing ------------------------------------------------

// The entry as text: all of it for Copy, its start on the page (a long one
// would take the browser seconds to lay out).
const MOST_LINES_SHOWN = 2000;
let entryText = '';

function showEntry(text, topologyName, complete) {
  $('entry').hidden = false;
  $('entry-title').textContent = topologyName ? `result.rtp of ${topologyName}` : 'result.rtp';
  entryText = text.replaceAll('\r\n', '\n');
  let shown = entryText;
  let at = -1;
  for (let line = 0; line < MOST_LINES_SHOWN && (at = entryText.indexOf('\n', at + 1)) >= 0;) ++line;
  if (at >= 0 && at < entryText.length - 1) {
    const lines = MOST_LINES_SHOWN + linesBetween(entryText, at + 1, entryText.length);
    shown = entryText.slice(0, at + 1) + `\u2026 (the first ${MOST_LINES_SHOWN} of ${lines} lines; ` +
            'Copy and the download hold all of them)\n';
  }
  $('entry-text').textContent = shown;
  $('copied').textContent = '';
  drawEntry(text, { topology: topologyName || '', files: chosenFiles, complete });
}

// Long work gives way until the page has painted and handled its input, as
// long as it is seen; a hidden page's frames do not come, so there it gives
// way for the events already waiting.
function pauseForThePage() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    let given = false;
    const afterFrame = () => {
      if (given) return;
      given = true;
      channel.port2.postMessage(null);
    };
    if (document.hidden) {
      afterFrame();
    } else {
      requestAnimationFrame(afterFrame);
      setTimeout(afterFrame, 100);  // should the page be hidden meanwhile
    }
  });
}

// --- Runs -----------------------------------------------------------------

// A fresh directory for each run, with the chosen files in it: their bytes
// shared, as the host changes a copy of a file the program changes.
function directoryOfChosenFiles() {
  return new Map([...chosenFiles].map(([name, bytes]) => [name, makeFile(bytes)]));
}

// The result.rtp that the run itself opened and wrote, or null: not a file
// of that name that the user chose.
function resultOf(thisRun) {
  const file = thisRun.written.get('result.rtp');
  return file ? file.bytes.slice(0, file.size) : null;
}

// The topology that a run opened: the last name it read that is a chosen file.
function topologyOfRun(echoed) {
  return echoed.map(nameReadFrom).filter((name) => name !== null && chosenFiles.has(name)).pop() || '';
}

function offerDownload(link, bytes, name) {
  if (link.href) URL.revokeObjectURL(link.href);
  // The program's bytes as they are: CR LF line ends, no transcoding.
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  link.download = name;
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
  const text = result ? new TextDecoder('latin1').decode(result) : '';
  // A partial result is offered only when it holds records.
  const holds = result && (complete || text.includes('\r\n'));
  const download = $('download');
  download.hidden = !holds;
  $('partial').hidden = !holds || complete;
  if (holds) {
    offerDownload(download, result, 'result.rtp');
    download.textContent = `Download result.rtp (${result.length} bytes${complete ? '' : ', partial'})`;
    if (!complete) {
      $('partial').textContent = `The run did not end normally: result.rtp holds only what was written ` +
        `before its end, ${partialContents(text)}.`;
    }
    showEntry(text, topologyOfRun(echoed), complete);
  } else {
    $('entry').hidden = true;
  }
  // A batch shows its table, not each run's entry.
  if (batchRunning) $('entry').hidden = true;
  // What next, for an entry of a topology as PRODRG writes it.
  showNextSteps(complete && !batchRunning && !fileAdvice ? [{ file: 'result.rtp', entry: entryName(text) }] : []);
  run = null;
  setState('ended');
  if (!batchRunning) bringIntoView($('end'));
  document.body.dataset.shownAt = performance.now().toFixed(0);
}

// One run of the program. lines: the dialogue typed for the user (several
// topologies), or none: the user types it. heard: for a run of a batch,
// which the page stops should the program ask for more than `lines`, what
// it said and read, and whether it asked.
function runProgram(lines = [], heard = null) {
  runEnded = runOnce(lines, heard);
  return runEnded;
}

async function runOnce(lines, heard) {
  $('console').textContent = '';
  $('status').textContent = '';
  for (const id of ['download', 'details', 'advice', 'partial']) $(id).hidden = true;
  const directory = directoryOfChosenFiles();
  const terminal = pageConsole();
  let errorText = '';
  const echoed = heard ? heard.echoed : [];
  const write = terminal.write;
  terminal.write = (fd, bytes) => {
    if (fd === 2) errorText += new TextDecoder('latin1').decode(bytes);
    if (fd === 1 && heard) heard.output += new TextDecoder('latin1').decode(bytes);
    write(fd, bytes);
  };
  const echo = terminal.echo;
  terminal.echo = (bytes) => {
    echoed.push(new TextDecoder().decode(bytes).replace(/\n$/, ''));
    echo(bytes);
  };
  run = new Run(directory, terminal, { pause: pauseForThePage });
  run.scripted = lines.length > 0;
  for (const line of lines) run.send(line);
  const thisRun = run;
  const waiting = terminal.waiting;
  terminal.waiting = (waits) => {
    waiting(waits);
    // Nobody would answer: the run is stopped, as a script's would be by
    // the end of its input. The read is set up once this returns.
    if (waits && heard && thisRun.lines.length === 0 && !heard.askedMore) {
      heard.askedMore = true;
      setTimeout(() => thisRun.stop(), 0);
    }
  };
  setState('running');
  runStarted = performance.now();
  let status;
  try {
    status = await thisRun.start(program);
  } catch (error) {
    show('err', `\nThe program stopped unexpectedly: ${error}\n`);
    status = 0xffffffff;
  }
  finish(thisRun, status, errorText, echoed);
  return { status, errorText, result: resultOf(thisRun) };
}

// How a run of a batch ended, in words.
function endOfBatchRun(ended, heard) {
  const ending = endOfRun(ended.status, ended.errorText, heard.echoed);
  if (!heard.askedMore) return ending;
  const words = heard.output.includes('File not found,input again')
    ? `Stopped: the program did not find this name: ${nameReadFrom(heard.echoed[0] || '') || '(none)'}.`
    : 'Stopped: the program asked for a line more than the batch types.';
  return { words, details: '', advice: '' };
}

// The downloads offered inside `element` let go of their bytes.
function forgetDownloads(element) {
  for (const link of element.querySelectorAll('a[href^="blob:"]')) URL.revokeObjectURL(link.href);
}

// Where the user looks when a run ends: on a phone the console fills the
// screen, and what happened would be out of sight below it; on a wide
// screen it moves only what is out of sight.
function bringIntoView(element) {
  const top = element.getBoundingClientRect().top;
  const narrow = window.matchMedia('(max-width: 40rem)').matches;
  if (narrow || top < 0 || top > window.innerHeight - 48) element.scrollIntoView({ block: 'start' });
}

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

// Several topologies: one run each, the name and the final Enter typed for
// the user, as a script at a shell does; each result under its own name.
async function convertEach() {
  const topologies = [...chosenFiles.keys()].filter((name) => /\.itp$/i.test(name));
  const rows = $('batch-rows');
  forgetDownloads(rows);
  rows.textContent = '';
  batchRunning = true;
  document.body.dataset.batch = 'running';
  $('batch').hidden = false;
  const done = [];  // the entries for GROMACS
  let finished = 0;
  for (const name of topologies) {
    const row = document.createElement('tr');
    const cells = [document.createElement('th'), document.createElement('td'), document.createElement('td')];
    cells[0].scope = 'row';
    cells[0].textContent = name;
    row.append(...cells);
    const typed = lineForName(name);
    if (typed.refused) {
      cells[1].textContent = `Not run: ${typed.refused}`;
      cells[2].textContent = 'none';
      rows.append(row);
      continue;
    }
    const heard = { output: '', echoed: [], askedMore: false };
    const ended = await runProgram([typed.line, ''], heard);
    const ending = endOfBatchRun(ended, heard);
    cells[1].append(ending.words);
    if (ending.details) {
      const line = document.createElement('small');
      line.textContent = ending.details;
      cells[1].append(document.createElement('br'), line);
    }
    if (ending.advice) {
      const advice = document.createElement('details');
      const summary = document.createElement('summary');
      summary.textContent = 'What to do';
      advice.append(summary, ending.advice);
      cells[1].append(advice);
    }
    const complete = ended.status === 0 && lastDiagnostic(ended.errorText) === null;
    if (ended.result && (complete || ended.result.includes(0x0a))) {
      const link = document.createElement('a');
      link.className = 'download';
      const rtpName = downloadName(name);
      offerDownload(link, ended.result, rtpName);
      link.textContent = `${rtpName} (${ended.result.length} bytes${complete ? '' : ', partial'})`;
      const view = document.createElement('button');
      view.type = 'button';
      view.textContent = 'Show';
      view.setAttribute('aria-label', `show the entry of ${name}`);
      const text = new TextDecoder('latin1').decode(ended.result);
      view.addEventListener('click', () => showEntry(text, name, complete));
      cells[2].append(link, ' ', view);
      finished += complete ? 1 : 0;
      if (complete && !ending.advice) done.push({ file: rtpName, entry: entryName(text) });
    } else {
      cells[2].textContent = 'none';
    }
    rows.append(row);
  }
  batchRunning = false;
  // The end of the batch, not of its last run.
  $('status').textContent = `Converted each of the ${topologies.length} topologies: ${finished} finished, ` +
    `${topologies.length - finished} did not. The table below gives each one's end and its entry.`;
  for (const id of ['details', 'advice', 'partial', 'download', 'entry']) $(id).hidden = true;
  showNextSteps(done);
  setState(document.body.dataset.state);
  document.body.dataset.batch = 'done';
  bringIntoView($('batch'));
}

// --- Choosing files ---------------------------------------------------------

function showChosenFiles() {
  const list = $('chosen');
  list.textContent = '';
  for (const name of chosenFiles.keys()) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = name;
    button.setAttribute('aria-label', `type the name ${name}`);
    button.addEventListener('click', () => {
      // The name as the program reads it, or why it cannot be typed.
      const typed = lineForName(name);
      $('chosen-note').textContent = typed.refused || '';
      $('chosen-note').hidden = !typed.refused;
      if (typed.refused) return;
      $('line').value = typed.line;
      $('line').focus();
    });
    list.append(button);
  }
  const topologies = [...chosenFiles.keys()].filter((name) => /\.itp$/i.test(name)).length;
  $('convert-each').hidden = topologies < 2;
  $('convert-each').textContent = `Convert each of the ${topologies} topologies`;
}

async function addFiles(files) {
  for (const file of files) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    chosenFiles.set(file.name, bytes);
    // A file chosen while the program runs is there for its next open, but
    // never in place of a file the program writes (its result.rtp).
    if (run && !run.written.has(file.name)) run.directory.set(file.name, makeFile(bytes));
  }
  showChosenFiles();
}

function wirePage() {
  $('mode').textContent = 'The program asks as in a terminal: type the name of a chosen topology in the ' +
    'input line and press Enter; Stop (or Ctrl+C there) is control-C.';
  $('files').addEventListener('change', (event) => addFiles(event.target.files));
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (event) => {
      event.preventDefault();
      document.body.classList.add('dragging');
    });
  }
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    addFiles(event.dataTransfer.files);
  });
  $('input').addEventListener('submit', (event) => {
    event.preventDefault();
    const line = $('line').value;
    $('line').value = '';
    if (run) run.send(line);
  });
  $('line').addEventListener('keydown', (event) => {
    // Ctrl+C without a selection is the Stop control, as in a terminal.
    const field = event.target;
    if (event.ctrlKey && event.key === 'c' && field.selectionStart === field.selectionEnd && run) {
      event.preventDefault();
      run.stop();
    }
  });
  $('stop').addEventListener('click', () => run && run.stop());
  $('again').addEventListener('click', () => runProgram());
  $('convert-each').addEventListener('click', async () => {
    // The run that waits for a name gives way, as Ctrl+C at a shell would.
    if (run) {
      run.stop();
      await runEnded;
    }
    convertEach();
  });
  $('copy').addEventListener('click', async () => {
    const text = entryText;
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      // Without the clipboard interface (a page from a file, an old
      // browser): a selection, copied the old way.
      const area = document.createElement('textarea');
      area.value = text;
      area.setAttribute('aria-hidden', 'true');
      area.style.position = 'fixed';
      area.style.opacity = '0';
      document.body.append(area);
      area.select();
      document.execCommand('copy');
      area.remove();
      $('copy').focus();
    }
    $('copied').textContent = 'Copied.';
  });
}

// --- Loading ----------------------------------------------------------------

// Over http(s) a service worker keeps the page's files, so that a reload
// works offline; a page opened from its folder has them on the disk anyway.
function keepForOffline() {
  if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
  navigator.serviceWorker.register('service_worker.js').then(() => navigator.serviceWorker.ready)
    .then(() => { document.body.dataset.offline = 'ready'; })
    .catch(() => { document.body.dataset.offline = 'no'; });
}

// What keeps the program from loading: a browser without a feature it
// needs, else a file of the page that did not load whole (a copy or an
// unzip cut short), which its script's missing name tells.
function whyNotLoaded() {
  const lacking = ['WebAssembly', 'DecompressionStream'].filter((name) => typeof globalThis[name] === 'undefined');
  if (lacking.length > 0) {
    return `This browser lacks ${lacking.join(' and ')}, which the program needs: it runs in Chrome and Edge 80, ` +
           'Firefox 113, Safari 16.4 or later.';
  }
  const scripts = { 'diagnostics.js': 'rtpentryDiagnostics', 'rtpentry-program.js': 'rtpentryProgram' };
  const damaged = Object.keys(scripts).filter((file) => globalThis[scripts[file]] === undefined);
  return damaged.length > 0 ? damagedPage(damaged.join(' and '), 'did not load whole') : '';
}

function damagedPage(files, what) {
  return `The page is damaged: ${files} ${what}, as after a copy or an unzip cut short. Copy the page ` +
         'again, its whole folder (or unzip its .zip again), and open it anew.';
}

async function main() {
  wirePage();
  setState('loading');
  const why = whyNotLoaded();
  if (why) {
    $('status').textContent = why;
    document.body.dataset.state = 'failed';
    return;
  }
  try {
    program = await compileEmbedded(globalThis.rtpentryProgram);
  } catch (error) {
    // The program travels gzipped, whose check finds damaged bytes; what
    // decompresses whole and does not compile is this browser's lack.
    $('status').textContent = error instanceof WebAssembly.CompileError
      ? `This browser could not compile the program (${error.message}): it runs in Chrome and Edge 80, ` +
        'Firefox 113, Safari 16.4 or later.'
      : damagedPage('rtpentry-program.js', `could not be read (${error.message})`);
    document.body.dataset.state = 'failed';
    return;
  }
  keepForOffline();
  runProgram();
}

main();
