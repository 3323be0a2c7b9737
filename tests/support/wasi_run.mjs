// Runs a WASI program as a Linux program runs: in the working directory,
// which it gets as its one preopened directory, with the standard streams
// and an exit status of 8 bits.
//   node wasi_run.mjs PROGRAM.wasm [ARGUMENT...]
import { readFile } from 'node:fs/promises';
import process from 'node:process';
import { WASI } from 'node:wasi';

const [program, ...args] = process.argv.slice(2);
const directory = process.cwd();
const wasi = new WASI({
  version: 'preview1',
  args: [program, ...args],
  env: { PWD: directory },
  preopens: { [directory]: directory },
  returnOnExit: true,
});
const module = await WebAssembly.compile(await readFile(program));
// wasiImport rather than getImportObject(), which older Node releases lack.
const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
// The program's status is 32 bits; a Linux parent sees the low 8.
process.exitCode = (wasi.start(instance) >>> 0) & 0xff;
