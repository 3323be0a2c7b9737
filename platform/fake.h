// Controls of the in-memory platform that tests link instead of the system's.
//
// Files live in a map from absolute path to bytes; the standard streams are
// strings; any platform call can be made to fail with any error; the exit
// status is thrown as ExitCalled instead of ending the process.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform::fake {

// Error codes of the fake, with the meanings classifyError gives them.
enum Error : ErrorCode {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidDrive = 15,
  kWriteProtect = 19,
  kWriteFault = 29,
  kSharingViolation = 32,
  kHandleEof = 38,
  kFileExists = 80,
  kBrokenPipe = 109,
  kDiskFull = 112,
  kInvalidName = 123,
  kNoText = 317,  // an error for which the system has no text
  kAborted = 995,
};

// Thrown by exitProcess.
struct ExitCalled {
  std::uint32_t status;
};

// Forgets files, streams, failures, counters and the interrupt handler.
// The working directory becomes "/work".
void reset();

void setWorkingDirectory(const std::string& directory);

void addFile(const std::string& path, const std::string& bytes);
// A FIFO holding `bytes` from a writer that sends them in pieces of `piece`
// bytes: each read returns at most one piece, and the end follows the last.
void addPipe(const std::string& path, const std::string& bytes, std::size_t piece);
void addDirectory(const std::string& path);
// The platform gets a device for the reserved name ("COM1", "PRN", ...),
// which it opens as the file of the same name in the working directory.
// Without one the name is an ordinary file name.
void addDevice(const std::string& reservedName);
// Whether a reserved name means its device also where a file of that name
// exists, as on Windows. By default, as on POSIX, the file is meant.
void setReservedNamesAlwaysDevices(bool always);
// A write-protected file: opening it for writing is refused with
// kAccessDenied, opening it for reading succeeds.
void setWriteProtected(const std::string& path, bool writeProtected);
void removeFile(const std::string& path);
bool hasFile(const std::string& path);
std::string fileContents(const std::string& path);

// Standard input plays `bytes`. A character device delivers at most one line
// per read, as a terminal does; a disk file is seekable; `other` (a pipe)
// delivers whatever is asked for.
void setStandardInput(const std::string& bytes, HandleKind kind = HandleKind::character);
// Bytes of standard input not read yet, counted from its position.
std::string unreadStandardInput();
void setStandardOutputKind(HandleKind kind);
// Standard output or error writes the file at `path` instead of its string,
// from the file's start, as "> path" leaves it: the file is held for
// writing, and an open of it fails with kSharingViolation.
void redirectStandardStream(StandardStream stream, const std::string& path);
// Standard output or error appends to the file at `path`, as ">> path"
// leaves it: the file keeps its bytes, and every write goes to its end.
void appendStandardStream(StandardStream stream, const std::string& path);
// A file that may only be appended to (chattr +a): a cut of it is refused
// with kAccessDenied, and so is an open for writing.
void setAppendOnly(const std::string& path, bool appendOnly);
void setStandardHandleMissing(StandardStream stream);
std::string standardOutput();
std::string standardError();

// Platform calls are counted from 1 in the order they are made.
std::uint64_t callCount();
// Makes call number `call` fail with `error`. A call that reports no error
// code fails in its own way: standardHandle gives kInvalidHandle,
// attributesExist false, fullPath an empty name, allocate nullptr,
// walkStack an unavailable walk.
void failCall(std::uint64_t call, ErrorCode error);
// Makes the `occurrence`-th call of the named operation fail; names are the
// platform function names ("openFile", "readFile", "writeFile", ...).
void failOperation(const std::string& operation, ErrorCode error, int occurrence = 1);
// The operation name of every call so far, one per line.
std::string callLog();

// Blocks handed out by allocate and not yet released.
std::size_t outstandingAllocations();
std::size_t openHandleCount();

// Calls the registered interrupt handler on the calling thread.
bool raiseInterrupt(InterruptEvent event);
// An interrupt that arrives at the `occurrence`-th call of `operation`, as a
// signal arrives at a call on POSIX: the handler runs on the calling thread
// as that call begins, unless an end of the run has claimed the end before
// (claimEndOfRun); then it is dropped, for the first end wins.
void raiseInterruptAtCall(const std::string& operation, int occurrence, InterruptEvent event);

// The stack walk reports these frames ("rtpentry" at increasing addresses);
// `failAfter` >= 0 makes the walk fail after that many frames.
void setStackWalk(bool available, int frames, int failAfter = -1);

}  // namespace platform::fake
