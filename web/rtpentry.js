// rtpentry in the page: a WASI host of our own for rtpentry.wasm, and the
// page's console around it.
//
// The host gives the program what it imports from WASI preview 1 and no
// more: one preopened directory "/" in memory, holding the files the user
// chose; standard input, output and error as the console; and the exit
// status. Where the browser has JavaScript Promise Integration, a console
// read that finds no line suspends the program until the user sends one;
// elsewhere the whole dialogue is given as standard input before the run.
'use strict';

// --- The WASI host ----------------------------------------------------------

// WASI preview 1 error numbers and file types.
const E = { SUCCESS: 0, BADF: 8, EXIST: 20, INTR: 27, INVAL: 28, ISDIR: 31, NOENT: 44, NOSYS: 52,
            NOTDIR: 54, SPIPE: 70 };
const FILETYPE = { CHARACTER_DEVICE: 2, DIRECTORY: 3, REGULAR_FILE: 4 };
const OFLAGS = { CREAT: 1, DIRECTORY: 2, EXCL: 4, TRUNC: 8 };
const ALL_RIGHTS = 0xffffffffffffffffn;
const ROOT_FD = 3;

class ProgramExit extends Error {
  constructor(status) {
    super(`exit ${status}`);
    this.status = status;
  }
}

// A file of the directory: its bytes (capacity may exceed the size) and an
// inode number, by which the program tells files apart.
let nextInode = 1;
function makeFile(bytes) {
  return { bytes, size: bytes.length, inode: nextInode++ };
}

// One run of the program over `directory` (a Map from name to file).
// console: { write(stream, text), echo(line), waiting(bool) }; input: the
// lines of a non-interactive run, or null to wait for send().
class Run {
  constructor(directory, console, input) {
    this.directory = directory;
    this.console = console;
    this.interactive = input === null;
    this.lines = input === null ? [] : input.map((line) => line + '\n');
    this.pendingRead = null;
    this.stopped = false;
    this.decoders = [null, new TextDecoder(), new TextDecoder()];
    this.fds = new Map([
      [0, { kind: 'console' }], [1, { kind: 'console' }], [2, { kind: 'console' }],
      [ROOT_FD, { kind: 'directory' }],
    ]);
    this.nextFd = ROOT_FD + 1;
    this.memory = null;
  }

  // A line the user typed, for the program's next console read.
  send(line) {
    this.lines.push(line + '\n');
    if (this.pendingRead) this.pendingRead();
  }

  // The Stop control: the console read that waits, or the next one, fails
  // with EINTR, which the program takes as control-C.
  stop() {
    this.stopped = true;
    if (this.pendingRead) this.pendingRead();
  }

  view() {
    return new DataView(this.memory.buffer);
  }
  bytes(pointer, length) {
    return new Uint8Array(this.memory.buffer, pointer, length);
  }
  text(pointer, length) {
    return new TextDecoder().decode(this.bytes(pointer, length));
  }

  // The file a path names in the root directory; only plain names exist.
  lookUp(dirFd, path) {
    if (!this.fds.has(dirFd) || this.fds.get(dirFd).kind !== 'directory') return { error: E.NOTDIR };
    const name = path.replace(/^(\.\/)+/, '');
    if (name === '' || name === '.') return { directory: true };
    if (name.includes('/')) return { error: E.NOENT };
    return { name, file: this.directory.get(name) };
  }

  writeFilestat(pointer, type, file) {
    const view = this.view();
    this.bytes(pointer, 64).fill(0);
    view.setBigUint64(pointer, 1n, true);  // device
    view.setBigUint64(pointer + 8, BigInt(file ? file.inode : 0), true);
    view.setUint8(pointer + 16, type);
    view.setBigUint64(pointer + 24, 1n, true);  // links
    view.setBigUint64(pointer + 32, BigInt(file ? file.size : 0), true);
  }

  typeOf(entry) {
    return entry.kind === 'file' ? FILETYPE.REGULAR_FILE
         : entry.kind === 'directory' ? FILETYPE.DIRECTORY : FILETYPE.CHARACTER_DEVICE;
  }

  // Copies `source` into the iovecs at `iovs`; returns the bytes copied.
  scatter(iovs, count, source) {
    const view = this.view();
    let done = 0;
    for (let i = 0; i < count && done < source.length; ++i) {
      const buffer = view.getUint32(iovs + 8 * i, true);
      const length = view.getUint32(iovs + 8 * i + 4, true);
      const piece = source.subarray(done, done + length);
      this.bytes(buffer, piece.length).set(piece);
      done += piece.length;
    }
    return done;
  }

  gather(iovs, count) {
    const view = this.view();
    const pieces = [];
    for (let i = 0; i < count; ++i) {
      pieces.push(this.bytes(view.getUint32(iovs + 8 * i, true),
                             view.getUint32(iovs + 8 * i + 4, true)).slice());
    }
    const all = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
    pieces.reduce((at, piece) => (all.set(piece, at), at + piece.length), 0);
    return all;
  }

  // A console read: at most one line, as a terminal gives it. Without a line
  // it waits (interactive) or meets the end of the input.
  readConsole(iovs, count, readPointer) {
    if (this.stopped) return E.INTR;
    if (this.lines.length === 0) {
      if (!this.interactive) {
        this.view().setUint32(readPointer, 0, true);
        return E.SUCCESS;
      }
      this.console.waiting(true);
      return new Promise((resolve) => {
        this.pendingRead = () => {
          this.pendingRead = null;
          this.console.waiting(false);
          resolve(this.readConsole(iovs, count, readPointer));
        };
      });
    }
    const line = this.lines[0];
    const encoded = new TextEncoder().encode(line);
    const done = this.scatter(iovs, count, encoded);
    // A line longer than the request is handed over in pieces.
    if (done < encoded.length) {
      this.lines[0] = new TextDecoder().decode(encoded.subarray(done));
    } else {
      this.lines.shift();
    }
    this.console.echo(new TextDecoder().decode(encoded.subarray(0, done)));
    this.view().setUint32(readPointer, done, true);
    return E.SUCCESS;
  }

  // The WASI functions the program imports. fd_read may return a promise:
  // the caller wraps it for Promise Integration.
  functions() {
    return {
      environ_sizes_get: (countPointer, sizePointer) => {
        this.view().setUint32(countPointer, 0, true);
        this.view().setUint32(sizePointer, 0, true);
        return E.SUCCESS;
      },
      environ_get: () => E.SUCCESS,
      fd_prestat_get: (fd, pointer) => {
        if (fd !== ROOT_FD) return E.BADF;
        this.view().setUint32(pointer, 0, true);  // a directory
        this.view().setUint32(pointer + 4, 1, true);  // "/"
        return E.SUCCESS;
      },
      fd_prestat_dir_name: (fd, pointer, length) => {
        if (fd !== ROOT_FD || length < 1) return E.BADF;
        this.bytes(pointer, 1)[0] = 0x2f;
        return E.SUCCESS;
      },
      fd_fdstat_get: (fd, pointer) => {
        const entry = this.fds.get(fd);
        if (!entry) return E.BADF;
        const view = this.view();
        this.bytes(pointer, 24).fill(0);
        view.setUint8(pointer, this.typeOf(entry));
        view.setBigUint64(pointer + 8, ALL_RIGHTS, true);
        view.setBigUint64(pointer + 16, ALL_RIGHTS, true);
        return E.SUCCESS;
      },
      fd_filestat_get: (fd, pointer) => {
        const entry = this.fds.get(fd);
        if (!entry) return E.BADF;
        this.writeFilestat(pointer, this.typeOf(entry), entry.file);
        return E.SUCCESS;
      },
      path_filestat_get: (dirFd, flags, pathPointer, pathLength, pointer) => {
        const found = this.lookUp(dirFd, this.text(pathPointer, pathLength));
        if (found.error) return found.error;
        if (found.directory) {
          this.writeFilestat(pointer, FILETYPE.DIRECTORY, null);
        } else if (!found.file) {
          return E.NOENT;
        } else {
          this.writeFilestat(pointer, FILETYPE.REGULAR_FILE, found.file);
        }
        return E.SUCCESS;
      },
      path_open: (dirFd, dirFlags, pathPointer, pathLength, oflags, base, inheriting, fdFlags,
                  fdPointer) => {
        const found = this.lookUp(dirFd, this.text(pathPointer, pathLength));
        if (found.error) return found.error;
        let entry;
        if (found.directory) {
          if (oflags & (OFLAGS.CREAT | OFLAGS.TRUNC)) return E.ISDIR;
          entry = { kind: 'directory' };
        } else {
          let file = found.file;
          if (file && (oflags & OFLAGS.EXCL)) return E.EXIST;
          if (file && (oflags & OFLAGS.DIRECTORY)) return E.NOTDIR;
          if (!file) {
            if (!(oflags & OFLAGS.CREAT)) return E.NOENT;
            file = makeFile(new Uint8Array(0));
            this.directory.set(found.name, file);
          }
          if (oflags & OFLAGS.TRUNC) file.size = 0;
          entry = { kind: 'file', file, position: 0, append: (fdFlags & 1) !== 0 };
        }
        const fd = this.nextFd++;
        this.fds.set(fd, entry);
        this.view().setUint32(fdPointer, fd, true);
        return E.SUCCESS;
      },
      fd_read: (fd, iovs, count, readPointer) => {
        const entry = this.fds.get(fd);
        if (!entry) return E.BADF;
        if (entry.kind === 'console') return fd === 0 ? this.readConsole(iovs, count, readPointer) : E.BADF;
        if (entry.kind !== 'file') return E.ISDIR;
        const { file } = entry;
        const done = this.scatter(iovs, count,
                                  file.bytes.subarray(Math.min(entry.position, file.size), file.size));
        entry.position += done;
        this.view().setUint32(readPointer, done, true);
        return E.SUCCESS;
      },
      fd_write: (fd, iovs, count, writtenPointer) => {
        const entry = this.fds.get(fd);
        if (!entry) return E.BADF;
        const data = this.gather(iovs, count);
        if (entry.kind === 'console') {
          if (fd === 0) return E.BADF;
          this.console.write(fd, this.decoders[fd].decode(data, { stream: true }));
        } else if (entry.kind === 'file') {
          const { file } = entry;
          if (entry.append) entry.position = file.size;
          const end = entry.position + data.length;
          if (end > file.bytes.length) {
            const grown = new Uint8Array(Math.max(end, 2 * file.bytes.length, 4096));
            grown.set(file.bytes.subarray(0, file.size));
            file.bytes = grown;
          }
          if (entry.position > file.size) file.bytes.fill(0, file.size, entry.position);
          file.bytes.set(data, entry.position);
          entry.position = end;
          file.size = Math.max(file.size, end);
        } else {
          return E.ISDIR;
        }
        this.view().setUint32(writtenPointer, data.length, true);
        return E.SUCCESS;
      },
      fd_seek: (fd, offset, whence, resultPointer) => {
        const entry = this.fds.get(fd);
        if (!entry) return E.BADF;
        if (entry.kind !== 'file') return E.SPIPE;
        const from = [0, entry.position, entry.file.size][whence];
        if (from === undefined) return E.INVAL;
        const position = BigInt(from) + offset;
        if (position < 0n) return E.INVAL;
        entry.position = Number(position);
        this.view().setBigUint64(resultPointer, position, true);
        return E.SUCCESS;
      },
      fd_filestat_set_size: (fd, size) => {
        const entry = this.fds.get(fd);
        if (!entry) return E.BADF;
        if (entry.kind !== 'file') return E.INVAL;
        const { file } = entry;
        const length = Number(size);
        if (length > file.bytes.length) {
          const grown = new Uint8Array(length);
          grown.set(file.bytes.subarray(0, file.size));
          file.bytes = grown;
        } else if (length > file.size) {
          file.bytes.fill(0, file.size, length);
        }
        file.size = length;
        return E.SUCCESS;
      },
      fd_close: (fd) => (this.fds.delete(fd) ? E.SUCCESS : E.BADF),
      sched_yield: () => E.SUCCESS,
      proc_exit: (status) => {
        throw new ProgramExit(status >>> 0);
      },
    };
  }

  // The import object for `module`: fd_read suspends the program where the
  // browser allows it; an import the host lacks answers ENOSYS.
  imports(module, suspending) {
    const functions = this.functions();
    const wasi = {};
    for (const { module: name, name: field } of WebAssembly.Module.imports(module)) {
      if (name !== 'wasi_snapshot_preview1') continue;
      wasi[field] = functions[field] || (() => E.NOSYS);
    }
    if (suspending) wasi.fd_read = new WebAssembly.Suspending(functions.fd_read);
    return { wasi_snapshot_preview1: wasi };
  }

  // Runs the program to its end; resolves to its 32-bit exit status.
  async start(module, interactive) {
    const instance = await WebAssembly.instantiate(module, this.imports(module, interactive));
    this.memory = instance.exports.memory;
    try {
      if (interactive) {
        await WebAssembly.promising(instance.exports._start)();
      } else {
        instance.exports._start();
      }
      return 0;
    } catch (error) {
      if (error instanceof ProgramExit) return error.status;
      throw error;
    }
  }
}

// --- The page ---------------------------------------------------------------

const promiseIntegration = typeof WebAssembly.Suspending === 'function' &&
                           typeof WebAssembly.promising === 'function';
const $ = (id) => document.getElementById(id);
const chosenFiles = new Map();  // name -> bytes, as the user chose them
let program = null;  // the compiled module
let run = null;  // the run under way, if any
let runStarted = 0;

function setState(state) {
  document.body.dataset.state = state;
  $('stop').disabled = state !== 'running' || !promiseIntegration;
  $('again').hidden = state !== 'ended';
  $('line').disabled = state === 'ended' || state === 'loading';
}

function show(kind, text) {
  if (text === '') return;
  const span = document.createElement('span');
  span.className = kind;
  span.textContent = text;
  $('console').append(span);
  $('console').scrollTop = $('console').scrollHeight;
}

const pageConsole = {
  write: (fd, text) => show(fd === 1 ? 'out' : 'err', text),
  echo: (text) => {
    show('echo', text);
    document.body.dataset.linesRead = String(Number(document.body.dataset.linesRead || 0) + 1);
  },
  waiting: (waits) => {
    document.body.dataset.waiting = waits ? 'yes' : 'no';
    $('line').placeholder = waits ? 'the program waits for a line: type it and press Enter' : '';
    if (waits) $('line').focus();
  },
};

// A fresh directory for each run, with the chosen files in it.
function directoryOfChosenFiles() {
  return new Map([...chosenFiles].map(([name, bytes]) => [name, makeFile(bytes.slice())]));
}

// The exit status in words: the program's status word is 32 bits, of which a
// Linux shell would see the low eight.
function statusInWords(status, stopped) {
  const hex = '0x' + status.toString(16).toUpperCase().padStart(8, '0');
  if (stopped && status === 0) return 'Stopped with the Stop control (control-C): exit status 0.';
  if (status === 0) return 'Finished: exit status 0.';
  if (status >>> 30 === 3) {
    return `Ended by severe diagnostic ${status & 0xffff}: exit status ${hex}.`;
  }
  if (status === 1) return 'Ended by control-BREAK: exit status 1.';
  if (status === 2) return 'Ended by window-CLOSE: exit status 2.';
  return `Ended with exit status ${hex}.`;
}

function finish(directory, status, stopped) {
  const millis = performance.now() - runStarted;
  const words = statusInWords(status, stopped);
  $('status').textContent = words;
  $('status').dataset.status = String(status);
  $('status').dataset.millis = millis.toFixed(1);
  const result = directory.get('result.rtp');
  const download = $('download');
  if (download.href) URL.revokeObjectURL(download.href);
  download.hidden = !result;
  $('warning').hidden = !result || (status === 0 && !stopped);
  if (result) {
    // The program's bytes as they are: CR LF line ends, no transcoding.
    const blob = new Blob([result.bytes.subarray(0, result.size)], { type: 'application/octet-stream' });
    download.href = URL.createObjectURL(blob);
    download.textContent = `Download result.rtp (${result.size} bytes)`;
  }
  run = null;
  setState('ended');
}

async function startRun(input) {
  $('console').textContent = '';
  $('status').textContent = '';
  $('download').hidden = true;
  $('warning').hidden = true;
  const directory = directoryOfChosenFiles();
  run = new Run(directory, pageConsole, input);
  const thisRun = run;
  setState('running');
  runStarted = performance.now();
  let status;
  try {
    status = await thisRun.start(program, input === null);
  } catch (error) {
    show('err', `\nThe program stopped unexpectedly: ${error}\n`);
    status = 0xffffffff;
  }
  finish(directory, status, thisRun.stopped);
}

function begin() {
  if (promiseIntegration) {
    startRun(null);
  } else {
    $('console').textContent = '';
    setState('asking');
  }
}

function sendLine(line) {
  if (document.body.dataset.state === 'asking') {
    // The whole dialogue at once: the name, then the Enter that ends it.
    startRun([line, '']);
  } else if (run) {
    run.send(line);
  }
}

function showChosenFiles() {
  const list = $('chosen');
  list.textContent = '';
  for (const name of chosenFiles.keys()) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = name;
    button.title = 'type this name';
    button.addEventListener('click', () => {
      $('line').value = name;
      $('line').focus();
    });
    list.append(button);
  }
}

async function addFiles(files) {
  for (const file of files) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    chosenFiles.set(file.name, bytes);
    // A file chosen while the program runs is there for its next open.
    if (run) run.directory.set(file.name, makeFile(bytes.slice()));
  }
  showChosenFiles();
}

function wirePage() {
  $('mode').textContent = promiseIntegration
    ? 'Interactive: this browser lets the program wait for each line you type, as in a terminal.'
    : 'One run at a time: this browser cannot let the program wait for your typing, so type ' +
      'the file name first; the program then runs with it and the final Enter as its input.';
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
    sendLine(line);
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
  $('again').addEventListener('click', begin);
}

async function compileProgram() {
  const response = await fetch('rtpentry.wasm');
  if (!response.ok) throw new Error(`rtpentry.wasm: ${response.status} ${response.statusText}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

async function main() {
  wirePage();
  setState('loading');
  try {
    // Compiled once: every run after that works offline.
    program = await compileProgram();
  } catch (error) {
    $('status').textContent = `The program could not be loaded (${error.message}). Open this ` +
      'page through a web server, for example python3 -m http.server in its folder.';
    return;
  }
  begin();
}

main();
