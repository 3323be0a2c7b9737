// The platform on Linux and other POSIX systems.
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fenv.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/full_path.h"
#include "platform/platform.h"
#include "platform/process_end.h"
#include "platform/text_mode.h"

namespace platform {
namespace {

int fd(Handle handle) {
  return static_cast<int>(handle);
}

// The interrupt thread and the descriptor table. Threads that share a
// descriptor table pay for it in every system call on a descriptor: the
// kernel takes and drops a reference to the open file, and for read and
// write it also locks the file position, which a process of one thread
// skips. Measured on Linux 6.x that is about 5 % of a small write, and the
// program makes one write per record. So the interrupt thread gives up the
// shared table for a copy of its own (unshare), and the main thread's calls
// go as in a process of one thread. The descriptors the main thread opens
// later are not in the copy: on the interrupt thread every call on a handle
// first takes a duplicate of the main thread's descriptor (pidfd_getfd),
// which refers to the same open file, and closes it afterwards. Closing a
// handle there closes the duplicate: the close reports what a close of the
// file reports, and the main thread's descriptor goes with the process,
// which ends right after. Without pidfd_getfd (before Linux 5.6, or refused
// by a filter) the table stays shared.
#if defined(__linux__) && defined(SYS_pidfd_open) && defined(SYS_pidfd_getfd)
constexpr bool kCanUseOwnTable = true;
#else
constexpr bool kCanUseOwnTable = false;
#endif

// Set on the interrupt thread once it works on a table of its own; the
// process's descriptors are then reached through mainThread, a pidfd.
thread_local bool onOwnTable = false;
thread_local int mainThread = -1;

int duplicateFromMainThread([[maybe_unused]] int pidfd, [[maybe_unused]] int descriptor) {
#if defined(SYS_pidfd_getfd)
  return static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, descriptor, 0));
#else
  return -1;
#endif
}

// A handle as a descriptor of the calling thread's table.
class Descriptor {
 public:
  explicit Descriptor(Handle handle) : number_(fd(handle)) {
    if (!onOwnTable) return;
    const int local = duplicateFromMainThread(mainThread, number_);
    if (local >= 0) {
      number_ = local;
      duplicate_ = true;
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (duplicate_) ::close(number_);
  }

  int get() const { return number_; }
  // Closes the descriptor: the handle's own, or the duplicate.
  int close() {
    duplicate_ = false;
    return ::close(number_);
  }

 private:
  int number_;
  bool duplicate_ = false;
};

// Called first thing on the interrupt thread. The probe runs while the
// table is still shared: what works on it works after the copy is made.
void useOwnDescriptorTable() {
  if (!kCanUseOwnTable) return;
#if defined(SYS_pidfd_open)
  const pid_t process = getpid();
  const int probe = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
  if (probe < 0) return;
  const int copy = duplicateFromMainThread(probe, probe);
  if (copy >= 0) ::close(copy);
  ::close(probe);
  if (copy < 0 || unshare(CLONE_FILES) != 0) return;
  mainThread = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
  onOwnTable = mainThread >= 0;
#endif
}

// read(2) and write(2) as plain system calls. The library's functions are
// cancellation points, which in a process with a second thread costs two
// atomic updates per call; no thread of this program is ever cancelled.
ssize_t readSystem(int descriptor, void* buffer, std::size_t size) {
#if defined(__linux__)
  return ::syscall(SYS_read, descriptor, buffer, size);
#else
  return ::read(descriptor, buffer, size);
#endif
}

ssize_t writeSystem(int descriptor, const void* bytes, std::size_t size) {
#if defined(__linux__)
  return ::syscall(SYS_write, descriptor, bytes, size);
#else
  return ::write(descriptor, bytes, size);
#endif
}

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

ErrorCode lastError() {
  return static_cast<ErrorCode>(errno);
}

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

// A terminal, also one that has hung up (it then fails its own queries with
// EIO).
bool isTerminal(int descriptor) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  return isatty(descriptor) || errno == EIO;
}

// A terminal that has hung up: its window was closed. Its reads then return
// nothing, and its own queries fail with EIO.
bool isHungUpTerminal(int descriptor) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  return !isatty(descriptor) && errno == EIO;
}

bool isRegularFile(int descriptor) {
  struct stat info {};
  return fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

// --- Interrupts -------------------------------------------------------------

InterruptHandler interruptHandler = nullptr;

// An interrupt, from the interrupt thread or from a call that met one. The
// first end wins: the handler runs only in the thread that claims the end,
// and a thread that finds the end claimed by another waits to be ended.
void deliverInterrupt(InterruptEvent event) {
  if (interruptHandler && process_end::claim()) {
    interruptHandler(event);
    // The handler left the event to the platform: the run goes on.
    process_end::giveBack();
  }
  process_end::waitWhileAnotherThreadEnds();
}

InterruptEvent eventOf(int signal) {
  return signal == SIGINT    ? InterruptEvent::controlC
         : signal == SIGQUIT ? InterruptEvent::controlBreak
                             : InterruptEvent::windowClose;
}

// Without an interrupt thread, a signal handler only notes the signal; the
// main thread takes it at its next read, write or open, and a call that
// waits returns early for it (EINTR). 0: none noted.
volatile sig_atomic_t notedSignal = 0;

void noteSignal(int signal) {
  notedSignal = signal;
}

// True when a noted interrupt is to end the run: a call that waits gives up
// for it.
bool interruptNoted() {
  return notedSignal != 0 && !process_end::ending;
}

void takeNotedInterrupt() {
  int signal = notedSignal;
  if (signal == 0 || process_end::thisThreadEnds) return;
  notedSignal = 0;
  deliverInterrupt(eventOf(signal));
}

}  // namespace

ErrorKind classifyError(ErrorCode code) {
  switch (code) {
    case 0:
      return ErrorKind::none;
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::fileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ErrorKind::accessDenied;
    case ENXIO:
    case ENODEV:
      return ErrorKind::invalidDrive;
    case EEXIST:
      return ErrorKind::fileExists;
    case ENAMETOOLONG:
      return ErrorKind::badName;
    case EMFILE:
    case ENFILE:
      return ErrorKind::tooManyOpenFiles;
    case EPIPE:
      return ErrorKind::brokenPipe;
    case EINTR:
      return ErrorKind::aborted;
    default:
      return ErrorKind::other;
  }
}

std::string errorText(ErrorCode code) {
  char buffer[256];
  // The GNU strerror_r returns its text, which need not be in the buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  if (!text || std::strncmp(text, "Unknown error", 13) == 0) return {};
  return text;
}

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
  // FIFO that is to be created or replaced. A FIFO read as an existing
  // input waits for its writer, as any reader of a FIFO does.
  const bool noWait =
      exists && !S_ISREG(named.st_mode) && !(fifo && disposition == Disposition::openExisting);
  if (noWait) flags |= O_NONBLOCK;
  int descriptor;
  for (;;) {
    descriptor = ::open(path.c_str(), flags, 0666);
    if (descriptor >= 0 || errno != EINTR) break;
    takeNotedInterrupt();
  }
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
  return {descriptor, 0};
}

IoResult readFile(Handle handle, void* buffer, std::size_t size) {
  takeNotedInterrupt();
  Descriptor descriptor(handle);
  const int fd = descriptor.get();
  char* into = static_cast<char*>(buffer);
  std::size_t got = 0;
  for (;;) {
    ssize_t n = readSystem(fd, into + got, size - got);
    if (n < 0) {
      int error = errno;
      if (error == EINTR) takeNotedInterrupt();
      // A terminal whose window was closed fails its reads (EIO) before, or
      // instead of, the SIGHUP that says so: it is the same event.
      if (error == EIO && isTerminal(fd)) deliverInterrupt(InterruptEvent::windowClose);
      if (got > 0) return {got, 0};  // the next read meets the error again
      return {0, static_cast<ErrorCode>(error)};
    }
    // The closed window again, when the terminal hung up before the read.
    if (n == 0 && got == 0 && isHungUpTerminal(fd)) deliverInterrupt(InterruptEvent::windowClose);
    got += static_cast<std::size_t>(n);
    // A disk file hands over less than asked only at the end of its data;
    // a larger request than one read takes (Linux: 0x7ffff000 bytes) reads
    // on. A stream hands over what it has.
    if (n == 0 || got == size || !isRegularFile(fd)) break;
  }
  return {got, 0};
}

namespace {

// One request, written whole unless the system refuses it. A process that
// ends while another thread is inside write(2) can have that write cut
// short, leaving a torn record in a file: writeFile holds the write guard
// for the request, so that the end waits for it (process_end.h).
IoResult writeWhole(Handle handle, const void* bytes, std::size_t size) {
  Descriptor descriptor(handle);
  const int fd = descriptor.get();
  const char* next = static_cast<const char*>(bytes);
  std::size_t left = size;
  ErrorCode error = 0;
  while (left > 0) {
    ssize_t n = writeSystem(fd, next, left);
    if (n >= 0) {
      next += n;
      left -= static_cast<std::size_t>(n);
      // A write that waits for a reader is given up for a noted interrupt.
      if (left == 0 || !interruptNoted()) continue;
      error = EINTR;
    } else if (errno == EINTR && !interruptNoted()) {
      continue;
    } else {
      error = lastError();
    }
    break;
  }
  if (left == 0) return {size, 0};
  // A request either reaches a file whole or not at all: a part written
  // before the failure (a disk that filled up, a file-size limit) is cut
  // off again.
  std::size_t written = size - left;
  if (written > 0 && isRegularFile(fd)) {
    off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end >= 0 && ::ftruncate(fd, end - static_cast<off_t>(written)) == 0)
      ::lseek(fd, end - static_cast<off_t>(written), SEEK_SET);
  }
  return {written, error};
}

}  // namespace

IoResult writeFile(Handle handle, const void* bytes, std::size_t size) {
  takeNotedInterrupt();
  IoResult result;
  {
    process_end::WriteGuard guard;
    result = writeWhole(handle, bytes, size);
  }
  // Outside the guard: the end that follows waits for no write of its own.
  if (result.error == EIO && isTerminal(Descriptor(handle).get()))
    deliverInterrupt(InterruptEvent::windowClose);
  if (result.error == EINTR) takeNotedInterrupt();
  return result;
}

ErrorCode truncateAtPosition(Handle handle) {
  Descriptor descriptor(handle);
  const int fd = descriptor.get();
  off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return lastError();
  if (::ftruncate(fd, position) != 0) {
    ErrorCode error = lastError();
    // A descriptor opened for reading only refuses the cut with EINVAL or
    // EBADF: what that means is that writing is not permitted. Any other
    // refusal (a device, a FIFO: EINVAL) keeps its own error.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return EACCES;
    return error;
  }
  return 0;
}

ErrorCode movePosition(Handle handle, std::int64_t offset) {
  Descriptor descriptor(handle);
  return ::lseek(descriptor.get(), static_cast<off_t>(offset), SEEK_CUR) < 0 ? lastError() : 0;
}

ErrorCode closeFile(Handle handle) {
  Descriptor descriptor(handle);
  return descriptor.close() == 0 ? 0 : lastError();
}

Handle standardHandle(StandardStream stream) {
  int descriptor = stream == StandardStream::input    ? STDIN_FILENO
                   : stream == StandardStream::output ? STDOUT_FILENO
                                                      : STDERR_FILENO;
  if (standardDescriptors().missing[descriptor]) return kInvalidHandle;
  return fcntl(Descriptor(descriptor).get(), F_GETFD) < 0 ? kInvalidHandle : descriptor;
}

HandleKind classifyHandle(Handle handle) {
  struct stat info {};
  if (fstat(Descriptor(handle).get(), &info) != 0) return HandleKind::other;
  if (S_ISREG(info.st_mode)) return HandleKind::disk;
  if (S_ISCHR(info.st_mode)) return HandleKind::character;
  return HandleKind::other;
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

void writeErrorText(const char* text, std::size_t size) {
  // Text mode: every LF goes out as CR LF, in one write.
  TextModeText out(text, size);
  if (!out.ok()) return;
  // Not under the write guard: the line of an interrupt must get out also
  // while the main thread's write blocks.
  process_end::waitWhileAnotherThreadEnds();
  writeWhole(STDERR_FILENO, out.data(), out.size());
}

void* allocate(std::size_t size) {
  return std::malloc(size ? size : 1);
}
void* reallocate(void* block, std::size_t size) {
  return std::realloc(block, size ? size : 1);
}
void release(void* block) {
  std::free(block);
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

void yieldOnce() {
  takeNotedInterrupt();
  sched_yield();
}

namespace {

// The three signals that stand for console events. They are blocked in
// every thread, and one thread takes them with sigwait, so the handler runs
// as ordinary code and never inside an asynchronous signal handler.
sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, SIGHUP);
  return set;
}

void* takeInterrupts(void*) {
  useOwnDescriptorTable();
  sigset_t set = interruptSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    deliverInterrupt(eventOf(signal));
  }
  return nullptr;
}

}  // namespace

void registerInterruptHandler(InterruptHandler handler) {
  interruptHandler = handler;
  // A reader that has gone away, and a write beyond the file-size limit,
  // are failed writes (diagnostic 38), not signals that end the process
  // without a word.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  sigset_t set = interruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, takeInterrupts, nullptr) == 0) {
    pthread_detach(thread);
    return;
  }
  // The system gives no thread (an address-space or process limit): the
  // signals are only noted by a handler, and the main thread takes them in
  // its reads, writes and opens. No SA_RESTART: a call that waits (for a
  // line, for a reader) returns with EINTR.
  struct sigaction noting {};
  noting.sa_handler = noteSignal;
  noting.sa_mask = set;
  noting.sa_flags = 0;
  for (int signal : {SIGINT, SIGQUIT, SIGHUP}) sigaction(signal, &noting, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void maskFloatingPointTraps() {
  fedisableexcept(FE_ALL_EXCEPT);
}

void claimEndOfRun() {
  while (!process_end::claim()) process_end::waitWhileAnotherThreadEnds();
}

void exitProcess(std::uint32_t status) {
  // _exit: another thread may still be inside a statement, so no static
  // destructors run; every record has been written with its own call, and
  // none is being written now (the write guard).
  process_end::claimAndWaitForWrites();
  _exit(static_cast<int>(status & 0xFFu));
}

}  // namespace platform
