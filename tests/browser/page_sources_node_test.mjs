// The page's sources under Node, without a browser: what they repeat of the
// program and of the guide, checked against those.
//
//   node page_sources_node_test.mjs
//
// - The lines on which the page looks for PRODRG's section titles
//   (PRODRG_TITLES of end_of_run.js) are the records the program steps over
//   (conversion/topology.cpp), and the example's and the real topologies'
//   titles stand there; a topology laid out one line lower is told apart.
// - web/user_guide_html.py writes the guide's Markdown as the page links to
//   it: a heading's id as the page's link names it, code and tables escaped,
//   every link inside the guide to a heading there; the page's guide names
//   its examples where the page has them.
// - web/stamp_page.py refuses a folder whose page links to a file it lacks,
//   which offline would lead nowhere.
//
// Ends with the line "page sources under Node: N passed, N failed".
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

import { expect, expectSame, summary } from './checks.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const sharedDirectory = process.env.RTPENTRY_SHARED_DIR || path.join(root, '..', 'shared');

// The page's classic scripts in one global scope, as the page loads them,
// without the page's document: their declarations, not their wiring.
function pageScripts(...names) {
  const context = vm.createContext({ TextDecoder, TextEncoder, rtpentryDrawing: {}, rtpentryDiagnostics: {} });
  for (const name of names) {
    vm.runInContext(fs.readFileSync(path.join(root, 'web', name), 'utf8'), context, { filename: name });
  }
  return context;
}

function checkTitleLines() {
  const source = fs.readFileSync(path.join(root, 'conversion', 'topology.cpp'), 'utf8');
  const constant = (name) => Number((new RegExp(`constexpr int ${name} = (\\d+);`).exec(source) || [])[1]);
  const header = constant('kHeaderRecords');
  const beforeAtoms = constant('kRecordsBeforeAtoms');
  expect('topology.cpp gives the records before the molecule name and before the atoms',
         header > 0 && beforeAtoms > 0, `kHeaderRecords ${header}, kRecordsBeforeAtoms ${beforeAtoms}`);
  // The header ends with "[ moleculetype ]" and its column comment; after
  // the molecule name come a blank line, "[ atoms ]" and its comment.
  const expected = [[header - 2, 'moleculetype'], [header + beforeAtoms - 1, 'atoms']];
  const page = pageScripts('names.js', 'end_of_run.js');
  const titles = vm.runInContext('PRODRG_TITLES', page);
  expectSame("the page's PRODRG_TITLES are the lines the program steps over", JSON.stringify(expected),
             JSON.stringify(titles));

  const topologies = [['examples/ethanol.itp', path.join(root, 'examples', 'ethanol.itp')]];
  const real = path.join(sharedDirectory, 'testdata', 'prodrg');
  if (fs.existsSync(real)) {
    for (const name of fs.readdirSync(real).sort()) {
      const file = path.join(real, name, 'DRGGMX.ITP');
      if (fs.existsSync(file)) topologies.push([`${name}/DRGGMX.ITP`, file]);
    }
  } else {
    console.log(`no real topologies in ${real}: those cases skipped`);
  }
  const whatItIs = (name, bytes) => vm.runInContext('whatTheFileIs', page)(name, new Uint8Array(bytes));
  for (const [name, file] of topologies) {
    const bytes = fs.readFileSync(file);
    expectSame(`${name} is a topology as PRODRG lays it out`, '', whatItIs('DRGGMX.ITP', bytes));
    const lower = Buffer.concat([Buffer.from('; one line more\n'), bytes]);
    expect(`${name} one line lower is said to be laid out otherwise`,
           /\[ moleculetype \] on line 18 and \[ atoms \] on line 22/.test(whatItIs('DRGGMX.ITP', lower)),
           whatItIs('DRGGMX.ITP', lower));
  }
}

// The guide's HTML; `examples`: the path the page's guide names, with the
// examples beside it.
function guideHtml(markdown, examples = null) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-guide-'));
  const source = path.join(directory, 'guide.md');
  const output = path.join(directory, 'guide.html');
  fs.writeFileSync(source, markdown);
  if (examples) fs.cpSync(path.join(root, 'examples'), path.join(directory, 'examples'), { recursive: true });
  const done = spawnSync('python3', [path.join(root, 'web', 'user_guide_html.py'), source, output,
                                     ...(examples ? ['--examples', examples] : [])], { encoding: 'utf8' });
  const html = fs.existsSync(output) ? fs.readFileSync(output, 'utf8') : null;
  fs.rmSync(directory, { recursive: true });
  return { status: done.status, error: done.stderr, html };
}

function checkGuide() {
  // The Markdown the guide is written in, each construct once.
  const made = guideHtml([
    '# The `rtpentry` guide', '', '## Using result.rtp with GROMACS', '',
    'A *word*, a **strong** one, `a < b && c`, [a link](#using-resultrtp-with-gromacs), <https://example.org/x>.',
    '', '```', 'cat a.rtp >> "b & <c>.rtp"', '```', '', '- one', '- two', '  continued', '', '1. first', '',
    '| name | charge |', '|------|--------|', '| `OM` | -0.5 < 0 |', ''].join('\n'));
  expectSame('user_guide_html.py converts a guide', 0, made.status);
  const html = made.html || '';
  for (const [what, fragment] of [
    ['the title, without code marks', "<title>The rtpentry guide: the users' guide</title>"],
    ['a heading with the id the page links to', '<h2 id="using-resultrtp-with-gromacs">Using result.rtp with GROMACS</h2>'],
    ['emphasis and strong', '<em>word</em>, a <strong>strong</strong>'],
    ['a code span escaped', '<code>a &lt; b &amp;&amp; c</code>'],
    ['a link inside the guide', '<a href="#using-resultrtp-with-gromacs">a link</a>'],
    ['an address', '<a href="https://example.org/x">https://example.org/x</a>'],
    ['fenced code escaped', '<pre><code>cat a.rtp &gt;&gt; "b &amp; &lt;c&gt;.rtp"</code></pre>'],
    ['a list with a continued item', '<ul><li>one</li><li>two continued</li></ul>\n<ol><li>first</li></ol>'],
    ['a table', '<tr><td><code>OM</code></td><td>-0.5 &lt; 0</td></tr>'],
    ['the way back to the page', '<a href="index.html">Back to the page</a>'],
  ]) {
    expect(`user_guide_html.py: ${what}`, html.includes(fragment), `not found: ${fragment}`);
  }
  const none = guideHtml('# Only a title\n\nand a paragraph\n');
  expect('user_guide_html.py refuses a guide without a section, which the page would link to in vain',
         none.status !== 0 && none.html === null && /no section/.test(none.error), none.error);

  // The guide itself: the heading the page links to, and every link inside
  // it to a heading of its own.
  const guide = guideHtml(fs.readFileSync(path.join(root, 'doc', 'user-guide.md'), 'utf8')).html || '';
  const ids = new Set([...guide.matchAll(/ id="([^"]*)"/g)].map((match) => match[1]));
  const index = fs.readFileSync(path.join(root, 'web', 'index.html'), 'utf8');
  const linked = [...index.matchAll(/href="user-guide\.html#([^"]*)"/g), ...guide.matchAll(/href="#([^"]*)"/g)]
    .map((match) => match[1]);
  expect("the page links to the users' guide", linked.length > 0);
  for (const id of linked) expect(`the users' guide has the heading #${id} that is linked to`, ids.has(id));

  // The page's guide: its examples where the page has them, each linked.
  const folder = '$HOME/Downloads/rtpentry-9.9-web/examples';
  const pages = guideHtml(fs.readFileSync(path.join(root, 'doc', 'user-guide.md'), 'utf8'), folder).html || '';
  expect("the page's guide names no install's folder", pages !== '' && !pages.includes('/usr/share/doc/rtpentry'));
  expect("the page's guide copies the examples from the page's folder", pages.includes(`cp "${folder}/"* .`));
  expect("the page's guide runs gromos_charges.py from the .zip's top folder, beside the table it reads",
         pages.includes('python3 "$HOME/Downloads/rtpentry-9.9-web/gromos_charges.py" --force-field') &&
         !pages.includes(`${folder}/gromos_charges.py`));
  for (const name of fs.readdirSync(path.join(root, 'examples'))) {
    expect(`the page's guide links ${name} beside it`, pages.includes(`<a href="examples/${name}">${name}</a>`));
  }
  const unknown = guideHtml('# Guide\n\n## Section\n\nNo examples here.\n', folder);
  expect("user_guide_html.py stops where the guide no longer names its examples' folder as it expects",
         unknown.status !== 0 && /examples' folder/.test(unknown.error), unknown.error);
}

function checkStampOfLinks() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'rtpentry-stamp-'));
  fs.copyFileSync(path.join(root, 'web', 'service_worker.js'), path.join(folder, 'service_worker.js'));
  const stamp = (links) => {
    fs.writeFileSync(path.join(folder, 'index.html'), `<!DOCTYPE html><script src="a.js"></script>${links}`);
    fs.writeFileSync(path.join(folder, 'a.js'), "'use strict';\n");
    return spawnSync('python3', [path.join(root, 'web', 'stamp_page.py'), folder], { encoding: 'utf8' });
  };
  fs.writeFileSync(path.join(folder, 'guide.html'), '<a href="index.html#top">back</a>');
  const whole = stamp('<a href="guide.html#x">guide</a><a href="https://example.org/">away</a>');
  expectSame('stamp_page.py stamps a folder that holds every file its pages link to', 0, whole.status);
  const worker = fs.readFileSync(path.join(folder, 'service_worker.js'), 'utf8');
  expect('stamp_page.py keeps the linked page for use offline', worker.includes('["guide.html", "'), worker.slice(0, 300));
  const lacking = stamp('<a href="guide.html">guide</a><a href="examples/em.mdp">settings</a>');
  expect('stamp_page.py refuses a link to a file the folder lacks',
         lacking.status !== 0 && /index\.html links to examples\/em\.mdp/.test(lacking.stderr), lacking.stderr);
  fs.rmSync(folder, { recursive: true });
}

checkTitleLines();
checkGuide();
checkStampOfLinks();
summary('page sources under Node');
