// rtpentry in the page: the files the user chooses, the page's controls,
// and the program loaded. The console and runs are console.js's; the
// names the dialogue reads, names.js's; the end of a run in words,
// end_of_run.js's; what comes next, next_steps.js's; the batch, batch.js's.
'use strict';

// (Without chosen_files.js the page says it is damaged, and runs nothing.)
const { moleculeOf, placeOf } = globalThis.rtpentryChosen || {};
const $ = (id) => document.getElementById(id);
const chosenFiles = new Map();  // name -> bytes, as the user chose them
// A second file of a chosen name, kept under a name of its own: that name ->
// the name it was chosen under.
const keptFor = new Map();

// --- Choosing files ---------------------------------------------------------

function showChosenFiles() {
  const list = $('chosen');
  list.textContent = '';
  for (const [name, bytes] of chosenFiles) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = name;
    // What tells two topologies apart, beside the name.
    const molecule = /\.itp$/i.test(name) ? moleculeOf(bytes) : null;
    const about = molecule ? ` (${described(molecule)})` : '';
    button.setAttribute('aria-label', `type the name ${name}${about}`);
    button.addEventListener('click', () => {
      // The name as the program reads it, or why it cannot be typed.
      const typed = lineForName(name);
      $('chosen-note').textContent = typed.refused || '';
      $('chosen-note').hidden = !typed.refused;
      if (typed.refused) return;
      $('line').value = typed.line;
      $('line').focus();
    });
    const chip = document.createElement('span');
    chip.className = 'chip';
    chip.append(button);
    if (molecule) {
      const small = document.createElement('small');
      small.textContent = described(molecule);
      chip.append(small);
    }
    list.append(chip);
  }
  const topologies = [...chosenFiles.keys()].filter((name) => /\.itp$/i.test(name)).length;
  $('convert-each').hidden = topologies < 2;
  $('convert-each').textContent = `Convert each of the ${topologies} topologies`;
}

function described({ atoms, formula }) {
  return `${atoms} atom${atoms === 1 ? '' : 's'}, ${formula}`;
}

// The files chosen, each under its name; a second file of a chosen name
// with other bytes under a name of its own beside the first, and one of
// the same bytes once; what became of each such file is said.
async function addFiles(files) {
  const said = [];
  for (const file of files) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const place = placeOf(chosenFiles, keptFor, file.name, bytes);
    const about = (name) => {
      const molecule = /\.itp$/i.test(name) ? moleculeOf(chosenFiles.get(name)) : null;
      return molecule ? ` (${described(molecule)})` : '';
    };
    if (place.same) {
      said.push(`${file.name} again: the same bytes as ${place.name}${about(place.name)}, the same molecule, ` +
                'kept once.');
      continue;
    }
    chosenFiles.set(place.name, bytes);
    if (place.beside) {
      keptFor.set(place.name, file.name);
      said.push(`A second ${file.name}, with other bytes than the first${about(place.beside)}: kept beside it as ` +
                `${place.name}${about(place.name)}.`);
    }
    // A file chosen while the program runs is there for its next open, but
    // never in place of a file the program writes (its result.rtp).
    if (run && !run.written.has(place.name)) run.directory.set(place.name, makeFile(bytes.slice()));
  }
  $('chosen-kept').textContent = said.join(' ');
  $('chosen-kept').hidden = said.length === 0;
  showChosenFiles();
  document.body.dataset.filesRead = String(Number(document.body.dataset.filesRead || 0) + files.length);
}

// `text` on the clipboard; `button` is the control that copied it.
async function copyText(text, button) {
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
    button.focus();
  }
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
    await copyText(entryText, $('copy'));
    $('copied').textContent = 'Copied.';
  });
  wireNextSteps();
}

// --- Loading ----------------------------------------------------------------

// Over http(s) a service worker keeps the page's files, so that a reload
// works offline; a page opened from its folder has them on the disk anyway.
// A worker that the browser fetched and could not run (missing, cut short)
// is the page's damage, and said so; a browser that refuses workers here
// (a SecurityError) only keeps nothing.
function keepForOffline() {
  if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
  navigator.serviceWorker.register('service_worker.js').then(() => navigator.serviceWorker.ready)
    .then(() => { document.body.dataset.offline = 'ready'; })
    .catch((error) => {
      document.body.dataset.offline = 'no';
      if (error.name === 'SecurityError') return;
      $('page-note').textContent = damagedPage('service_worker.js', `did not load whole (${error.message})`) +
        ' Until then the program runs, but the page is not kept for use offline.';
      $('page-note').hidden = false;
    });
}

// What keeps the program from loading in a page whose files are whole: a
// browser without a feature it needs.
function whyNotLoaded() {
  const lacking = ['WebAssembly', 'DecompressionStream'].filter((name) => typeof globalThis[name] === 'undefined');
  if (lacking.length === 0) return '';
  return `This browser lacks ${lacking.join(' and ')}, which the program needs: it runs in Chrome and Edge 80, ` +
         'Firefox 113, Safari 16.4 or later.';
}

async function main() {
  // index.html has said which of the page's files did not load whole.
  const damaged = document.body.dataset.state === 'failed';
  wirePage();
  setState(damaged ? 'failed' : 'loading');
  if (damaged) return;
  const why = whyNotLoaded();
  if (why) {
    $('status').textContent = why;
    setState('failed');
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
    setState('failed');
    return;
  }
  keepForOffline();
  runProgram();
}

// Once every script has run, and index.html has checked that each did whole.
addEventListener('DOMContentLoaded', main);
