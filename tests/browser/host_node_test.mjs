// The page's WASI host under Node, beside the Linux program: the program
// made suspendable for its reads alone (asyncify's only-list) suspended at
// every read it makes, each console line given only once it waits and a
// pause at every file read; Stop met at the prompt and amid the file reads;
// and a conversion whose memory grows, which the host's kept views of that
// memory must follow.
//
//   node host_node_test.mjs WEB_FOLDER LINUX_PROGRAM
//
// Ends with the line "host: N passed, N failed".
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

import { enlarged, expect, expectSame, linuxRunner, summary } from './checks.mjs';

const [webFolder, linuxProgramName] = process.argv.slice(2);
const runLinux = linuxRunner(linuxProgramName);
const host = createRequire(import.meta.url)(path.resolve(webFolder, 'wasi_host.js'));
const carried = {};
vm.runInNewContext(fs.readFileSync(path.resolve(webFolder, 'rtpentry-program.js'), 'utf8'), carried);
const program = await host.compileEmbedded(carried.rtpentryProgram);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const ethanol = fs.readFileSync(path.join(root, 'examples', 'ethanol.itp'));
const realTopologies = path.join(process.env.RTPENTRY_SHARED_DIR || path.join(root, '..', 'shared'), 'testdata', 'prodrg');
const interruptLine = 'rtpentry: error (200): program aborting due to control-C event\r\r\n';

// One run of the program on `files` through the host. Each line of
// `dialogue` is sent only once the program waits for a line; with
// `everyRead`, each file read first pauses. stopAt: the pause (counted from
// 1) at which the test presses Stop.
async function runHost(files, dialogue, { everyRead = true, stopAt = 0 } = {}) {
  const directory = new Map(Object.entries(files).map(([name, bytes]) => [name, host.makeFile(new Uint8Array(bytes))]));
  const out = { 1: [], 2: [] };
  const lines = [...dialogue];
  let run = null;
  let waits = 0;
  let pauses = 0;
  let firstMemory = 0;
  const terminal = {
    write: (fd, bytes) => {
      if (!firstMemory) firstMemory = run.memory.buffer.byteLength;
      out[fd].push(Buffer.from(bytes));
    },
    echo: () => {},
    waiting: (waiting) => {
      if (!waiting) return;
      waits += 1;
      // The line comes once the read is set up, as a user's does.
      queueMicrotask(() => (lines.length > 0 ? run.send(lines.shift()) : run.stop()));
    },
  };
  const pause = () => {
    pauses += 1;
    if (pauses === stopAt) run.stop();
    return new Promise((resolve) => setImmediate(resolve));
  };
  run = new host.Run(directory, terminal, { pause, workSliceMs: everyRead ? 0 : undefined });
  let status;
  try {
    status = await run.start(program);
  } catch (error) {
    // A run that its host could not resume: its own failure, not the test's.
    status = `thrown: ${error}`;
  }
  const result = run.written.get('result.rtp');
  return {
    status: typeof status === 'number' ? status & 0xff : status,
    output: Buffer.concat(out[1]).toString('latin1'),
    error: Buffer.concat(out[2]).toString('latin1'),
    result: result ? Buffer.from(result.bytes.subarray(0, result.size)) : null,
    waits, pauses, firstMemory, lastMemory: run.memory.buffer.byteLength,
  };
}

function sameAsLinux(name, files, dialogue, shown) {
  const linux = runLinux(files, dialogue.join('\n') + '\n');
  expectSame(`${name}: standard output`, linux.output, shown.output);
  expectSame(`${name}: standard error`, linux.error, shown.error);
  expectSame(`${name}: exit status`, linux.status, shown.status);
  expectSame(`${name}: result.rtp`, linux.result, shown.result);
  return linux;
}

// Every read suspended: the dialogue (a wrong name first), each file read,
// the final question; on the example, the real topologies and a long one.
{
  const cases = [['ethanol', ethanol], ['ethanol, 2000 times its records', enlarged(ethanol, 2000)]];
  for (const name of fs.existsSync(realTopologies) ? fs.readdirSync(realTopologies).sort() : []) {
    const file = path.join(realTopologies, name, 'DRGGMX.ITP');
    if (fs.existsSync(file)) cases.push([name, fs.readFileSync(file)]);
  }
  for (const [name, bytes] of cases) {
    const files = { 'in.itp': bytes };
    const dialogue = ['missing.itp', 'in.itp', ''];
    const shown = await runHost(files, dialogue);
    sameAsLinux(`every read suspended, ${name}`, files, dialogue, shown);
    expect(`every read suspended, ${name}: three prompts waited for, each file read paused`,
           shown.waits === 3 && shown.pauses > bytes.length / 8192, `${shown.waits} waits, ${shown.pauses} pauses`);
  }
}

// Stop: at the final question, and amid the file reads of a long conversion.
{
  const files = { 'in.itp': ethanol };
  const atPrompt = await runHost(files, ['in.itp']);
  expectSame('Stop at the final question: diagnostic 200', interruptLine, atPrompt.error);
  expectSame('Stop at the final question: result.rtp as Linux leaves it', runLinux(files, 'in.itp\n\n').result,
             atPrompt.result);

  const big = { 'big.itp': enlarged(ethanol, 20000) };
  const complete = runLinux(big, 'big.itp\n\n').result;
  const amid = await runHost(big, ['big.itp', ''], { stopAt: 50 });
  expectSame('Stop amid the file reads: diagnostic 200 alone', interruptLine, amid.error);
  const written = amid.result || Buffer.alloc(0);
  expect('Stop amid the file reads: at the read after that pause, whole records of the full result',
         amid.pauses === 50 && written.length > 0 && written.length < complete.length &&
         complete.subarray(0, written.length).equals(written) && written.toString('latin1').endsWith('\r\n'),
         `${amid.pauses} pauses, ${written.length} of ${complete.length} bytes`);
}

// Memory that grows during the conversion: a header comment of 3 MB makes
// the program's record area grow while it reads, and every read and write
// after that goes through the host's views made anew.
{
  const text = ethanol.toString('latin1').split('\n');
  text[0] += ` ${'x'.repeat(3000000)}`;
  const files = { 'long.itp': Buffer.from(text.join('\n'), 'latin1') };
  const dialogue = ['long.itp', ''];
  const shown = await runHost(files, dialogue, { everyRead: false });
  expect('a conversion that grows memory: it grew', shown.lastMemory > shown.firstMemory + 3000000,
         `${shown.firstMemory} -> ${shown.lastMemory} bytes`);
  sameAsLinux('a conversion that grows memory', files, dialogue, shown);
}

summary('host');
