// Runs the program as the page ships it, through the page's own WASI host,
// as a Linux program runs: in the working directory, with standard input
// and output, and an exit status of 8 bits.
//   node host_run.mjs WEB_FOLDER/rtpentry-program.js
// The host (wasi_host.js) is the one beside the program. The working
// directory's files (and its directories, empty) are the host's directory
// in memory; what the run leaves in it is written back: result.rtp.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import process from 'node:process';
import vm from 'node:vm';

const programScript = path.resolve(process.argv[2]);
const host = createRequire(import.meta.url)(path.join(path.dirname(programScript), 'wasi_host.js'));
const carried = {};
vm.runInNewContext(fs.readFileSync(programScript, 'utf8'), carried);

const working = process.cwd();
const directory = new Map();
const before = new Map();
for (const entry of fs.readdirSync(working, { withFileTypes: true })) {
  if (entry.isDirectory()) {
    directory.set(entry.name, host.makeDirectory());
  } else if (entry.isFile()) {
    const file = host.makeFile(new Uint8Array(fs.readFileSync(path.join(working, entry.name))));
    directory.set(entry.name, file);
    before.set(entry.name, file);
  }
}

const console = {
  write: (fd, bytes) => fs.writeSync(fd, bytes),
  echo: () => {},
  waiting: () => {},
};
const run = new host.Run(directory, console, {
  input: new Uint8Array(fs.readFileSync(0)),
  directoryName: working,
  environment: [`PWD=${working}`],
});
const status = await run.start(await host.compileEmbedded(carried.rtpentryProgram));

for (const [name, file] of directory) {
  if (file.directory) continue;
  const bytes = file.bytes.subarray(0, file.size);
  if (before.get(name) !== file || !Buffer.from(bytes).equals(fs.readFileSync(path.join(working, name)))) {
    fs.writeFileSync(path.join(working, name), bytes);
  }
}
// The program's status is 32 bits; a Linux parent sees the low 8.
process.exitCode = status & 0xff;
