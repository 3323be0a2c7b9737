// Names as the program's dialogue reads them: the line the page types for a
// chosen file's name, and the name the program reads from a typed line.
'use strict';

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

// The topology that a run opened: the last name it read that is a chosen file.
function topologyOfRun(echoed) {
  return echoed.map(nameReadFrom).filter((name) => name !== null && chosenFiles.has(name)).pop() || '';
}
