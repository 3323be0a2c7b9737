// The batch: several topologies converted one run each, the dialogue typed
// for the user; a table of each one's end and its entry.
'use strict';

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
    const offer = resultOffer(ended.result, ended.status, ended.errorText);
    if (offer) {
      const link = document.createElement('a');
      link.className = 'download';
      const rtpName = downloadName(name);
      offerDownload(link, ended.result, rtpName);
      link.textContent = `${rtpName} (${offer.label})`;
      const view = document.createElement('button');
      view.type = 'button';
      view.textContent = 'Show';
      view.setAttribute('aria-label', `show the entry of ${name}`);
      view.addEventListener('click', () => {
        showEntry(ended.result, name, complete);
        nextStepsFor(rtpName);
      });
      cells[2].append(link, ' ', view);
      finished += complete ? 1 : 0;
      if (complete && !ending.advice) {
        // The entry's text for the system's folder, decoded when it asks.
        done.push({ file: rtpName, entry: entryName(entryHead(ended.result)), topology: name,
                    get text() { return latin1(ended.result); } });
      }
    } else {
      cells[2].textContent = 'none';
    }
    rows.append(row);
  }
  batchRunning = false;
  // The end of the batch, not of its last run.
  $('status').textContent = `Converted each of the ${topologies.length} topologies: ${finished} finished, ` +
    `${topologies.length - finished} did not. The table below gives each one's end and its entry.`;
  for (const id of ['details', 'advice', 'partial', 'download', 'download-note', 'entry']) $(id).hidden = true;
  showNextSteps(done);
  showSystemFolder(done);
  setState(document.body.dataset.state);
  document.body.dataset.batch = 'done';
  bringIntoView($('batch'));
}
