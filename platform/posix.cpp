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
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/text_mode.h"

namespace platform {
namespace {

int fd(Handle handle) {
  return static_cast<int>(handle);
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
  int flags = (access == Access::readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
  if (disposition == Disposition::openAlways) flags |= O_CREAT;
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), flags, 0666);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return {kInvalidHandle, lastError()};

  struct stat info {};
  if (fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(descriptor);
    return {kInvalidHandle, EISDIR};
  }
  if (S_ISREG(info.st_mode) && !lockWholeFile(descriptor, access)) {
    // Held by another opener: report it as a sharing conflict.
    ::close(descriptor);
    return {kInvalidHandle, EAGAIN};
  }
  return {descriptor, 0};
}

IoResult readFile(Handle handle, void* buffer, std::size_t size) {
  ssize_t n = ::read(fd(handle), buffer, size);
  if (n < 0) return {0, lastError()};
  return {static_cast<std::size_t>(n), 0};
}

namespace {

// The end of the process and the other thread. One thread claims the end:
// the interrupt thread before it calls the handler, any other thread in
// exitProcess. From then on the other thread writes nothing and ends
// nothing, it waits to be ended; so the first end (an interrupt, a
// diagnostic, the normal end) is the one that counts, with its status, and
// a unit that the handler disconnects cannot make the main thread report a
// failure of its own. A process that ends while another thread is inside
// write(2) can have that write cut short at a page boundary, leaving a torn
// record in a file; so each write request holds writeRequests, and
// exitProcess takes it before it ends the process, waiting no longer than
// kLongestWaitAtTheEnd for a write that blocks (a pipe nobody reads).
std::timed_mutex& writeRequests() {
  static std::timed_mutex lock;
  return lock;
}
constexpr std::chrono::seconds kLongestWaitAtTheEnd{1};
std::atomic<bool> ending{false};
thread_local bool thisThreadEnds = false;

// True when the calling thread ends the process, now or from before.
bool claimTheEnd() {
  if (!thisThreadEnds && !ending.exchange(true)) thisThreadEnds = true;
  return thisThreadEnds;
}

// Returns only to the thread that ends the process, or when nobody does.
void waitWhileAnotherThreadEnds() {
  while (ending && !thisThreadEnds) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

IoResult writeWhole(Handle handle, const void* bytes, std::size_t size) {
  const char* next = static_cast<const char*>(bytes);
  std::size_t left = size;
  while (left > 0) {
    ssize_t n = ::write(fd(handle), next, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ErrorCode error = lastError();
      // A request either reaches a file whole or not at all: a part written
      // before the failure (a disk that filled up) is cut off again.
      std::size_t written = size - left;
      struct stat info {};
      if (written > 0 && fstat(fd(handle), &info) == 0 && S_ISREG(info.st_mode)) {
        off_t end = ::lseek(fd(handle), 0, SEEK_CUR);
        if (end >= 0 && ::ftruncate(fd(handle), end - static_cast<off_t>(written)) == 0)
          ::lseek(fd(handle), end - static_cast<off_t>(written), SEEK_SET);
      }
      return {written, error};
    }
    next += n;
    left -= static_cast<std::size_t>(n);
  }
  return {size, 0};
}

}  // namespace

IoResult writeFile(Handle handle, const void* bytes, std::size_t size) {
  waitWhileAnotherThreadEnds();
  std::lock_guard hold(writeRequests());
  return writeWhole(handle, bytes, size);
}

ErrorCode truncateAtPosition(Handle handle) {
  off_t position = ::lseek(fd(handle), 0, SEEK_CUR);
  if (position < 0) return lastError();
  if (::ftruncate(fd(handle), position) != 0) {
    // A descriptor opened for reading only refuses the cut with EINVAL or
    // EBADF; what it means is that writing is not permitted.
    return errno == EINVAL || errno == EBADF ? EACCES : lastError();
  }
  return 0;
}

ErrorCode movePosition(Handle handle, std::int64_t offset) {
  return ::lseek(fd(handle), static_cast<off_t>(offset), SEEK_CUR) < 0 ? lastError() : 0;
}

ErrorCode closeFile(Handle handle) {
  return ::close(fd(handle)) == 0 ? 0 : lastError();
}

Handle standardHandle(StandardStream stream) {
  int descriptor = stream == StandardStream::input    ? STDIN_FILENO
                   : stream == StandardStream::output ? STDOUT_FILENO
                                                      : STDERR_FILENO;
  if (standardDescriptors().missing[descriptor]) return kInvalidHandle;
  return fcntl(descriptor, F_GETFD) < 0 ? kInvalidHandle : descriptor;
}

HandleKind classifyHandle(Handle handle) {
  struct stat info {};
  if (fstat(fd(handle), &info) != 0) return HandleKind::other;
  if (S_ISREG(info.st_mode)) return HandleKind::disk;
  if (S_ISCHR(info.st_mode)) return HandleKind::character;
  return HandleKind::other;
}

bool attributesExist(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string fullPath(const std::string& name, std::size_t maxLength) {
  std::string joined;
  if (!name.starts_with('/')) {
    char directory[PATH_MAX];
    if (!getcwd(directory, sizeof directory)) return {};
    joined = directory;
    joined += '/';
  }
  joined += name;

  // Resolve "." and ".." as text; the disk is not consulted.
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  std::string result;
  for (std::string_view part : parts) {
    result += '/';
    result += part;
  }
  if (result.empty()) result = "/";
  return result.size() > maxLength ? std::string() : result;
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
  // Not under the write lock: the line of an interrupt must get out also
  // while the main thread's write blocks.
  waitWhileAnotherThreadEnds();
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
  sched_yield();
}

namespace {

InterruptHandler interruptHandler = nullptr;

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
  sigset_t set = interruptSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    InterruptEvent event = signal == SIGINT    ? InterruptEvent::controlC
                           : signal == SIGQUIT ? InterruptEvent::controlBreak
                                               : InterruptEvent::windowClose;
    if (interruptHandler && claimTheEnd()) {
      interruptHandler(event);
      // The handler left the event to the platform: the run goes on.
      thisThreadEnds = false;
      ending = false;
    }
    waitWhileAnotherThreadEnds();
  }
  return nullptr;
}

}  // namespace

void registerInterruptHandler(InterruptHandler handler) {
  interruptHandler = handler;
  // A reader that has gone away is a failed write (diagnostic 38), not a
  // signal that ends the process without a word.
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t set = interruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, takeInterrupts, nullptr) == 0) pthread_detach(thread);
}

void maskFloatingPointTraps() {
  fedisableexcept(FE_ALL_EXCEPT);
}

void exitProcess(std::uint32_t status) {
  // _exit: another thread may still be inside a statement, so no static
  // destructors run; every record has been written with its own call, and
  // none is being written now (writeRequests).
  if (!claimTheEnd()) waitWhileAnotherThreadEnds();
  static_cast<void>(writeRequests().try_lock_for(kLongestWaitAtTheEnd));
  _exit(static_cast<int>(status & 0xFFu));
}

}  // namespace platform
