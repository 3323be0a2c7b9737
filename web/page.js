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

// What the run ended with, as a user reads it. The exit status is the Linux
// program's: the low eight bits of the 32-bit status word.
function endInWords(status, errorText) {
  const exit = status & 0xff;
  const diagnostic = lastDiagnostic(errorText);
  if (!diagnostic) {
    return { words: status === 0 ? 'Finished: exit status 0.' : `Ended with exit status ${exit}.`, advice: '' };
  }
  const where = diagnostic.unit !== undefined
    ? ` (unit ${diagnostic.unit}, ${UNITS[diagnostic.unit] || 'a file'}${diagnostic.file ? ': ' + diagnostic.file : ''})`
    : '';
  const entry = globalThis.rtpentryDiagnostics[String(diagnostic.number)];
  const advice = entry ? adviceForUnit(entry.text, diagnostic.unit)
                       : 'The manual page lists no advice for this number.';
  if (diagnostic.number === 200) {
    return { words: `Stopped: diagnostic 200, ${diagnostic.words}. Exit status ${exit}, as the ` +
                    'Linux program\'s after Ctrl+C.', advice: '' };
  }
  return { words: `Ended by diagnostic ${diagnostic.number}: ${diagnostic.words}${where}. ` +
                  `Exit status ${exit}, as the Linux program's.`, advice };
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

// A fresh directory for each run, with the chosen files in it.
function directoryOfChosenFiles() {
  return new Map([...chosenFiles].map(([name, bytes]) => [name, makeFile(bytes.slice())]));
}

// The result.rtp that the run itself opened and wrote, or null: not a file
// of that name that the user chose.
function resultOf(thisRun) {
  const file = thisRun.written.get('result.rtp');
  return file ? file.bytes.slice(0, file.size) : null;
}

// The topology that a run opened: the last name it read that is a chosen file.
function topologyOfRun(echoed) {
  return echoed.filter((name) => chosenFiles.has(name)).pop() || '';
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
  const { words, advice } = endInWords(status, errorText);
  $('status').textContent = words;
  $('status').dataset.status = String(status);
  $('status').dataset.millis = millis.toFixed(1);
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
  run = null;
  setState('ended');
  document.body.dataset.shownAt = performance.now().toFixed(0);
}

// One run of the program. lines: the dialogue typed for the user (several
// topologies), or none: the user types it.
function runProgram(lines = []) {
  runEnded = runOnce(lines);
  return runEnded;
}

async function runOnce(lines) {
  $('console').textContent = '';
  $('status').textContent = '';
  for (const id of ['download', 'advice', 'partial']) $(id).hidden = true;
  const directory = directoryOfChosenFiles();
  const terminal = pageConsole();
  let errorText = '';
  const echoed = [];
  const write = terminal.write;
  terminal.write = (fd, bytes) => {
    if (fd === 2) errorText += new TextDecoder('latin1').decode(bytes);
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

// Several topologies: one run each, the name and the final Enter typed for
// the user, as a script at a shell does; each result under its own name.
async function convertEach() {
  const topologies = [...chosenFiles.keys()].filter((name) => /\.itp$/i.test(name));
  const rows = $('batch-rows');
  rows.textContent = '';
  batchRunning = true;
  document.body.dataset.batch = 'running';
  $('batch').hidden = false;
  for (const name of topologies) {
    const ended = await runProgram([name, '']);
    const row = document.createElement('tr');
    const cells = [document.createElement('th'), document.createElement('td'), document.createElement('td')];
    cells[0].scope = 'row';
    cells[0].textContent = name;
    cells[1].textContent = endInWords(ended.status, ended.errorText).words;
    const complete = ended.status === 0 && lastDiagnostic(ended.errorText) === null;
    if (ended.result && (complete || ended.result.includes(0x0a))) {
      const link = document.createElement('a');
      link.className = 'download';
      const rtpName = name.replace(/\.itp$/i, '') + '.rtp';
      offerDownload(link, ended.result, rtpName);
      link.textContent = `${rtpName} (${ended.result.length} bytes${complete ? '' : ', partial'})`;
      const view = document.createElement('button');
      view.type = 'button';
      view.textContent = 'Show';
      view.setAttribute('aria-label', `show the entry of ${name}`);
      const text = new TextDecoder('latin1').decode(ended.result);
      view.addEventListener('click', () => showEntry(text, name, complete));
      cells[2].append(link, ' ', view);
    } else {
      cells[2].textContent = 'none';
    }
    row.append(...cells);
    rows.append(row);
  }
  batchRunning = false;
  setState(document.body.dataset.state);
  document.body.dataset.batch = 'done';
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
      $('line').value = name;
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
    if (run && !run.written.has(file.name)) run.directory.set(file.name, makeFile(bytes.slice()));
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

async function main() {
  wirePage();
  setState('loading');
  try {
    program = await compileEmbedded(globalThis.rtpentryProgram);
  } catch (error) {
    $('status').textContent = `This browser could not load the program (${error.message}): it needs ` +
      'WebAssembly and DecompressionStream (Chrome 80, Firefox 113, Safari 16.4 or later).';
    return;
  }
  keepForOffline();
  runProgram();
}

main();
