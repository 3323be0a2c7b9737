// The WASI host of rtpentry.wasm, without a page: the page runs the program
// through it, and so does the differential test under Node
// (tests/support/host_run.mjs), so that the host that ships is the host
// that is tested.
//
// The host gives the program what it imports from WASI preview 1 and no
// more: one preopened directory in memory, holding the files the user
// chose; standard input, output and error as the console; and the exit
// status. The program is instrumented by binaryen's asyncify: a console read
// that finds no line unwinds the program into its suspension area and the
// run resumes when a line comes, so the dialogue waits for the user in every
// browser that runs WebAssembly. Long file work pauses the same way now and
// then, so that the page stays responsive and Stop is heard at once.
'use strict';

(function (exported) {
  // WASI preview 1 error numbers and file types.
  const E = { SUCCESS: 0, BADF: 8, EXIST: 20, INTR: 27, INVAL: 28, ISDIR: 31, NOENT: 44, NOSYS: 52,
              NOTDIR: 54, SPIPE: 70 };
  const FILETYPE = { CHARACTER_DEVICE: 2, DIRECTORY: 3, REGULAR_FILE: 4 };
  const OFLAGS = { CREAT: 1, DIRECTORY: 2, EXCL: 4, TRUNC: 8 };
  const ALL_RIGHTS = 0xffffffffffffffffn;
  const RIGHT_FD_WRITE = 1n << 6n;
  const ROOT_FD = 3;
  // How long the program may work between two pauses for the page.
  const WORK_SLICE_MS = 30;

  class ProgramExit extends Error {
    constructor(status) {
      super(`exit ${status}`);
      this.status = status;
    }
  }

  // A file of the directory: its bytes (capacity may exceed the size) and an
  // inode number, by which the program tells files apart. A directory has no
  // bytes.
  let nextInode = 1;
  function makeFile(bytes) {
    return { bytes, size: bytes.length, inode: nextInode++ };
  }
  function makeDirectory() {
    return { directory: true, bytes: new Uint8Array(0), size: 0, inode: nextInode++ };
  }

  // A pause that lets the browser handle its events: a message, which
  // background tabs do not throttle as they do timers.
  function pause() {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }

  // One run of the program over `directory` (a Map from name to file).
  // console: { write(fd, bytes), echo(bytes), waiting(bool) }, where echo
  // shows a line the program has read. options.input: the bytes of standard
  // input at once (a script's input), or absent for lines sent by send().
  // options.directoryName: the preopened directory's name ("/").
  // options.pause: how long work gives way (a promise), by default for the
  // events already waiting.
  class Run {
    constructor(directory, console, options = {}) {
      this.directory = directory;
      // The files the program opened to write, by name: what it wrote is
      // these, whatever the directory's map comes to hold under their names.
      this.written = new Map();
      this.console = console;
      this.input = options.input || null;
      this.directoryName = options.directoryName || '/';
      this.environment = options.environment || [];
      this.lines = [];
      this.pendingRead = null;
      this.interruptPending = false;
      this.fds = new Map([
        [0, { kind: 'console' }], [1, { kind: 'console' }], [2, { kind: 'console' }],
        [ROOT_FD, { kind: 'directory' }],
      ]);
      this.nextFd = ROOT_FD + 1;
      this.memory = null;
      this.lastPause = 0;
      this.pause = options.pause || pause;
    }

    // A line the user typed, for the program's next console read.
    send(line) {
      this.lines.push(new TextEncoder().encode(line + '\n'));
      if (this.pendingRead) this.pendingRead();
    }

    // The Stop control: the read that waits, or the next one, fails with
    // EINTR, which the program takes as control-C. Once, as a signal comes
    // once: a program that lets it pass (while it writes a diagnostic)
    // reads on.
    stop() {
      this.interruptPending = true;
      if (this.pendingRead) this.pendingRead();
    }

    interrupted() {
      const pending = this.interruptPending;
      this.interruptPending = false;
      return pending;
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

    // The file a path names in the preopened directory: plain names, and a
    // name in a directory of it not at all.
    lookUp(dirFd, path) {
      if (!this.fds.has(dirFd) || this.fds.get(dirFd).kind !== 'directory') return { error: E.NOTDIR };
      const name = path.replace(/^(\.\/)+/, '');
      if (name === '' || name === '.') return { directory: true };
      if (name.includes('/')) return { error: E.NOENT };
      const file = this.directory.get(name);
      if (file && file.directory) return { directory: true, file };
      return { name, file };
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

    // The next line of a script's input, with its LF; the rest after the
    // last LF; then nothing.
    nextInputLine() {
      if (!this.input || this.input.length === 0) return null;
      const end = this.input.indexOf(0x0a);
      const line = this.input.subarray(0, end < 0 ? this.input.length : end + 1);
      this.input = this.input.subarray(line.length);
      return line;
    }

    // A console read: at most one line, as a terminal gives it. Without a
    // line it waits for send() (a promise), or meets the end of a script's
    // input.
    readConsole(iovs, count, readPointer) {
      if (this.interrupted()) return E.INTR;
      if (this.lines.length === 0) {
        const line = this.nextInputLine();
        if (line) {
          this.lines.push(line);
        } else if (this.input) {
          this.view().setUint32(readPointer, 0, true);
          return E.SUCCESS;
        } else {
          this.console.waiting(true);
          return new Promise((resolve) => {
            this.pendingRead = () => {
              this.pendingRead = null;
              this.console.waiting(false);
              resolve(this.readConsole(iovs, count, readPointer));
            };
          });
        }
      }
      const line = this.lines[0];
      const done = this.scatter(iovs, count, line);
      // A line longer than the request is handed over in pieces.
      if (done < line.length) {
        this.lines[0] = line.subarray(done);
      } else {
        this.lines.shift();
      }
      this.console.echo(line.subarray(0, done));
      this.view().setUint32(readPointer, done, true);
      this.lastPause = performance.now();
      return E.SUCCESS;
    }

    readFile(entry, iovs, count, readPointer) {
      if (this.interrupted()) return E.INTR;
      const { file } = entry;
      const done = this.scatter(iovs, count,
                                file.bytes.subarray(Math.min(entry.position, file.size), file.size));
      entry.position += done;
      this.view().setUint32(readPointer, done, true);
      return E.SUCCESS;
    }

    // The WASI functions the program imports. fd_read may return a promise:
    // the program is then suspended until it settles.
    functions() {
      return {
        environ_sizes_get: (countPointer, sizePointer) => {
          const encoded = this.environment.map((text) => new TextEncoder().encode(text + '\0'));
          this.view().setUint32(countPointer, encoded.length, true);
          this.view().setUint32(sizePointer, encoded.reduce((sum, text) => sum + text.length, 0), true);
          return E.SUCCESS;
        },
        environ_get: (environPointer, bufferPointer) => {
          let at = bufferPointer;
          this.environment.forEach((text, i) => {
            const encoded = new TextEncoder().encode(text + '\0');
            this.view().setUint32(environPointer + 4 * i, at, true);
            this.bytes(at, encoded.length).set(encoded);
            at += encoded.length;
          });
          return E.SUCCESS;
        },
        fd_prestat_get: (fd, pointer) => {
          if (fd !== ROOT_FD) return E.BADF;
          this.view().setUint32(pointer, 0, true);  // a directory
          this.view().setUint32(pointer + 4, new TextEncoder().encode(this.directoryName).length, true);
          return E.SUCCESS;
        },
        fd_prestat_dir_name: (fd, pointer, length) => {
          const name = new TextEncoder().encode(this.directoryName);
          if (fd !== ROOT_FD || length < name.length) return E.BADF;
          this.bytes(pointer, name.length).set(name);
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
            this.writeFilestat(pointer, FILETYPE.DIRECTORY, found.file);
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
            entry = { kind: 'directory', file: found.file };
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
            if ((base & RIGHT_FD_WRITE) !== 0n || (oflags & OFLAGS.TRUNC)) this.written.set(found.name, file);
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
          // A long conversion pauses now and then for the page; Stop meets
          // the program in the read after the pause.
          if (performance.now() - this.lastPause > WORK_SLICE_MS) {
            return this.pause().then(() => exported.heldForTest && exported.heldForTest(this)).then(() => {
              this.lastPause = performance.now();
              return this.readFile(entry, iovs, count, readPointer);
            });
          }
          return this.readFile(entry, iovs, count, readPointer);
        },
        fd_write: (fd, iovs, count, writtenPointer) => {
          const entry = this.fds.get(fd);
          if (!entry) return E.BADF;
          const data = this.gather(iovs, count);
          if (entry.kind === 'console') {
            if (fd === 0) return E.BADF;
            this.console.write(fd, data);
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

    // The import object for `module`: an import the host lacks answers
    // ENOSYS; fd_read may suspend the program.
    imports(module) {
      const functions = this.functions();
      const wasi = {};
      for (const { module: name, name: field } of WebAssembly.Module.imports(module)) {
        if (name !== 'wasi_snapshot_preview1') continue;
        wasi[field] = functions[field] || (() => E.NOSYS);
      }
      wasi.fd_read = this.suspending(functions.fd_read);
      return { wasi_snapshot_preview1: wasi };
    }

    // An import that may answer with a promise. The first call unwinds the
    // program into its suspension area and leaves the promise for start();
    // the call that the program repeats as it is rewound answers with the
    // promise's value.
    suspending(call) {
      return (...args) => {
        const program = this.exports;
        if (program.asyncify_get_state() === 2) {
          program.asyncify_stop_rewind();
          return this.resumedWith;
        }
        const answer = call(...args);
        if (!(answer instanceof Promise)) return answer;
        this.pending = answer;
        const view = this.view();
        view.setUint32(this.area, this.areaStart, true);
        view.setUint32(this.area + 4, this.areaEnd, true);
        program.asyncify_start_unwind(this.area);
        return 0;
      };
    }

    // Runs the program to its end; resolves to its 32-bit exit status.
    async start(module) {
      const instance = await WebAssembly.instantiate(module, this.imports(module));
      this.exports = instance.exports;
      this.memory = instance.exports.memory;
      this.area = instance.exports.rtpentry_suspension_area();
      // The program's own header: where its saved stack begins and ends.
      this.areaStart = this.view().getUint32(this.area, true);
      this.areaEnd = this.view().getUint32(this.area + 4, true);
      this.lastPause = performance.now();
      try {
        for (;;) {
          instance.exports._start();
          if (instance.exports.asyncify_get_state() !== 1) return 0;
          instance.exports.asyncify_stop_unwind();
          this.resumedWith = await this.pending;
          this.pending = null;
          instance.exports.asyncify_start_rewind(this.area);
        }
      } catch (error) {
        if (error instanceof ProgramExit) return error.status;
        throw error;
      }
    }
  }

  // The program as the page carries it (rtpentry-program.js): its gzipped
  // bytes in base64, which a page opened from its folder can read where it
  // could not fetch a .wasm.
  async function compileEmbedded(base64) {
    const packed = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
    return WebAssembly.compile(await new Response(stream).arrayBuffer());
  }

  // For tests that need a run under way at a known moment: a function
  // that each pause for the page calls with the run; a promise it returns
  // keeps the run in that pause, the file's next read unanswered, until it
  // settles. Unset in use.
  exported.heldForTest = null;

  Object.assign(exported, { Run, makeFile, makeDirectory, compileEmbedded, ProgramExit });
})(typeof module === 'object' && module.exports ? module.exports : (globalThis.rtpentryHost = {}));
