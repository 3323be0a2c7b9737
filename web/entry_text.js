// The entry as text, LF line ends, never copied whole: up to 2,000 lines
// the pane's text; a longer entry is as tall as all its lines, and scrolling
// decodes the lines in sight from the program's bytes. Copy converts all
// of it when clicked; the download is the bytes, CR LF included.
'use strict';

const MOST_LINES_AS_TEXT = 2000;
// No browser lays out an element much over 17 million pixels tall (Firefox);
// past this a pixel of scrolling is more than a line.
const TALLEST_PANE_PX = 8e6;
const entryShown = { bytes: new Uint8Array(0), starts: new Uint32Array(1), lines: 0 };
const latin1 = (bytes) => new TextDecoder('latin1').decode(bytes);

// Where the lines of `bytes` start, of `most` lines at most: starts[lines]
// ends the last; whole: that is the end of the bytes.
function lineStarts(bytes, most = Infinity) {
  let starts = new Uint32Array(Math.min(most + 1, Math.max(1024, bytes.length >> 5)));
  let lines = 0;
  let at = -1;
  while (lines < most && at + 1 < bytes.length) {
    if (lines + 1 >= starts.length) {
      const grown = new Uint32Array(2 * starts.length);
      grown.set(starts);
      starts = grown;
    }
    starts[lines++] = at + 1;
    at = bytes.indexOf(0x0a, at + 1);
    if (at < 0) at = bytes.length - 1;
  }
  starts[lines] = at + 1;
  return { starts: starts.subarray(0, lines + 1), lines, whole: at + 1 >= bytes.length };
}

function linesAsText(from, to) {
  const { bytes, starts } = entryShown;
  return latin1(bytes.subarray(starts[from], starts[to])).replaceAll('\r\n', '\n');
}

function showEntryText(bytes) {
  const pane = $('entry-text');
  const head = lineStarts(bytes, MOST_LINES_AS_TEXT + 1);
  entryShown.bytes = bytes;
  pane.onscroll = null;
  pane.scrollTop = 0;
  delete pane.dataset.lines;
  $('entry-lines').hidden = true;
  if (head.whole && head.lines <= MOST_LINES_AS_TEXT) {
    pane.textContent = latin1(bytes).replaceAll('\r\n', '\n');
    return;
  }
  // The first screen from the first lines, the pane as tall as lines of
  // their mean length make it; every line's start once it is painted.
  const spacer = document.createElement('div');
  const inSight = document.createElement('div');
  inSight.className = 'in-sight';
  pane.replaceChildren(spacer, inSight);
  inSight.textContent = 'x';
  const lineHeight = inSight.getBoundingClientRect().height || 16;
  const padding = parseFloat(getComputedStyle(pane).paddingTop) || 0;
  let byPixel = true;
  const layOut = (lines) => {
    entryShown.lines = lines;
    byPixel = lines * lineHeight <= TALLEST_PANE_PX;
    spacer.style.height = `${byPixel ? lines * lineHeight : TALLEST_PANE_PX}px`;
  };
  const putInSight = () => {
    const { lines } = entryShown;
    const seen = Math.min(lines, Math.ceil(pane.clientHeight / lineHeight) + 1);
    // The first line in sight: by the pixel, or by the fraction scrolled.
    const spare = Math.max(1, spacer.offsetHeight + 2 * padding - pane.clientHeight);
    const first = byPixel ? Math.floor(pane.scrollTop / lineHeight)
                          : Math.round((Math.min(pane.scrollTop, spare) / spare) * (lines - seen));
    const from = Math.min(first, lines - seen, entryShown.starts.length - 1 - seen);
    const top = byPixel ? from * lineHeight : Math.min(pane.scrollTop, TALLEST_PANE_PX - seen * lineHeight);
    inSight.style.top = `${padding + top}px`;
    inSight.textContent = linesAsText(from, from + seen);
    pane.dataset.firstLine = String(from + 1);
    if (pane.dataset.lines) {
      const count = (n) => n.toLocaleString('en-US');
      $('entry-lines').textContent = `Lines ${count(from + 1)} to ${count(from + seen)} of ${count(lines)}.`;
    }
  };
  entryShown.starts = head.starts;
  layOut(Math.round((bytes.length * head.lines) / head.starts[head.lines]));
  putInSight();
  afterPaint(() => {
    if (entryShown.bytes !== bytes) return;  // another entry shown meanwhile
    const all = lineStarts(bytes);
    entryShown.starts = all.starts;
    layOut(all.lines);
    pane.dataset.lines = String(all.lines);
    $('entry-lines').hidden = false;
    pane.onscroll = putInSight;
    putInSight();
  });
}

// `then` in the task after the next frame is painted.
function afterPaint(then) {
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      then();
    };
    channel.port2.postMessage(null);
  });
}

// The start of an entry, its first record among it, as text.
function entryHead(bytes) {
  return latin1(bytes.subarray(0, 4096));
}

// The whole entry as the clipboard takes it.
function entryTextForCopy() {
  return latin1(entryShown.bytes).replaceAll('\r\n', '\n');
}
