// The platform on Windows, 32-bit and 64-bit, built with MinGW-w64.
//
// Handles are the system's HANDLE values; INVALID_HANDLE_VALUE is -1, the
// same bits as kInvalidHandle. Error codes are GetLastError values.
#include <windows.h>

// After windows.h, whose types they use.
#include <float.h>
#include <imagehlp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text_mode.h"
#include "platform/win32_process_end.h"

namespace platform {
namespace {

HANDLE toSystem(Handle handle) {
  return reinterpret_cast<HANDLE>(handle);
}
Handle fromSystem(HANDLE handle) {
  return reinterpret_cast<Handle>(handle);
}

ErrorCode lastError() {
  return static_cast<ErrorCode>(GetLastError());
}

// ReadFile and WriteFile take 32-bit counts.
DWORD requestSize(std::size_t size) {
  constexpr std::size_t kMaxRequest = 0x7FFFFFFFu;
  return static_cast<DWORD>(size < kMaxRequest ? size : kMaxRequest);
}

// The position of the handle, or -1 when it has none (a pipe or console).
std::int64_t currentPosition(HANDLE handle) {
  LONG high = 0;
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(handle, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32) |
                                   low);
}

ErrorCode moveTo(HANDLE handle, std::int64_t offset, DWORD from) {
  auto bits = static_cast<std::uint64_t>(offset);
  auto high = static_cast<LONG>(static_cast<DWORD>(bits >> 32));
  auto low = static_cast<LONG>(static_cast<DWORD>(bits & 0xFFFFFFFFu));
  SetLastError(NO_ERROR);
  DWORD result = SetFilePointer(handle, low, &high, from);
  if (result == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return lastError();
  return 0;
}

}  // namespace

ErrorKind classifyError(ErrorCode code) {
  switch (code) {
    case NO_ERROR:
      return ErrorKind::none;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ErrorKind::fileNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return ErrorKind::accessDenied;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
      return ErrorKind::invalidDrive;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorKind::fileExists;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ErrorKind::badName;
    case ERROR_TOO_MANY_OPEN_FILES:
      return ErrorKind::tooManyOpenFiles;
    case ERROR_HANDLE_EOF:
      return ErrorKind::endOfFile;
    case ERROR_BROKEN_PIPE:
      return ErrorKind::brokenPipe;
    case ERROR_OPERATION_ABORTED:
      return ErrorKind::aborted;
    default:
      return ErrorKind::other;
  }
}

std::size_t errorText(ErrorCode code, char* text, std::size_t capacity) {
  // Into the caller's area, not one the system allocates. A text longer
  // than the area fails the call (ERROR_INSUFFICIENT_BUFFER): no system
  // text comes near the diagnostic's area.
  const DWORD room = capacity > 0xFFFF ? 0xFFFF : static_cast<DWORD>(capacity);
  DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, room, nullptr);
  // The system's texts end with CR LF; the diagnostic adds its own.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  return length;
}

OpenResult openFile(const std::string& path, Access access, Disposition disposition) {
  DWORD desired = access == Access::readWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  DWORD creation = disposition == Disposition::openAlways ? OPEN_ALWAYS : OPEN_EXISTING;
  // FILE_SHARE_READ alone: a second opener may read, never write, and no
  // one may open for reading a file held for writing. A directory is
  // refused with ERROR_ACCESS_DENIED, since no backup semantics are asked.
  HANDLE handle = CreateFileA(path.c_str(), desired, FILE_SHARE_READ, nullptr, creation,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {kInvalidHandle, lastError()};
  return {fromSystem(handle), 0};
}

IoResult readFile(Handle handle, void* buffer, std::size_t size) {
  HANDLE system = toSystem(handle);
  char* into = static_cast<char*>(buffer);
  std::size_t got = 0;
  for (;;) {
    DWORD chunk = requestSize(size - got);
    DWORD n = 0;
    if (!ReadFile(system, into + got, chunk, &n, nullptr)) {
      if (got > 0) return {got, 0};  // the next read meets the error again
      return {0, lastError()};
    }
    got += n;
    // A disk file returns less than asked only at the end of its data; a
    // request larger than one ReadFile takes reads on.
    if (n < chunk || got == size || GetFileType(system) != FILE_TYPE_DISK) break;
  }
  return {got, 0};
}

namespace {

// One request, written whole unless the system refuses it.
IoResult writeWhole(HANDLE system, const void* bytes, std::size_t size) {
  const char* next = static_cast<const char*>(bytes);
  std::size_t left = size;
  while (left > 0) {
    DWORD put = 0;
    BOOL done = WriteFile(system, next, requestSize(left), &put, nullptr);
    if (!done || put == 0) {
      // A write that moves nothing would repeat for ever.
      ErrorCode error = done ? ERROR_WRITE_FAULT : lastError();
      // A request either reaches a file whole or not at all: a part written
      // before the failure (a disk that filled up) is cut off again.
      std::size_t written = size - left;
      if (written > 0 && GetFileType(system) == FILE_TYPE_DISK) {
        std::int64_t end = currentPosition(system);
        if (end >= 0 && moveTo(system, end - static_cast<std::int64_t>(written), FILE_BEGIN) == 0)
          SetEndOfFile(system);
      }
      return {written, error};
    }
    next += put;
    left -= put;
  }
  return {size, 0};
}

}  // namespace

// Every write goes the whole way here.
bool isImmediate(Handle) {
  return false;
}
IoResult writeImmediate(Handle handle, const void* bytes, std::size_t size) {
  return writeFile(handle, bytes, size);
}

IoResult writeFile(Handle handle, const void* bytes, std::size_t size) {
  // The console handler ends the process on a thread of its own: the end
  // waits for the request in progress, so that no record is torn.
  process_end::WriteGuard guard;
  return writeWhole(toSystem(handle), bytes, size);
}

ErrorCode truncateAtPosition(Handle handle) {
  return SetEndOfFile(toSystem(handle)) ? 0 : lastError();
}

ErrorCode movePosition(Handle handle, std::int64_t offset) {
  return moveTo(toSystem(handle), offset, FILE_CURRENT);
}

ErrorCode closeFile(Handle handle) {
  return CloseHandle(toSystem(handle)) ? 0 : lastError();
}

Handle standardHandle(StandardStream stream) {
  DWORD which = stream == StandardStream::input    ? STD_INPUT_HANDLE
                : stream == StandardStream::output ? STD_OUTPUT_HANDLE
                                                   : STD_ERROR_HANDLE;
  HANDLE handle = GetStdHandle(which);
  // A process started without the stream has a null handle.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return kInvalidHandle;
  return fromSystem(handle);
}

HandleKind classifyHandle(Handle handle) {
  switch (GetFileType(toSystem(handle))) {
    case FILE_TYPE_DISK:
      return HandleKind::disk;
    case FILE_TYPE_CHAR:
      return HandleKind::character;
    default:
      return HandleKind::other;
  }
}

bool attributesExist(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string fullPath(const std::string& name, std::size_t maxLength) {
  // 256 characters and the terminating NUL. A result that does not fit
  // returns the size it would need, which is larger than the area.
  char area[257];
  DWORD length = GetFullPathNameA(name.c_str(), sizeof area, area, nullptr);
  if (length == 0 || length >= sizeof area || length > maxLength) return {};
  return std::string(area, length);
}

// The device names open as they are with CreateFileA.
std::string nullDeviceName() {
  return "NUL";
}

std::string deviceName(const std::string& reservedName) {
  static constexpr const char* kDevices[] = {
      "CONIN$", "CONOUT$", "PRN", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "LPT4",
  };
  for (const char* device : kDevices)
    if (reservedName == device) return reservedName;
  return {};
}

// The system itself takes these names for its devices, with any
// extension: no file can have one.
bool reservedNamesAlwaysDevices() {
  return true;
}

void writeErrorText(const char* text, std::size_t size) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  // Text mode: every LF goes out as CR LF, in one write.
  TextModeText out(text, size);
  if (!out.ok()) return;
  // Not under the write guard: the line of an interrupt must get out also
  // while the main thread's write blocks.
  process_end::waitWhileAnotherThreadEnds();
  writeWhole(error, out.data(), out.size());
}

// --- Stack walk -------------------------------------------------------------

namespace {

// The walk is loaded from imagehlp.dll at the moment it is needed, so that a
// system without it still runs, only without traceback. 32-bit processes use
// StackWalk, 64-bit ones StackWalk64, with the matching frame record.
#ifdef _WIN64
using Address = DWORD64;
using Frame = STACKFRAME64;
constexpr DWORD kMachine = IMAGE_FILE_MACHINE_AMD64;
constexpr const char* kStackWalkName = "StackWalk64";
constexpr const char* kFunctionTableName = "SymFunctionTableAccess64";
using StackWalkFunction = BOOL(WINAPI*)(DWORD, HANDLE, HANDLE, Frame*, PVOID,
                                        PREAD_PROCESS_MEMORY_ROUTINE64,
                                        PFUNCTION_TABLE_ACCESS_ROUTINE64,
                                        PGET_MODULE_BASE_ROUTINE64, PTRANSLATE_ADDRESS_ROUTINE64);
using FunctionTableFunction = PFUNCTION_TABLE_ACCESS_ROUTINE64;
#else
using Address = DWORD;
using Frame = STACKFRAME;
constexpr DWORD kMachine = IMAGE_FILE_MACHINE_I386;
constexpr const char* kStackWalkName = "StackWalk";
constexpr const char* kFunctionTableName = "SymFunctionTableAccess";
using StackWalkFunction = BOOL(WINAPI*)(DWORD, HANDLE, HANDLE, Frame*, PVOID,
                                        PREAD_PROCESS_MEMORY_ROUTINE,
                                        PFUNCTION_TABLE_ACCESS_ROUTINE, PGET_MODULE_BASE_ROUTINE,
                                        PTRANSLATE_ADDRESS_ROUTINE);
using FunctionTableFunction = PFUNCTION_TABLE_ACCESS_ROUTINE;
#endif
using SymInitializeFunction = BOOL(WINAPI*)(HANDLE, PCSTR, BOOL);
using SymCleanupFunction = BOOL(WINAPI*)(HANDLE);

struct ImageHelp {
  StackWalkFunction stackWalk = nullptr;
  FunctionTableFunction functionTableAccess = nullptr;
  SymInitializeFunction symInitialize = nullptr;
  SymCleanupFunction symCleanup = nullptr;
};

// GetProcAddress gives an untyped FARPROC; each name has the type above.
template <typename Function>
bool load(HMODULE library, const char* name, Function& function) {
  FARPROC address = GetProcAddress(library, name);
  if (!address) return false;
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(address));
  return true;
}

bool loadImageHelp(ImageHelp& help) {
  HMODULE library = LoadLibraryA("imagehlp.dll");
  if (!library) return false;
  return load(library, kStackWalkName, help.stackWalk) &&
         load(library, kFunctionTableName, help.functionTableAccess) &&
         load(library, "SymInitialize", help.symInitialize) &&
         load(library, "SymCleanup", help.symCleanup);
}

// The module that holds `address`: the base of its allocation, which for an
// image is its module handle.
HMODULE moduleOf(Address address) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), &info,
                   sizeof info) == 0)
    return nullptr;
  return static_cast<HMODULE>(info.AllocationBase);
}

Address CALLBACK moduleBase(HANDLE, Address address) {
  return static_cast<Address>(reinterpret_cast<std::uintptr_t>(moduleOf(address)));
}

void describeFrame(Address pc, StackFrame& frame) {
  HMODULE module = moduleOf(pc);
  char path[MAX_PATH] = "Unknown";
  if (!module || GetModuleFileNameA(module, path, sizeof path) == 0) std::strcpy(path, "Unknown");
  const char* name = path;
  for (const char* c = path; *c; ++c)
    if (*c == '\\' || *c == '/') name = c + 1;
  std::size_t length = std::min(std::strlen(name), sizeof frame.module - 1);
  std::memcpy(frame.module, name, length);
  frame.module[length] = '\0';
#ifdef _WIN64
  // A 64-bit address does not fit the column; its offset in the module
  // does, and that is what a symbolizer takes.
  Address base = module ? reinterpret_cast<std::uintptr_t>(module) : 0;
  frame.programCounter = static_cast<std::uint32_t>(pc - base);
#else
  frame.programCounter = pc;
#endif
}

}  // namespace

StackWalk walkStack(StackFrame* frames, int capacity) {
  ImageHelp help;
  if (!loadImageHelp(help)) return {};
  StackWalk walk{true, false, 0};

  HANDLE process = GetCurrentProcess();
  HANDLE thread = GetCurrentThread();
  help.symInitialize(process, nullptr, TRUE);

  CONTEXT context{};
  context.ContextFlags = CONTEXT_FULL;
  RtlCaptureContext(&context);
  Frame frame{};
#ifdef _WIN64
  frame.AddrPC.Offset = context.Rip;
  frame.AddrFrame.Offset = context.Rbp;
  frame.AddrStack.Offset = context.Rsp;
#else
  frame.AddrPC.Offset = context.Eip;
  frame.AddrFrame.Offset = context.Ebp;
  frame.AddrStack.Offset = context.Esp;
#endif
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrFrame.Mode = AddrModeFlat;
  frame.AddrStack.Mode = AddrModeFlat;

  // The first frame is this function's own.
  while (walk.count < capacity) {
    if (!help.stackWalk(kMachine, process, thread, &frame, &context, nullptr,
                        help.functionTableAccess, moduleBase, nullptr)) {
      walk.failed = true;
      break;
    }
    if (frame.AddrPC.Offset == 0) break;
    describeFrame(frame.AddrPC.Offset, frames[walk.count]);
    ++walk.count;
    if (frame.AddrReturn.Offset == 0) break;  // the outermost frame
  }
  help.symCleanup(process);
  return walk;
}

void yieldOnce() {
  Sleep(0);
}

// --- Console events and the process ---------------------------------------

namespace {

InterruptHandler interruptHandler = nullptr;

BOOL WINAPI takeConsoleEvent(DWORD type) {
  InterruptEvent event;
  switch (type) {
    case CTRL_C_EVENT:
      event = InterruptEvent::controlC;
      break;
    case CTRL_BREAK_EVENT:
      event = InterruptEvent::controlBreak;
      break;
    case CTRL_CLOSE_EVENT:
      event = InterruptEvent::windowClose;
      break;
    default:
      return FALSE;  // log-off and shut-down: the system's handling applies
  }
  if (!interruptHandler) return FALSE;
  // The first end wins: a diagnostic or the normal end that has begun to
  // end the process is let finish, and this thread waits to be ended.
  if (!process_end::claim()) {
    process_end::waitWhileAnotherThreadEnds();
    return TRUE;
  }
  if (interruptHandler(event)) return TRUE;  // not reached: it ends the process
  process_end::giveBack();
  return FALSE;
}

}  // namespace

void registerInterruptHandler(InterruptHandler handler) {
  interruptHandler = handler;
  // Ctrl+C stays as the process was started: a parent that disabled it for
  // its children (SetConsoleCtrlHandler(NULL, TRUE), a new process group)
  // has the system call no handler for it, as a POSIX parent that ignores
  // SIGINT. SetConsoleCtrlHandler(NULL, FALSE) would overrule that parent.
  SetConsoleCtrlHandler(takeConsoleEvent, TRUE);
}

void maskFloatingPointTraps() {
  _controlfp(_MCW_EM, _MCW_EM);
}

void claimEndOfRun() {
  while (!process_end::claim()) process_end::waitWhileAnotherThreadEnds();
}

void exitProcess(std::uint32_t status) {
  // The other threads are ended wherever they are: the end is claimed
  // first, and a write in progress finishes (the write guard).
  process_end::claimAndWaitForWrites();
  // TerminateProcess, as _exit on POSIX: ExitProcess takes the loader's
  // locks and runs the DLLs' detach code while the main thread may be
  // anywhere, holding a lock that code needs (under Wine, one Ctrl+C in some
  // dozens during a conversion hung so). Every record has been written with
  // its own call; nothing is buffered. The exit status keeps all 32 bits:
  // C0000018 after diagnostic 24.
  TerminateProcess(GetCurrentProcess(), status);
  ExitProcess(status);  // not reached
}

}  // namespace platform
