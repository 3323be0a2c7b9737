// The platform in a WebAssembly runtime, through WASI and its C library: the
// page in a browser, or the page's host under Node beside the Linux build.
//
// The runtime gives the program a working directory (preopened) holding its
// files, and the console on the standard streams. There is one thread and
// no signals: the host answers a console read that waits for the user with
// EINTR when the user stops the run, and that read takes the interrupt as
// control-C. Nothing else can come between two calls of the program.
//
// The page's host lets the program wait for the user without blocking the
// browser: the build instruments the program (binaryen's asyncify) so that a
// read can unwind the call stack into memory and be resumed later. That
// memory is the suspension area below, which the host finds by its export.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/descriptors.h"
#include "platform/full_path.h"
#include "platform/platform.h"
#include "platform/text_mode.h"

namespace platform {
namespace {

ErrorCode lastError() {
  return static_cast<ErrorCode>(errno);
}

// The null device has no descriptor: reads meet the end at once, writes
// vanish. Every open of it gets this handle.
constexpr Handle kNullDevice = -2;
constexpr const char* kNullDeviceName = "/dev/null";

// The working directory: PWD from the host when it is absolute (the Node
// runner gives the directory it preopened), else the root, where the page
// puts the user's files.
std::string workingDirectory() {
  const char* pwd = std::getenv("PWD");
  return pwd && pwd[0] == '/' ? pwd : "/";
}

std::string absolute(const std::string& path) {
  return resolvePath(workingDirectory(), path, PATH_MAX);
}

// --- Who holds which file -----------------------------------------------------
//
// Other openers may read a held file but not write it. WASI has no locks, so
// the program keeps its own table of the files it holds open: a file is
// known by its device and inode.

struct HeldFile {
  int descriptor = -1;
  dev_t device = 0;
  ino_t inode = 0;
  bool writes = false;
};

constexpr int kMostHeldFiles = 64;
HeldFile heldFiles[kMostHeldFiles];

HeldFile* heldBy(int descriptor) {
  for (HeldFile& held : heldFiles)
    if (held.descriptor == descriptor) return &held;
  return nullptr;
}

bool sameFile(const struct stat& a, dev_t device, ino_t inode) {
  return a.st_dev == device && a.st_ino == inode;
}

// True when opening `file` with `access` would break the sharing rule: a
// writer while anyone holds it, or a reader while someone writes it. The
// standard output and error hold the file they write to.
bool heldAgainst(const struct stat& file, Access access) {
  for (const HeldFile& held : heldFiles) {
    if (held.descriptor >= 0 && sameFile(file, held.device, held.inode) &&
        (access == Access::readWrite || held.writes))
      return true;
  }
  for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat info {};
    if (fstat(stream, &info) == 0 && S_ISREG(info.st_mode) &&
        sameFile(file, info.st_dev, info.st_ino))
      return true;
  }
  return false;
}

bool isRegularFile(int descriptor) {
  struct stat info {};
  return fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

// --- Interrupts -------------------------------------------------------------

InterruptHandler interruptHandler = nullptr;
bool endClaimed = false;

// The host's Stop, met by a console read. The handler ends the process; an
// interrupt that finds the end claimed (a diagnostic being written) waits
// for nothing, as there is no other thread: it is dropped.
void deliverInterrupt(InterruptEvent event) {
  if (interruptHandler && !endClaimed) interruptHandler(event);
}

// The suspension area: the asyncify data header (where the saved stack goes
// on, and where it must end) and the room for the saved stack. The console
// read sits about a dozen calls deep; this is many times their locals.
struct SuspensionArea {
  unsigned char* next;
  unsigned char* end;
  alignas(16) unsigned char stack[64 * 1024];
};
SuspensionArea suspensionArea{
    suspensionArea.stack, suspensionArea.stack + sizeof suspensionArea.stack, {}};

}  // namespace

extern "C" __attribute__((export_name("rtpentry_suspension_area"))) void* rtpentrySuspensionArea() {
  return &suspensionArea;
}

std::size_t errorText(ErrorCode code, char* text, std::size_t capacity) {
  const char* found = std::strerror(static_cast<int>(code));
  if (!found || std::strcmp(found, "No error information") == 0) return 0;
  const std::size_t length = std::min(std::strlen(found), capacity);
  std::memcpy(text, found, length);
  return length;
}

OpenResult openFile(const std::string& path, Access access, Disposition disposition) {
  const std::string name = absolute(path);
  if (name == kNullDeviceName) return {kNullDevice, 0};
  HeldFile* free = heldBy(-1);
  if (!free) return {kInvalidHandle, EMFILE};
  int flags = access == Access::readWrite ? O_RDWR : O_RDONLY;
  if (disposition == Disposition::openAlways) flags |= O_CREAT;
  const int descriptor = ::open(name.c_str(), flags, 0666);
  if (descriptor < 0) return {kInvalidHandle, lastError()};

  struct stat info {};
  if (fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(descriptor);
    return {kInvalidHandle, EISDIR};
  }
  if (heldAgainst(info, access)) {
    // Held by another opener: report it as a sharing conflict.
    ::close(descriptor);
    return {kInvalidHandle, EAGAIN};
  }
  *free = {descriptor, info.st_dev, info.st_ino, access == Access::readWrite};
  return {descriptor, 0};
}

IoResult readFile(Handle handle, void* buffer, std::size_t size) {
  if (handle == kNullDevice) return {0, 0};
  const int descriptor = descriptorOf(handle);
  char* into = static_cast<char*>(buffer);
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(descriptor, into + got, size - got);
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) deliverInterrupt(InterruptEvent::controlC);
      if (got > 0) return {got, 0};  // the next read meets the error again
      return {0, static_cast<ErrorCode>(error)};
    }
    got += static_cast<std::size_t>(n);
    // A disk file hands over less than asked only at the end of its data;
    // a stream (the console) hands over what it has.
    if (n == 0 || got == size || !isRegularFile(descriptor)) break;
  }
  return {got, 0};
}

// Every write goes the whole way here.
bool isImmediate(Handle) {
  return false;
}
IoResult writeImmediate(Handle handle, const void* bytes, std::size_t size) {
  return writeFile(handle, bytes, size);
}

IoResult writeFile(Handle handle, const void* bytes, std::size_t size) {
  if (handle == kNullDevice) return {size, 0};
  const int descriptor = descriptorOf(handle);
  const char* next = static_cast<const char*>(bytes);
  std::size_t left = size;
  ErrorCode error = 0;
  while (left > 0) {
    const ssize_t n = ::write(descriptor, next, left);
    if (n < 0) {
      error = lastError();
      break;
    }
    next += n;
    left -= static_cast<std::size_t>(n);
  }
  if (left == 0) return {size, 0};
  // A request either reaches a file whole or not at all: a part written
  // before the failure is cut off again.
  const std::size_t written = size - left;
  if (written > 0 && isRegularFile(descriptor)) {
    const off_t end = ::lseek(descriptor, 0, SEEK_CUR);
    if (end >= 0 && ::ftruncate(descriptor, end - static_cast<off_t>(written)) == 0)
      ::lseek(descriptor, end - static_cast<off_t>(written), SEEK_SET);
  }
  return {written, error};
}

ErrorCode truncateAtPosition(Handle handle) {
  if (handle == kNullDevice) return EINVAL;
  const int descriptor = descriptorOf(handle);
  // A file opened for reading only may not be cut.
  if (const HeldFile* held = heldBy(descriptor); held && !held->writes) return EACCES;
  const off_t position = ::lseek(descriptor, 0, SEEK_CUR);
  if (position < 0) return lastError();
  return ::ftruncate(descriptor, position) == 0 ? 0 : lastError();
}

ErrorCode movePosition(Handle handle, std::int64_t offset) {
  if (handle == kNullDevice) return 0;
  return ::lseek(descriptorOf(handle), static_cast<off_t>(offset), SEEK_CUR) < 0 ? lastError() : 0;
}

ErrorCode closeFile(Handle handle) {
  if (handle == kNullDevice) return 0;
  if (HeldFile* held = heldBy(descriptorOf(handle))) *held = {};
  return ::close(descriptorOf(handle)) == 0 ? 0 : lastError();
}

Handle standardHandle(StandardStream stream) {
  const int descriptor = stream == StandardStream::input    ? STDIN_FILENO
                         : stream == StandardStream::output ? STDOUT_FILENO
                                                            : STDERR_FILENO;
  struct stat info {};
  return fstat(descriptor, &info) == 0 ? descriptor : kInvalidHandle;
}

HandleKind classifyHandle(Handle handle) {
  if (handle == kNullDevice) return HandleKind::character;
  struct stat info {};
  if (fstat(descriptorOf(handle), &info) != 0) return HandleKind::other;
  if (S_ISREG(info.st_mode)) return HandleKind::disk;
  if (S_ISCHR(info.st_mode)) return HandleKind::character;
  return HandleKind::other;
}

bool attributesExist(const std::string& path) {
  const std::string name = absolute(path);
  struct stat info {};
  return name == kNullDeviceName || ::stat(name.c_str(), &info) == 0;
}

std::string fullPath(const std::string& name, std::size_t maxLength) {
  return resolvePath(workingDirectory(), name, maxLength);
}

std::string nullDeviceName() {
  return kNullDeviceName;
}

// The console is the standard streams alone: the printer, serial and
// console names are ordinary file names.
std::string deviceName(const std::string&) {
  return {};
}

// A chosen or dropped file may be called "con.itp" or "nul": a name is a
// device only where no file has it.
bool reservedNamesAlwaysDevices() {
  return false;
}

void writeErrorText(const char* text, std::size_t size) {
  // Text mode: every LF goes out as CR LF, in one write.
  TextModeText out(text, size);
  if (!out.ok()) return;
  const char* next = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, next, left);
    if (n <= 0) return;
    next += n;
    left -= static_cast<std::size_t>(n);
  }
}

// WebAssembly gives a program no view of its own call stack.
StackWalk walkStack(StackFrame*, int) {
  return {};
}

void yieldOnce() {
  sched_yield();
}

void registerInterruptHandler(InterruptHandler handler) {
  interruptHandler = handler;
}

// WebAssembly's floating point never traps.
void maskFloatingPointTraps() {}

// One thread: nobody else can be ending the run, and no write is in
// progress elsewhere.
void claimEndOfRun() {
  endClaimed = true;
}

void exitProcess(std::uint32_t status) {
  endClaimed = true;
  // The full 32-bit status reaches the host (proc_exit), which shows it.
  _Exit(static_cast<int>(status));
}

}  // namespace platform
