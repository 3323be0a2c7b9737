// The operating-system services the record layer needs, behind one interface.
//
// Exactly one implementation is linked into a program: posix.cpp on Linux,
// win32.cpp on Windows, wasi.cpp on WebAssembly under WASI (the browser page
// and Node), fake.cpp in tests. No operating-system type appears
// here; handles and error codes are plain integers whose meaning belongs to
// the implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// An open file or standard stream. kInvalidHandle marks "none".
using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

// A platform error code as the system reports it (errno on Linux,
// GetLastError on Windows). 0 means success.
using ErrorCode = std::uint32_t;

// What an error code means to the record layer, which maps meanings onto its
// numbered diagnostics.
enum class ErrorKind {
  none,
  fileNotFound,      // no such file, or a directory part of the path is missing
  accessDenied,      // refused by permissions, a read-only medium, or a directory
  invalidDrive,      // no such device
  fileExists,        // creation refused because the object exists
  badName,           // the name is malformed or too long
  tooManyOpenFiles,  // descriptor or handle table exhausted
  endOfFile,         // a read found the end of the data
  brokenPipe,        // the writer of a pipe has gone
  aborted,           // a read was interrupted before it completed
  other,             // everything else, sharing violations included
};

ErrorKind classifyError(ErrorCode code);

// The system's own text for an error code, without a line terminator, in
// `text`: at most `capacity` bytes, cut there. Returns its length; 0 when
// the system has no text for the code. Takes no memory of the heap: a
// diagnostic's line must get out also when memory has run out.
std::size_t errorText(ErrorCode code, char* text, std::size_t capacity);

enum class Access { readWrite, readOnly };
enum class Disposition { openExisting, openAlways };

struct OpenResult {
  Handle handle = kInvalidHandle;
  ErrorCode error = 0;
};

// Opens `path` with the given access. Other openers may read the file but not
// write it while it is held: an open that would write a file held by anyone,
// or that would read a file someone holds for writing, fails with a sharing
// error (ErrorKind::other). The process's standard output and error hold the
// file they write to, whatever name reaches it (a link). Directories are
// refused with an accessDenied error whatever the access asked for. A pipe
// goes one way: opened for reading it sees its end when its writers are gone,
// and write access to it may be refused with accessDenied. Opening a device
// does not wait, nor does opening a FIFO: the first read of one waits for
// its writer.
OpenResult openFile(const std::string& path, Access access, Disposition disposition);

struct IoResult {
  std::size_t bytes = 0;
  ErrorCode error = 0;
};

// One read request of at most `size` bytes. A result of 0 bytes without an
// error is end of file. A disk file returns fewer bytes than asked only at
// the end of its data; a stream (pipe, terminal) returns what it has.
IoResult readFile(Handle handle, void* buffer, std::size_t size);

// One write request; succeeds only when every byte has reached the file. A
// request that the system refuses part way (a full disk, a file-size limit)
// leaves a disk file as it was before the request. See "The end of the run".
IoResult writeFile(Handle handle, const void* bytes, std::size_t size);

// True when the handle is immediate: the platform writes to it waiting on
// nobody (a regular file, /dev/null), and writeImmediate may take its
// requests. An open handle keeps its answer. False on a platform without
// the distinction.
bool isImmediate(Handle handle);

// writeFile for a handle that isImmediate answered true for: the same
// outcomes, without asking again what the handle is.
IoResult writeImmediate(Handle handle, const void* bytes, std::size_t size);

// Cuts the file at its current position. A file opened for appending has
// its end at the position after every write: there is nothing to cut, and
// the call succeeds also where the file refuses cuts (append-only).
ErrorCode truncateAtPosition(Handle handle);

// Moves the position by `offset` bytes from where it stands.
ErrorCode movePosition(Handle handle, std::int64_t offset);

ErrorCode closeFile(Handle handle);

enum class StandardStream { input, output, error };

// The process's standard handle, or kInvalidHandle when it has none.
Handle standardHandle(StandardStream stream);

enum class HandleKind { disk, character, other };
HandleKind classifyHandle(Handle handle);

// True when the attribute query succeeds for `path`: any existing object,
// file or directory.
bool attributesExist(const std::string& path);

// `name` made absolute against the working directory, with "." and ".."
// resolved as text. Empty when the result does not fit in `maxLength`
// characters or the working directory cannot be had.
std::string fullPath(const std::string& name, std::size_t maxLength);

// Platform names for the reserved device names that open like files.
// Empty when the platform has no such device: the name is then an ordinary
// file name.
std::string nullDeviceName();
std::string deviceName(const std::string& reservedName);

// True where a reserved device name means its device even when a file of
// that name exists: on Windows, where no such file can be made. False on
// POSIX and WASI, where an existing file of the name is that file, and the
// name means the device only where there is none.
bool reservedNamesAlwaysDevices();

// Text written to the standard error stream as in text mode: every LF goes
// out as CR LF, in one request. Failures are ignored. See "The end of the
// run".
void writeErrorText(const char* text, std::size_t size);

// Heap memory for record areas, unit entries and diagnostic text. allocate
// and reallocate return nullptr when memory cannot be had.
void* allocate(std::size_t size);
void* reallocate(void* block, std::size_t size);
void release(void* block);

struct StackFrame {
  char module[64];  // file name of the module, without directory
  std::uint32_t programCounter;
};

struct StackWalk {
  bool available = false;  // false: the platform offers no stack walk
  bool failed = false;     // the walk stopped on an error
  int count = 0;
};

// Fills at most `capacity` frames, innermost first.
StackWalk walkStack(StackFrame* frames, int capacity);

// Gives up the rest of the time slice once.
void yieldOnce();

// --- The end of the run -----------------------------------------------------
//
// Every platform keeps this contract through registerInterruptHandler,
// readFile, writeFile, openFile, writeErrorText, claimEndOfRun and
// exitProcess.
//
// The first end of the run wins. A run ends once: by an interrupt (the
// handler is called), or by claimEndOfRun or exitProcess for a diagnostic
// or the normal end. Whichever comes first claims the end; an interrupt
// that comes after the claim writes nothing and changes no status, so the
// lines and the exit status are those of the first end alone.
//
// No torn record. A write request in progress when the end comes finishes
// before the process ends.
//
// Interrupts work from registration on. A closed console window reaches the
// handler as windowClose also when a read or write of the console fails
// because it has gone.
//
// How each platform keeps it.
//
// POSIX has one thread. A signal handler only notes the signal (SIGINT,
// SIGQUIT, SIGHUP for the three events); the thread takes it at its next
// readFile, writeFile or openFile, or at claimEndOfRun or exitProcess, and
// calls the handler there. A call that waits (for a terminal line, a pipe's
// reader, a FIFO's writer, a file system that stalls) ends when a signal
// comes; one that waits for a stream also when the signal comes just before
// the wait: the signals are blocked from the check on and
// released only inside ppoll, which returns for a pending signal at once.
// ppoll rather than a self-pipe: it needs no descriptors and no write in the
// handler, and it also covers a write that waits, where a self-pipe polled
// beside the descriptor leaves the window open. A signal noted while a call
// returns is taken before its result is used. The first end wins because
// the claim is one flag on one thread, and a write finishes because nothing
// else runs (one that a stalled file system holds and the signal ends is
// undone instead). SIGTERM, SIGALRM, SIGUSR1, SIGUSR2 and SIGXCPU are noted the
// same way and still end the process by the signal, with no line, after
// the call in progress.
//
// Windows has a second thread: the system runs the console handler on a
// thread of its own while the main thread goes on. The two claim the end
// through one atomic flag, a thread that finds it taken waits to be ended,
// and a write request holds a guard that the end waits for, at most a
// second for one that blocks (platform/win32_process_end.h).

// The console events that end a run.
enum class InterruptEvent { controlC = 0, controlBreak = 1, windowClose = 2 };

// Called for a console interrupt that comes before any other end of the
// run; returns true when it handled the event, and then it is expected to
// end the process. It runs on the system's thread for console events
// (Windows) or on the main thread at its next read, write or open, which
// the interrupt cuts short if it waits (POSIX); never inside a signal
// handler.
using InterruptHandler = bool (*)(InterruptEvent event);

// Registers the handler for the rest of the process, first thing in the
// program.
void registerInterruptHandler(InterruptHandler handler);

// Sets the floating-point environment so that no operation traps.
void maskFloatingPointTraps();

// Claims the end of the run for the calling thread before that end writes
// its own lines (a diagnostic), so that an interrupt that comes meanwhile
// finds the end taken instead of adding its line and its status. An
// interrupt that came before the claim and has not been taken yet is taken
// here: it came first, and its end is the run's. Waits to be ended when
// another thread holds the end already (Windows). Claiming again on the
// same thread does nothing.
void claimEndOfRun();

// Ends the process with `status` as its exit status, after the end has been
// claimed and the writes in progress have finished (see "The end of the
// run").
[[noreturn]] void exitProcess(std::uint32_t status);

}  // namespace platform
