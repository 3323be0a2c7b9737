// The platform on Linux and other POSIX systems.
//
// The program runs on one thread. The signals that stand for console events
// (SIGINT, SIGQUIT, SIGHUP), and those that would end the process in the
// middle of a write (SIGTERM and its kind), are only noted by a handler;
// the main thread takes a noted signal at its next read, write or open, and
// at the end of the run.
//
// The file in five divisions, each under a header of its own:
//   1. Descriptors and terminals: the standard descriptors held from the
//      start, what each descriptor is as far as waiting goes (Kind), the
//      tests of a terminal that has gone or refuses a background job, and
//      the standard handles and handle kinds the record layer asks for.
//   2. Signals and the wait: noting a signal, taking it on the main thread,
//      and ppoll, the one wait of a call that can wait.
//   3. Locks, names and the open: the whole-file locks, the open, close,
//      and what the record layer asks of names.
//   4. Reads and writes: streams piece by piece around the wait, immediate
//      descriptors straight to the system (writeImmediate: a record's write
//      with nothing around the system's call), the cut and the move of a
//      file's position, and the error stream's text.
//   5. What a diagnostic shows (the system's text of an error, the stack),
//      the run's start and end, and the tests' seams.
// Each division uses only those above it.

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fenv.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/descriptors.h"
#include "platform/full_path.h"
#include "platform/platform.h"
#include "platform/posix_seam.h"
#include "platform/text_mode.h"

namespace platform {
namespace {

ErrorCode lastError() {
  return static_cast<ErrorCode>(errno);
}

}  // namespace

// --- 1. Descriptors and terminals ------------------------------------------

namespace {

// Standard descriptors that were closed when the process started. Each is
// held open on the null device so that no file opened later takes its
// number and passes for a standard stream; it is still reported missing.
struct StandardDescriptors {
  bool missing[3] = {false, false, false};
  StandardDescriptors() {
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
      if (fcntl(descriptor, F_GETFD) >= 0) continue;
      int placeholder = ::open("/dev/null", O_RDWR);
      if (placeholder == descriptor) missing[descriptor] = true;
    }
  }
};

const StandardDescriptors& standardDescriptors() {
  static const StandardDescriptors descriptors;
  return descriptors;
}

// Taken before main, while the process has no other descriptors open.
[[maybe_unused]] const StandardDescriptors& kTakenAtStart = standardDescriptors();

// What a descriptor is, as far as waiting goes: a regular file, a block
// device or a memory device (/dev/null, /dev/zero, /dev/full) answers at
// once, waiting on nobody; a pipe, FIFO or socket can wait for the other
// end; a terminal also for its user, and it refuses a background job's
// reads. Kept from the first look at a descriptor, since an open file keeps
// its kind: asking the system before every write would add a second
// system call (fstat) to the one of every record.
enum class Kind : unsigned char { unknown, immediate, stream, terminal };
constexpr int kRememberedDescriptors = 64;
Kind descriptorKinds[kRememberedDescriptors] = {};
// The major number of Linux's memory devices.
constexpr unsigned kMemoryDevices = 1;

// A terminal that has hung up still counts: it fails its own queries with
// EIO.
Kind kindOf(int descriptor, const struct stat& info) {
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) return Kind::immediate;
  if (S_ISCHR(info.st_mode) && major(info.st_rdev) == kMemoryDevices) return Kind::immediate;
  const bool terminal = S_ISCHR(info.st_mode) && (isatty(descriptor) || errno == EIO);
  return terminal ? Kind::terminal : Kind::stream;
}

void rememberKind(int descriptor, Kind kind) {
  if (descriptor < 0 || descriptor >= kRememberedDescriptors) return;
  descriptorKinds[descriptor] = kind;
}

// A descriptor the system cannot describe goes the waiting way, which
// meets its error as any other.
[[gnu::noinline]] Kind lookUpKind(int descriptor) {
  struct stat info {};
  const Kind kind = fstat(descriptor, &info) == 0 ? kindOf(descriptor, info) : Kind::stream;
  rememberKind(descriptor, kind);
  return kind;
}

inline Kind kindOf(int descriptor) {
  const auto index = static_cast<unsigned>(descriptor);
  if (index < kRememberedDescriptors && descriptorKinds[index] != Kind::unknown)
    return descriptorKinds[index];
  return lookUpKind(descriptor);
}

// A terminal that has hung up: its window was closed. Its reads then return
// nothing, and its own queries fail with EIO.
bool isHungUpTerminal(int descriptor) {
  return kindOf(descriptor) == Kind::terminal && !isatty(descriptor) && errno == EIO;
}

// A terminal read or write fails with EIO for two reasons: the terminal has
// gone (its window was closed, and the hang-up is under way or done), or
// this process is in a background group that the terminal refuses (a read
// with SIGTTIN ignored). Only the first is a closed window. A terminal
// that has gone names no foreground group, or names this process's own.
bool terminalHasGone(int descriptor) {
  if (kindOf(descriptor) != Kind::terminal) return false;
  if (isHungUpTerminal(descriptor)) return true;
  const pid_t foreground = tcgetpgrp(descriptor);
  return foreground < 0 || foreground == getpgrp();
}

// True while this process is a background job of the terminal: its group
// is not the terminal's foreground group.
bool inTheBackgroundOf(int descriptor) {
  const pid_t foreground = tcgetpgrp(descriptor);
  return foreground > 0 && foreground != getpgrp();
}

}  // namespace

Handle standardHandle(StandardStream stream) {
  int descriptor = stream == StandardStream::input    ? STDIN_FILENO
                   : stream == StandardStream::output ? STDOUT_FILENO
                                                      : STDERR_FILENO;
  if (standardDescriptors().missing[descriptor]) return kInvalidHandle;
  return fcntl(descriptor, F_GETFD) < 0 ? kInvalidHandle : descriptor;
}

HandleKind classifyHandle(Handle handle) {
  struct stat info {};
  if (fstat(descriptorOf(handle), &info) != 0) return HandleKind::other;
  if (S_ISREG(info.st_mode)) return HandleKind::disk;
  if (S_ISCHR(info.st_mode)) return HandleKind::character;
  return HandleKind::other;
}

// --- 2. Signals and the wait -----------------------------------------------
//
// A handler notes the signal and does nothing else. The main thread takes
// it at its next read, write or open (takeNotedSignal) and when the run
// ends, so the event's line and status come from ordinary code, and a
// write in progress always finishes: nothing else runs while it does.
//
// A call that can wait (a read of a terminal, pipe or FIFO, a write to one,
// the wait for a FIFO's writer) must end when a signal comes, also one that
// comes after the check and before the wait. The signals are blocked from
// the check on, and the wait is ppoll with them unblocked: one that came
// after the check is pending, and ppoll returns for it at once. The call
// itself then runs with the signals still blocked, on a descriptor that
// ppoll found ready, so it does not wait; when it returns they are
// unblocked again, and one that came meanwhile (or that ppoll left pending
// because the descriptor was ready as well) is taken before the result is
// used. (A self-pipe would serve as well, but needs two descriptors, a
// write in the handler, and a read to empty it after every signal; ppoll
// needs nothing.) A read or write of an immediate descriptor waits on
// nobody: the signals stay unblocked, and one that comes is taken right
// after the call. Where such a call, or an open, waits all the same (a file
// system that stalls, a lease, the kernel's log device), the signal ends it
// with EINTR and is taken then; a write cut short so is undone first.

namespace {

// The console events.
constexpr int kConsoleSignals[] = {SIGINT, SIGQUIT, SIGHUP};
// Signals whose default ends the process at once, cutting a write in
// progress short (a record torn at a page boundary). They keep their
// meaning, the process still ends by the signal with no line of its own,
// but only once the call in progress is over.
constexpr int kEndingSignals[] = {SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};

bool isConsoleSignal(int signal) {
  return signal == SIGINT || signal == SIGQUIT || signal == SIGHUP;
}

sigset_t noticedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kConsoleSignals) sigaddset(&set, signal);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}
const sigset_t kNoticedSignals = noticedSignals();

InterruptHandler interruptHandler = nullptr;
// The end of the run has begun: a console event that comes now is dropped.
bool ending = false;
platform::posix_seam::Call betweenCheckAndWait = nullptr;

// The signal noted and not yet taken; 0: none. A console event keeps the
// place of the first; a signal that ends the process takes it over.
volatile sig_atomic_t notedSignal = 0;

void noteSignal(int signal) {
  if (notedSignal == 0 || !isConsoleSignal(signal)) notedSignal = signal;
}

InterruptEvent eventOf(int signal) {
  return signal == SIGINT    ? InterruptEvent::controlC
         : signal == SIGQUIT ? InterruptEvent::controlBreak
                             : InterruptEvent::windowClose;
}

// Ends the process by `signal`, as if it had never been caught.
[[noreturn]] void endBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: the default action ends the process
}

// A console event ends the run unless another end has begun (the first end
// wins). The handler ends the process; it returns only for an event it
// leaves to the platform, and the run then goes on.
void endByEvent(InterruptEvent event) {
  if (ending || !interruptHandler) return;
  ending = true;
  if (!interruptHandler(event)) ending = false;
}

[[gnu::noinline]] void takeSignal(int signal) {
  notedSignal = 0;
  if (!isConsoleSignal(signal)) endBySignal(signal);
  endByEvent(eventOf(signal));
}

// Inline: every record's write asks twice.
inline void takeNotedSignal() {
  if (const int signal = notedSignal; signal != 0) [[unlikely]]
    takeSignal(signal);
}

// Blocks the noticed signals and waits until `descriptor` is ready for
// `events`, taking any signal noted before or during the wait. Returns with
// the signals blocked; releaseSignals unblocks them.
void waitUntilReady(int descriptor, short events) {
  sigset_t waiting;
  sigprocmask(SIG_BLOCK, &kNoticedSignals, &waiting);
  for (int signal : kConsoleSignals) sigdelset(&waiting, signal);
  for (int signal : kEndingSignals) sigdelset(&waiting, signal);
  for (;;) {
    takeNotedSignal();
    if (betweenCheckAndWait) betweenCheckAndWait();
    pollfd ready{descriptor, events, 0};
    // Ready, or an error that the call itself meets and reports.
    if (ppoll(&ready, 1, nullptr, &waiting) >= 0 || errno != EINTR) return;
  }
}

// Unblocks the noticed signals after a call that waitUntilReady began; one
// that came during the call is taken now, before its result is used.
void releaseSignals() {
  sigprocmask(SIG_UNBLOCK, &kNoticedSignals, nullptr);
  takeNotedSignal();
}

}  // namespace

void yieldOnce() {
  takeNotedSignal();
  sched_yield();
}

void registerInterruptHandler(InterruptHandler handler) {
  interruptHandler = handler;
  // A reader that has gone away, and a write beyond the file-size limit,
  // are failed writes (diagnostic 38), not signals that end the process
  // without a word.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // No SA_RESTART: a call that waits returns for the signal (EINTR). The
  // handler runs with all the noticed signals blocked, so it is never
  // interrupted by another of them.
  struct sigaction noting {};
  noting.sa_handler = noteSignal;
  noting.sa_mask = kNoticedSignals;
  noting.sa_flags = 0;
  // A signal the process was started with ignored stays ignored, a console
  // event as any other: nohup ignores SIGHUP so that the run outlives its
  // terminal, and a shell without job control starts a background job with
  // SIGINT and SIGQUIT ignored, so that Ctrl+C at the terminal leaves it
  // alone.
  const auto noteUnlessIgnored = [&noting](int signal) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
      sigaction(signal, &noting, nullptr);
  };
  for (int signal : kConsoleSignals) noteUnlessIgnored(signal);
  for (int signal : kEndingSignals) noteUnlessIgnored(signal);
  sigprocmask(SIG_UNBLOCK, &kNoticedSignals, nullptr);
}

// --- 3. Locks, names and the open ------------------------------------------

namespace {

// Other openers may read a held file but not write it: a read-write open
// takes a write lock on the whole file, a read-only open a read lock. The
// locks belong to the open file description, so a second open of the same
// file in this process conflicts with the first, as another process would.
bool lockWholeFile(int descriptor, Access access) {
  struct flock lock {};
  lock.l_type = access == Access::readWrite ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

// The process's standard output and error hold the file they were started
// on for writing (as the shell's "> result.rtp" leaves it), though without a
// lock: a file that one of them writes is held, whatever name reaches it.
bool writtenByAStandardStream(const struct stat& file) {
  for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    if (standardDescriptors().missing[stream]) continue;
    int flags = fcntl(stream, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) continue;
    struct stat info {};
    if (fstat(stream, &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino)
      return true;
  }
  return false;
}

}  // namespace

OpenResult openFile(const std::string& path, Access access, Disposition disposition) {
  struct stat named {};
  const bool exists = ::stat(path.c_str(), &named) == 0;
  const bool fifo = exists && S_ISFIFO(named.st_mode);
  // A FIFO or pipe opened for reading and writing would be its own writer
  // and never see its end. It goes one way only: write access is refused,
  // as a one-way pipe refuses it on Windows, and the opener asks for
  // reading alone.
  if (fifo && access == Access::readWrite) return {kInvalidHandle, EACCES};
  int flags = (access == Access::readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
  if (disposition == Disposition::openAlways) flags |= O_CREAT;
  // Opening a device must not wait (a serial line for its carrier), nor a
  // FIFO: its reader waits for a writer in its first read instead, where
  // ppoll sees the writer come (Linux reports no hang-up on a FIFO opened
  // so until a writer has been and gone).
  const bool noWait = exists && !S_ISREG(named.st_mode);
  if (noWait) flags |= O_NONBLOCK;
  takeNotedSignal();
  int descriptor;
  // An open that waits (a lease that another process holds, a stalled
  // network file system) ends for a signal with EINTR: it is taken now, as
  // in any other wait, and the open is tried again only when the run goes
  // on.
  while ((descriptor = ::open(path.c_str(), flags, 0666)) < 0 && errno == EINTR) takeNotedSignal();
  if (descriptor < 0) return {kInvalidHandle, lastError()};
  if (noWait) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);

  struct stat info {};
  if (fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(descriptor);
    return {kInvalidHandle, EISDIR};
  }
  if (S_ISREG(info.st_mode) &&
      (writtenByAStandardStream(info) || !lockWholeFile(descriptor, access))) {
    // Held by another opener: report it as a sharing conflict.
    ::close(descriptor);
    return {kInvalidHandle, EAGAIN};
  }
  rememberKind(descriptor, kindOf(descriptor, info));
  // A signal that came during the open: the descriptor goes with the
  // process.
  takeNotedSignal();
  return {descriptor, 0};
}

ErrorCode closeFile(Handle handle) {
  rememberKind(descriptorOf(handle), Kind::unknown);
  return ::close(descriptorOf(handle)) == 0 ? 0 : lastError();
}

bool attributesExist(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string fullPath(const std::string& name, std::size_t maxLength) {
  if (name.starts_with('/')) return resolvePath({}, name, maxLength);
  char directory[PATH_MAX];
  if (!getcwd(directory, sizeof directory)) return {};
  return resolvePath(directory, name, maxLength);
}

std::string nullDeviceName() {
  return "/dev/null";
}

std::string deviceName(const std::string& reservedName) {
  // The console itself, for a process without standard streams. The
  // printer and serial names (PRN, AUX, COMn, LPTn) mean no device here:
  // they name ordinary files.
  if (reservedName == "CONIN$" || reservedName == "CONOUT$") return "/dev/tty";
  return {};
}

// "con.itp" or "nul" may be a file of the user's: a name is a device only
// where no file has it.
bool reservedNamesAlwaysDevices() {
  return false;
}

// --- 4. Reads and writes ---------------------------------------------------

namespace {

// The system's read(2) and write(2) of an immediate descriptor, or the
// tests' stand-ins for them (posix_seam.h): one table, as the seam sets it.
struct SystemCalls {
  ssize_t (*read)(int descriptor, void* buffer, std::size_t size) = ::read;
  ssize_t (*write)(int descriptor, const void* bytes, std::size_t size) = ::write;
};
constinit SystemCalls systemCalls{};

// A background job that reads its terminal: the terminal would stop it
// with SIGTTIN until it is brought to the foreground, or refuse the read at
// once (EIO) where SIGTTIN is ignored or blocked, or the group is orphaned;
// ppoll would only wait. So the job sends itself the SIGTTIN the terminal
// would send, which stops it or does nothing in those same cases, and
// looks again once it goes on. True: the read is refused.
bool refusedToABackgroundJob(int descriptor) {
  if (!inTheBackgroundOf(descriptor)) return false;
  kill(0, SIGTTIN);
  return inTheBackgroundOf(descriptor);
}

IoResult readStream(int descriptor, void* buffer, std::size_t size) {
  ssize_t n = -1;
  int error = EIO;
  for (;;) {
    if (kindOf(descriptor) == Kind::terminal && refusedToABackgroundJob(descriptor)) break;
    waitUntilReady(descriptor, POLLIN);
    n = ::read(descriptor, buffer, size);
    error = errno;
    releaseSignals();
    if (n >= 0 || error != EINTR) break;
  }
  if (n < 0) {
    // A terminal whose window was closed fails its reads (EIO) before, or
    // instead of, the SIGHUP that says so: it is the same event.
    if (error == EIO && terminalHasGone(descriptor)) endByEvent(InterruptEvent::windowClose);
    return {0, static_cast<ErrorCode>(error)};
  }
  // The closed window again, when the terminal hung up before the read.
  if (n == 0 && isHungUpTerminal(descriptor)) endByEvent(InterruptEvent::windowClose);
  return {static_cast<std::size_t>(n), 0};
}

IoResult readImmediate(int descriptor, void* buffer, std::size_t size) {
  takeNotedSignal();
  char* into = static_cast<char*>(buffer);
  std::size_t got = 0;
  ErrorCode error = 0;
  while (got < size) {
    const ssize_t n = systemCalls.read(descriptor, into + got, size - got);
    if (n < 0 && errno == EINTR) {
      // The read waited after all (a stalled network file system, the
      // kernel's log device), and a signal ended the wait: it is taken
      // now, as in any other wait, and the read goes on only when the
      // run does.
      takeNotedSignal();
      continue;
    }
    if (n < 0) {
      // Bytes read before the error are delivered; the next read meets it
      // again.
      if (got == 0) error = lastError();
      break;
    }
    // A regular file hands over less than asked only at the end of its data;
    // a larger request than one read takes (Linux: 0x7ffff000 bytes) reads
    // on.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  takeNotedSignal();
  return {got, error};
}

// A stream is written in pieces that fit the room ppoll reports: a pipe
// that reports room takes PIPE_BUF bytes without waiting. A noted console
// event is taken between two pieces: a write that waits for a reader is
// given up for it.
IoResult writeStream(int descriptor, const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t piece = std::min<std::size_t>(size - done, PIPE_BUF);
    waitUntilReady(descriptor, POLLOUT);
    const ssize_t n = ::write(descriptor, bytes + done, piece);
    const int error = errno;
    releaseSignals();
    if (n < 0 && error == EINTR) continue;
    if (n < 0) {
      // A terminal whose window was closed fails its writes.
      if (error == EIO && terminalHasGone(descriptor)) endByEvent(InterruptEvent::windowClose);
      return {done, static_cast<ErrorCode>(error)};
    }
    done += static_cast<std::size_t>(n);
  }
  return {size, 0};
}

// Where a request to an immediate descriptor begins, taken before its
// first call: a request that fails is cut back to it, whatever count the
// system reported (a file system that stores part of a request may answer
// EINTR, 0 bytes reported). A file opened for appending begins each write
// at its end. -1: the descriptor has no position (a pipe would not come
// here; a device may).
off_t requestStart(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags >= 0 && (flags & O_APPEND)) {
    struct stat info {};
    return fstat(descriptor, &info) == 0 ? info.st_size : -1;
  }
  return ::lseek(descriptor, 0, SEEK_CUR);
}

// Cuts a failed request off the file, back to where it began: a request
// either reaches a file whole or not at all.
void cutBackTo(int descriptor, off_t start) {
  if (start >= 0 && ::ftruncate(descriptor, start) == 0) ::lseek(descriptor, start, SEEK_SET);
}

// One request to an immediate descriptor, written whole unless the system
// refuses it.
IoResult writeImmediate(int descriptor, const char* bytes, std::size_t size) {
  takeNotedSignal();
  const off_t start = requestStart(descriptor);
  std::size_t done = 0;
  ErrorCode error = 0;
  while (done < size) {
    const ssize_t n = systemCalls.write(descriptor, bytes + done, size - done);
    if (n >= 0) [[likely]] {
      done += static_cast<std::size_t>(n);
    } else if (errno == EINTR) {
      // The write waited after all (a stalled network file system) and a
      // signal ended the wait. It cannot finish: what it stored is cut
      // off, so that no torn record stays, and the signal is taken. When
      // the run goes on, so does the request, from its start.
      if (notedSignal != 0) {
        cutBackTo(descriptor, start);
        done = 0;
        takeNotedSignal();
      }
    } else {
      error = lastError();
      break;
    }
  }
  // What a failed request stored (a disk that filled up, a file-size
  // limit) is cut off again.
  if (done < size) cutBackTo(descriptor, start);
  takeNotedSignal();
  return {done, error};
}

IoResult writeWhole(int descriptor, const void* bytes, std::size_t size) {
  const char* from = static_cast<const char*>(bytes);
  if (kindOf(descriptor) == Kind::immediate) [[likely]]
    return writeImmediate(descriptor, from, size);
  return writeStream(descriptor, from, size);
}

// An immediate write that did not end as usual: whatever the system's call
// stored is cut off, and the request goes the whole way from the file as it
// was. The system's error is still the call's. The call moved the position
// by the count it reported, and not at all when it failed, so the request
// began at the position less that count; a file opened for appending began
// at an end that another writer may have moved since, and is not cut after
// a failed call.
[[gnu::noinline]] IoResult finishImmediateWrite(int descriptor, const void* bytes, std::size_t size,
                                                ssize_t written) {
  if (written >= 0 && static_cast<std::size_t>(written) == size) {
    // Whole, and a signal noted meanwhile: taken before the result is used.
    takeNotedSignal();
    return {size, 0};
  }
  const int error = errno;
  const int flags = fcntl(descriptor, F_GETFL);
  const bool appending = flags >= 0 && (flags & O_APPEND);
  const off_t position = ::lseek(descriptor, 0, SEEK_CUR);
  if (position >= 0 && (written >= 0 || !appending))
    cutBackTo(descriptor, position - (written > 0 ? static_cast<off_t>(written) : 0));
  if (written < 0 && error != EINTR) return {0, static_cast<ErrorCode>(error)};
  return writeWhole(descriptor, bytes, size);
}

}  // namespace

IoResult readFile(Handle handle, void* buffer, std::size_t size) {
  const int descriptor = descriptorOf(handle);
  if (kindOf(descriptor) == Kind::immediate) return readImmediate(descriptor, buffer, size);
  return readStream(descriptor, buffer, size);
}

IoResult writeFile(Handle handle, const void* bytes, std::size_t size) {
  return writeWhole(descriptorOf(handle), bytes, size);
}

bool isImmediate(Handle handle) {
  const int descriptor = descriptorOf(handle);
  return descriptor >= 0 && kindOf(descriptor) == Kind::immediate;
}

// A record to an immediate descriptor with no signal noted is the system's
// write and nothing around it: the noted signal tested before it and once
// more after. Every other request, and what such a call did not finish,
// goes the whole way (writeWhole). Its pair is in doc/benchmark.md, "Speed
// devices".
IoResult writeImmediate(Handle handle, const void* bytes, std::size_t size) {
  const int descriptor = descriptorOf(handle);
  if (notedSignal == 0) [[likely]] {
    const ssize_t written = systemCalls.write(descriptor, bytes, size);
    if (static_cast<std::size_t>(written) == size && notedSignal == 0) [[likely]]
      return {size, 0};
    return finishImmediateWrite(descriptor, bytes, size, written);
  }
  return writeWhole(descriptor, bytes, size);
}

ErrorCode truncateAtPosition(Handle handle) {
  const int descriptor = descriptorOf(handle);
  const int flags = fcntl(descriptor, F_GETFL);
  // A file opened for appending ("rtpentry >> log") has its end at the
  // position after every write: there is nothing to cut, and a file that
  // may only be appended to (chattr +a) would refuse the cut.
  if (flags >= 0 && (flags & O_APPEND)) return 0;
  off_t position = ::lseek(descriptor, 0, SEEK_CUR);
  if (position < 0) return lastError();
  if (::ftruncate(descriptor, position) != 0) {
    ErrorCode error = lastError();
    // A descriptor opened for reading only refuses the cut with EINVAL or
    // EBADF: what that means is that writing is not permitted. Any other
    // refusal (a device, a FIFO: EINVAL) keeps its own error.
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return EACCES;
    return error;
  }
  return 0;
}

ErrorCode movePosition(Handle handle, std::int64_t offset) {
  return ::lseek(descriptorOf(handle), static_cast<off_t>(offset), SEEK_CUR) < 0 ? lastError() : 0;
}

void writeErrorText(const char* text, std::size_t size) {
  // Text mode: every LF goes out as CR LF, in one request.
  TextModeText out(text, size);
  if (!out.ok()) return;
  writeWhole(STDERR_FILENO, out.data(), out.size());
}

// --- 5. Error texts, the stack, the run's start and end, the seams ---------

std::size_t errorText(ErrorCode code, char* text, std::size_t capacity) {
  char buffer[256];
  // The GNU strerror_r returns its text, which need not be in the buffer.
  const char* found = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  if (!found || std::strncmp(found, "Unknown error", 13) == 0) return 0;
  const std::size_t length = std::min(std::strlen(found), capacity);
  std::memcpy(text, found, length);
  return length;
}

StackWalk walkStack(StackFrame* frames, int capacity) {
  void* addresses[64];
  int wanted = capacity < 64 ? capacity : 64;
  int count = backtrace(addresses, wanted);
  StackWalk walk{true, false, 0};
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    StackFrame& frame = frames[walk.count];
    auto address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    const char* module = "Unknown";
    std::uintptr_t base = 0;
    if (dladdr(addresses[i], &info) && info.dli_fname) {
      module = info.dli_fname;
      if (const char* slash = std::strrchr(module, '/')) module = slash + 1;
      base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    }
    std::strncpy(frame.module, module, sizeof frame.module - 1);
    frame.module[sizeof frame.module - 1] = '\0';
    // A 64-bit address does not fit the column; its offset in the module
    // does, and that is what a symbolizer takes.
    frame.programCounter = static_cast<std::uint32_t>(address - base);
    ++walk.count;
  }
  return walk;
}

void maskFloatingPointTraps() {
  fedisableexcept(FE_ALL_EXCEPT);
}

void claimEndOfRun() {
  // A signal noted before the claim came first: it ends the run instead.
  takeNotedSignal();
  ending = true;
}

void exitProcess(std::uint32_t status) {
  // The normal end claims here. A console event noted from the claim on is
  // dropped; a signal that ends the process still does. No write is in
  // progress: there is no other thread. _exit: every record has been
  // written with its own call, and nothing is buffered.
  claimEndOfRun();
  _exit(static_cast<int>(status & 0xFFu));
}

namespace posix_seam {

void setBetweenCheckAndWait(Call call) {
  betweenCheckAndWait = call;
}

void setImmediateCalls(ImmediateRead read, ImmediateWrite write) {
  systemCalls.read = read ? read : ::read;
  systemCalls.write = write ? write : ::write;
}

}  // namespace posix_seam
}  // namespace platform
