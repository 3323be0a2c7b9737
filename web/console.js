// The program's console on the page, and its runs: what the program writes
// and reads shown as in a terminal, one run at a time through the WASI host
// (wasi_host.js), each in a fresh directory of the chosen files.
'use strict';

// `|| {}`: without the host the page says it is damaged (index.html), not
// this script.
const { Run, makeFile, compileEmbedded } = globalThis.rtpentryHost || {};
let program = null;  // the compiled module
let run = null;  // the run under way, if any
let runStarted = 0;
let batchRunning = false;  // the runs of several topologies under way
let runEnded = Promise.resolve();  // settles when the run under way ends

function setState(state) {
  document.body.dataset.state = state;
  $('stop').disabled = state !== 'running';
  $('again').hidden = state !== 'ended';
  $('line').disabled = state !== 'running';
  $('enter').disabled = state !== 'running';
  $('convert-each').disabled = state === 'loading' || state === 'failed' || batchRunning;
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
  for (const id of ['download', 'download-note', 'details', 'advice', 'partial']) $(id).hidden = true;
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
