// The in-memory platform for tests.
#include "platform/fake.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "platform/full_path.h"
#include "platform/text_mode.h"

namespace platform {
namespace {

// addFile, addPipe and addDirectory fill this struct by position, so the order of the first four
// members must stay. appendOnly is left at its default there and is set afterwards by
// setAppendOnly.
struct FakeFile {
  std::string bytes;
  bool directory = false;
  bool writeProtected = false;
  std::size_t piece = 0;  // a pipe: at most this many bytes per read; 0: a disk file
  // Written only at its end (chattr +a): a cut is refused, and so is an
  // open for writing (which would write anywhere).
  bool appendOnly = false;
};

enum class Target { file, standardInput, standardOutput, standardError };

// Holds the path and not the file, so each call looks the bytes up again and two readers of one
// file share its contents while each keeps its own position. Only openFile adds entries; the
// standard streams are recognised by their fixed numbers instead.
struct OpenHandle {
  Target target = Target::file;
  std::string path;
  Access access = Access::readWrite;
  std::size_t position = 0;
};

// Standard handles are fixed numbers; files get numbers from 100 on.
constexpr Handle kStdIn = 10, kStdOut = 11, kStdErr = 12;

// All that the fake remembers sits in this one object, so reset can forget it by assigning a fresh
// State. A new field needs a default that suits the start of a test.
struct State {
  std::string workingDirectory = "/work";
  std::map<std::string, FakeFile> files;
  std::map<Handle, OpenHandle> handles;
  // Only counts up until the next reset, so a closed handle's number is not given out again and a
  // stale handle is not found.
  Handle nextHandle = 100;

  std::string input;
  std::size_t inputPosition = 0;
  HandleKind inputKind = HandleKind::character;
  HandleKind outputKind = HandleKind::character;
  std::string output, error;
  std::set<StandardStream> missing;
  std::map<StandardStream, std::string> redirected;  // to a file's absolute path
  // The standard streams have no OpenHandle, so the position of a redirected one is kept here.
  std::map<StandardStream, std::size_t> redirectedPosition;
  std::set<StandardStream> appending;  // redirected as ">> path" leaves it
  std::set<std::string> devices;
  bool reservedNamesAlwaysDevices = false;  // POSIX's rule; true: Windows'

  std::uint64_t calls = 0;
  std::map<std::uint64_t, ErrorCode> failingCalls;
  // Each pair is the occurrence, counted from 1 for that operation, and the error it gets.
  std::map<std::string, std::vector<std::pair<int, ErrorCode>>> failingOperations;
  std::map<std::string, int> operationCounts;
  std::string log;
  // Interrupts due at the n-th call of an operation, and the claim of the
  // end that drops them.
  std::map<std::string, std::vector<std::pair<int, InterruptEvent>>> interruptingOperations;
  bool endClaimed = false;

  // Blocks from allocate and reallocate that release has not taken back; outstandingAllocations
  // counts them and reset frees them.
  std::set<void*> blocks;
  InterruptHandler interruptHandler = nullptr;

  bool walkAvailable = true;
  int walkFrames = 3;
  // A negative value means that the walk does not fail.
  int walkFailAfter = -1;
};

State& state() {
  // Built at the first call, so it is ready whenever the first platform call or test control
  // comes.
  static State s;
  return s;
}

// Counts the call and tells whether it is to fail, and with which error.
ErrorCode injected(const char* operation) {
  State& s = state();
  ++s.calls;
  s.log += operation;
  s.log += '\n';
  ErrorCode error = 0;
  // A failure set by overall call number is looked up first; one set for the operation's
  // occurrence replaces it below when both match.
  if (auto it = s.failingCalls.find(s.calls); it != s.failingCalls.end()) error = it->second;
  // Counted on every call, also one that is already due to fail, so occurrence numbers do not
  // depend on other injected failures.
  int occurrence = ++s.operationCounts[operation];
  if (auto it = s.failingOperations.find(operation); it != s.failingOperations.end()) {
    for (auto [n, e] : it->second)
      if (n == occurrence) error = e;
  }
  // The handler runs after the error is chosen but before the caller does its work. If the handler
  // ends the run through exitProcess, the exception leaves from here and the interrupted operation
  // changes nothing.
  if (auto it = s.interruptingOperations.find(operation); it != s.interruptingOperations.end()) {
    for (auto [n, event] : it->second) {
      if (n == occurrence && !s.endClaimed && s.interruptHandler) s.interruptHandler(event);
    }
  }
  return error;
}

// Gives null for the standard handles too, because they are not in the map; callers deal with
// those first or refuse them. The pointer stays good until that entry is erased.
OpenHandle* find(Handle handle) {
  auto it = state().handles.find(handle);
  return it == state().handles.end() ? nullptr : &it->second;
}

// Compares the names as text, so a redirected path has to be spelled exactly as inWorkingDirectory
// spells the opener's.
bool writtenByAStandardStream(const std::string& path) {
  for (auto& [stream, file] : state().redirected)
    if (file == path) return true;
  return false;
}

// Read-only handles do not count here, so several readers can have the file open together.
bool heldForWriting(const std::string& path) {
  for (auto& [h, open] : state().handles)
    if (open.target == Target::file && open.path == path && open.access == Access::readWrite)
      return true;
  return writtenByAStandardStream(path);
}

// A write of a standard stream into the file it is redirected to.
void writeRedirected(StandardStream stream, const char* text, std::size_t size) {
  State& s = state();
  std::string& contents = s.files[s.redirected[stream]].bytes;
  std::size_t& position = s.redirectedPosition[stream];
  // An appending stream goes to the present end at every write, even if the file has grown by
  // another way since the last one.
  if (s.appending.count(stream)) position = contents.size();
  // Grows the file first so that replace covers exactly size bytes and does not insert. With
  // "abcd", position 3 and text "XY", 3 + 2 exceeds 4, so the file becomes 5 bytes and then
  // "abcXY".
  if (contents.size() < position + size) contents.resize(position + size, '\0');
  contents.replace(position, size, text, size);
  position += size;
}

// Unlike heldForWriting this counts readers as well, since an open for writing needs the file to
// itself.
bool held(const std::string& path) {
  for (auto& [h, open] : state().handles)
    if (open.target == Target::file && open.path == path) return true;
  return writtenByAStandardStream(path);
}

// A relative name means the file in the working directory, as it does to
// the system.
std::string inWorkingDirectory(const std::string& path) {
  // Only joins the names: "./a" becomes "/work/./a", which is another key in the file map than
  // "/work/a". Resolving dots is the work of fullPath.
  return path.starts_with('/') ? path : state().workingDirectory + "/" + path;
}

std::string parentOf(const std::string& path) {
  auto slash = path.rfind('/');
  // "/work/a" gives "/work"; "/a", with its only slash at the start, gives "/".
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Two pairs of codes share a meaning, and codes without a case, such as kSharingViolation and
// kDiskFull, come out as other.
ErrorKind classifyError(ErrorCode code) {
  switch (code) {
    case 0:
      return ErrorKind::none;
    case fake::kFileNotFound:
    case fake::kPathNotFound:
      return ErrorKind::fileNotFound;
    case fake::kAccessDenied:
    case fake::kWriteProtect:
      return ErrorKind::accessDenied;
    case fake::kInvalidDrive:
      return ErrorKind::invalidDrive;
    case fake::kFileExists:
      return ErrorKind::fileExists;
    case fake::kInvalidName:
      return ErrorKind::badName;
    case fake::kTooManyOpenFiles:
      return ErrorKind::tooManyOpenFiles;
    case fake::kHandleEof:
      return ErrorKind::endOfFile;
    case fake::kBrokenPipe:
      return ErrorKind::brokenPipe;
    case fake::kAborted:
      return ErrorKind::aborted;
    default:
      return ErrorKind::other;
  }
}

namespace {

// The fake's texts of its own codes; nothing for any other.
std::string_view knownErrorText(ErrorCode code) {
  switch (code) {
    case fake::kFileNotFound:
      return "Fake: no such file.";
    case fake::kPathNotFound:
      return "Fake: no such path.";
    case fake::kTooManyOpenFiles:
      return "Fake: too many open files.";
    case fake::kAccessDenied:
      return "Fake: access denied.";
    case fake::kSharingViolation:
      return "Fake: sharing violation.";
    case fake::kHandleEof:
      return "Fake: end of file.";
    case fake::kBrokenPipe:
      return "Fake: broken pipe.";
    case fake::kDiskFull:
      return "Fake: disk full.";
    case fake::kWriteFault:
      return "Fake: write fault.";
    case fake::kAborted:
      return "Fake: operation aborted.";
    // The view is empty here as it is for an unknown code, so errorText has to check for kNoText
    // itself to tell the two apart.
    case fake::kNoText:
      return "";
    default:
      return {};
  }
}

}  // namespace

std::size_t errorText(ErrorCode code, char* text, std::size_t capacity) {
  std::string_view known = knownErrorText(code);
  // Large enough for any code: 12 characters before the number, at most 10 digits for 32 bits, a
  // full stop and the terminator make 24. It is declared out here because known may point into it
  // until the copy is done.
  char other[48];
  if (known.empty() && code != fake::kNoText) {
    const int length =
        std::snprintf(other, sizeof other, "Fake: error %u.", static_cast<unsigned>(code));
    known = std::string_view(other, static_cast<std::size_t>(length));
  }
  // Cuts the text to the caller's room. No terminator is written, so the caller must use the
  // returned length.
  const std::size_t length = std::min(known.size(), capacity);
  std::memcpy(text, known.data(), length);
  return length;
}

OpenResult openFile(const std::string& name, Access access, Disposition disposition) {
  // An injected failure returns before the file map is touched, so a failed openAlways creates
  // nothing.
  if (ErrorCode e = injected("openFile")) return {kInvalidHandle, e};
  State& s = state();
  const std::string path = inWorkingDirectory(name);
  auto it = s.files.find(path);
  if (it == s.files.end()) {
    if (disposition == Disposition::openExisting) return {kInvalidHandle, fake::kFileNotFound};
    auto parent = s.files.find(parentOf(path));
    // The root needs no entry in the map, but any other parent must be there as a directory.
    // Creating "/work/sub/a" fails with kPathNotFound until "/work/sub" has been added.
    if (parentOf(path) != "/" && (parent == s.files.end() || !parent->second.directory))
      return {kInvalidHandle, fake::kPathNotFound};
    it = s.files.emplace(path, FakeFile{}).first;
  }
  if (it->second.directory) return {kInvalidHandle, fake::kAccessDenied};
  // A nonzero piece marks a pipe, which can be opened for reading only.
  if (access == Access::readWrite &&
      (it->second.writeProtected || it->second.appendOnly || it->second.piece))
    return {kInvalidHandle, fake::kAccessDenied};
  // A writer needs a file that nobody holds; a reader only needs one that nobody holds for
  // writing.
  if (access == Access::readWrite ? held(path) : heldForWriting(path))
    return {kInvalidHandle, fake::kSharingViolation};
  Handle handle = s.nextHandle++;
  // The position starts at 0 and the contents are kept, so writing to an existing file overwrites
  // it from the start. Old bytes beyond the last write stay until truncateAtPosition cuts them.
  s.handles[handle] = OpenHandle{Target::file, path, access, 0};
  return {handle, 0};
}

IoResult readFile(Handle handle, void* buffer, std::size_t size) {
  if (ErrorCode e = injected("readFile")) return {0, e};
  State& s = state();
  if (handle == kStdIn) {
    std::size_t available = s.input.size() - s.inputPosition;
    std::size_t n = std::min(size, available);
    if (s.inputKind == HandleKind::character) {
      // A terminal hands over one line at a time.
      auto lf = s.input.find('\n', s.inputPosition);
      // The line feed belongs to the line. With "ab\ncd" at position 0 it is found at 2, so at
      // most 3 bytes are delivered; a last line without one is delivered up to the end of the
      // input.
      if (lf != std::string::npos) n = std::min(n, lf + 1 - s.inputPosition);
    }
    std::memcpy(buffer, s.input.data() + s.inputPosition, n);
    s.inputPosition += n;
    return {n, 0};
  }
  OpenHandle* open = find(handle);
  if (!open || open->target != Target::file) return {0, fake::kAccessDenied};
  const FakeFile& file = s.files[open->path];
  const std::string& bytes = file.bytes;
  // movePosition may have put the position past the end, hence the comparison before the
  // subtraction. With 10 bytes, position 8 and a request for 512, n is 2; the next read gives 0
  // bytes without an error, which means end of file.
  std::size_t n = open->position < bytes.size() ? std::min(size, bytes.size() - open->position) : 0;
  if (file.piece) n = std::min(n, file.piece);
  std::memcpy(buffer, bytes.data() + open->position, n);
  open->position += n;
  return {n, 0};
}

// Every write goes the whole way here.
bool isImmediate(Handle) {
  return false;
}
IoResult writeImmediate(Handle handle, const void* bytes, std::size_t size) {
  // Counted and logged as "writeFile", so failures and interrupts set for that name also reach
  // writes made through here.
  return writeFile(handle, bytes, size);
}

IoResult writeFile(Handle handle, const void* bytes, std::size_t size) {
  if (ErrorCode e = injected("writeFile")) return {0, e};
  State& s = state();
  const char* text = static_cast<const char*>(bytes);
  // The bytes go out as they are, with no change of line ends; only writeErrorText converts them.
  if (handle == kStdOut || handle == kStdErr) {
    StandardStream stream = handle == kStdOut ? StandardStream::output : StandardStream::error;
    if (s.redirected.count(stream)) {
      writeRedirected(stream, text, size);
    } else {
      (handle == kStdOut ? s.output : s.error).append(text, size);
    }
    return {size, 0};
  }
  OpenHandle* open = find(handle);
  if (!open || open->target != Target::file || open->access != Access::readWrite)
    return {0, fake::kAccessDenied};
  std::string& contents = s.files[open->path].bytes;
  // A position past the end leaves a gap of zero bytes: 2 bytes, position 5 and a write of 1 give
  // 6 bytes, with zeros at 2 to 4.
  if (contents.size() < open->position + size) contents.resize(open->position + size, '\0');
  contents.replace(open->position, size, text, size);
  open->position += size;
  return {size, 0};
}

ErrorCode truncateAtPosition(Handle handle) {
  if (ErrorCode e = injected("truncateAtPosition")) return e;
  State& s = state();
  // For a handle that is neither output nor error this value means nothing; the condition below
  // tests the handle before using it.
  StandardStream stream = handle == kStdOut ? StandardStream::output : StandardStream::error;
  if ((handle == kStdOut || handle == kStdErr) && s.redirected.count(stream)) {
    // A stream that appends has its end at the position: nothing to cut.
    if (s.appending.count(stream)) return 0;
    FakeFile& file = s.files[s.redirected[stream]];
    // Comes after the test for appending, so a stream that appends to an append-only file succeeds
    // while one redirected from the start is refused.
    if (file.appendOnly) return fake::kAccessDenied;
    file.bytes.resize(s.redirectedPosition[stream]);
    return 0;
  }
  OpenHandle* open = find(handle);
  if (!open || open->target != Target::file || open->access != Access::readWrite)
    return fake::kAccessDenied;
  // If the position has been moved past the end, this lengthens the file with zero bytes instead
  // of cutting it.
  state().files[open->path].bytes.resize(open->position);
  return 0;
}

ErrorCode movePosition(Handle handle, std::int64_t offset) {
  if (ErrorCode e = injected("movePosition")) return e;
  State& s = state();
  std::size_t* position = nullptr;
  if (handle == kStdIn) {
    // Only input set up as a disk file can be moved; a terminal or pipe refuses.
    if (s.inputKind != HandleKind::disk) return fake::kAccessDenied;
    position = &s.inputPosition;
  } else if (OpenHandle* open = find(handle)) {
    position = &open->position;
  } else {
    return fake::kAccessDenied;
  }
  // Signed, so that a move to before the start shows as negative: position 5 with offset -8 gives
  // -3, which is refused and leaves the position at 5. There is no upper limit at the end of the
  // data.
  auto moved = static_cast<std::int64_t>(*position) + offset;
  if (moved < 0) return fake::kAccessDenied;
  *position = static_cast<std::size_t>(moved);
  return 0;
}

ErrorCode closeFile(Handle handle) {
  if (ErrorCode e = injected("closeFile")) {
    // A close that fails still gives the handle up, as close(2) does.
    state().handles.erase(handle);
    return e;
  }
  // erase returns how many entries it removed, so closing a handle twice, or closing a standard
  // handle, gives kAccessDenied.
  return state().handles.erase(handle) ? ErrorCode{0} : ErrorCode{fake::kAccessDenied};
}

Handle standardHandle(StandardStream stream) {
  if (injected("standardHandle")) return kInvalidHandle;
  if (state().missing.count(stream)) return kInvalidHandle;
  switch (stream) {
    case StandardStream::input:
      return kStdIn;
    case StandardStream::output:
      return kStdOut;
    case StandardStream::error:
      return kStdErr;
  }
  return kInvalidHandle;
}

HandleKind classifyHandle(Handle handle) {
  // The result is dropped because a HandleKind cannot carry an error. The call still counts, is
  // logged and can bring an interrupt.
  injected("classifyHandle");
  State& s = state();
  if (handle == kStdIn) return s.inputKind;
  if (handle == kStdOut)
    return s.redirected.count(StandardStream::output) ? HandleKind::disk : s.outputKind;
  if (handle == kStdErr)
    return s.redirected.count(StandardStream::error) ? HandleKind::disk : HandleKind::character;
  OpenHandle* open = find(handle);
  if (open && s.files[open->path].piece) return HandleKind::other;
  // Also the answer for a handle that is not open.
  return HandleKind::disk;
}

bool attributesExist(const std::string& path) {
  // An injected error reads as "does not exist", as there is no way to report the code.
  if (injected("attributesExist")) return false;
  return state().files.count(inWorkingDirectory(path)) != 0;
}

std::string fullPath(const std::string& name, std::size_t maxLength) {
  if (injected("fullPath")) return {};
  // Works on the text alone: the file map is not consulted, so the name need not exist.
  return resolvePath(state().workingDirectory, name, maxLength);
}

std::string nullDeviceName() {
  return "/dev/null";
}

std::string deviceName(const std::string& reservedName) {
  return state().devices.count(reservedName) ? reservedName : std::string();
}

bool reservedNamesAlwaysDevices() {
  return state().reservedNamesAlwaysDevices;
}

void writeErrorText(const char* text, std::size_t size) {
  if (injected("writeErrorText")) return;
  TextModeText out(text, size);
  if (state().redirected.count(StandardStream::error)) {
    writeRedirected(StandardStream::error, out.data(), out.size());
  } else {
    state().error.append(out.data(), out.size());
  }
}

void* allocate(std::size_t size) {
  if (injected("allocate")) return nullptr;
  // A request for 0 bytes still gets a block, so null means failure alone.
  void* block = std::malloc(size ? size : 1);
  if (block) state().blocks.insert(block);
  return block;
}

void* reallocate(void* block, std::size_t size) {
  // The old block is untouched and still belongs to the caller.
  if (injected("reallocate")) return nullptr;
  void* moved = std::realloc(block, size ? size : 1);
  // When realloc fails the old block remains valid, so its entry must stay. For a null block
  // realloc acts as malloc, and the erase finds nothing to remove.
  if (moved) {
    state().blocks.erase(block);
    state().blocks.insert(moved);
  }
  return moved;
}

// Not passed through injected, so releasing memory cannot fail and does not shift the numbers that
// failCall uses.
void release(void* block) {
  if (!block) return;
  state().blocks.erase(block);
  std::free(block);
}

StackWalk walkStack(StackFrame* frames, int capacity) {
  State& s = state();
  // injected comes first so that the call is counted and logged even where the walk is
  // unavailable.
  if (injected("walkStack") || !s.walkAvailable) return {};
  StackWalk walk{true, false, 0};
  for (int i = 0; i < s.walkFrames && walk.count < capacity; ++i) {
    // Tested before the frame is filled, so walkFailAfter is the number of good frames: with 3
    // frames and a value of 2, frames 0 and 1 are reported and the walk then fails.
    if (i == s.walkFailAfter) {
      walk.failed = true;
      break;
    }
    std::strcpy(frames[walk.count].module, "rtpentry");
    // Successive frames give 0x1000, 0x1010, 0x1020 and so on, so tests can tell them apart and
    // check the order.
    frames[walk.count].programCounter = 0x1000u + 0x10u * static_cast<std::uint32_t>(i);
    ++walk.count;
  }
  // The loop ends before it reaches a limit equal to or above the number of frames, so the failure
  // is marked here: 3 frames with a limit of 3 are reported in full and still end as failed.
  if (s.walkFailAfter >= 0 && s.walkFailAfter >= s.walkFrames) walk.failed = true;
  return walk;
}

void yieldOnce() {
  injected("yieldOnce");
}

void registerInterruptHandler(InterruptHandler handler) {
  injected("registerInterruptHandler");
  state().interruptHandler = handler;
}

void maskFloatingPointTraps() {}

// One thread: nobody else can claim the end. Logged, so that tests see when
// an end claims it; an interrupt due at a later call is dropped.
void claimEndOfRun() {
  // Runs before the flag is set, so an interrupt due at this very call still reaches the handler,
  // unless an earlier claim was made.
  injected("claimEndOfRun");
  state().endClaimed = true;
}

void exitProcess(std::uint32_t status) {
  // Throwing meets the promise not to return, but destructors run on the way out to the test that
  // catches it. No frame in between may be noexcept, or the program terminates.
  throw fake::ExitCalled{status};
}

namespace fake {

void reset() {
  // Must come before the assignment, which forgets the pointers. Blocks from before a reset must
  // not be released afterwards.
  for (void* block : state().blocks) std::free(block);
  state() = State{};
  // A fresh State has the name of the directory but no entry for it in the file map, and without
  // that entry openFile could not create files there.
  setWorkingDirectory("/work");
}

// Give it as an absolute path without a slash at the end, because inWorkingDirectory adds one. The
// entry of the previous directory stays.
void setWorkingDirectory(const std::string& directory) {
  state().workingDirectory = directory;
  state().files[directory] = FakeFile{{}, true, false};
}

void addFile(const std::string& path, const std::string& bytes) {
  // Replaces the whole entry, so protection or pipe behaviour set earlier for this path is gone.
  // The parent directory is not checked.
  state().files[path] = FakeFile{bytes, false, false};
}

void addPipe(const std::string& path, const std::string& bytes, std::size_t piece) {
  // A piece of 0 would mean a disk file, so it is raised to 1.
  state().files[path] = FakeFile{bytes, false, false, piece ? piece : 1};
}

void addDirectory(const std::string& path) {
  state().files[path] = FakeFile{{}, true, false};
}

void addDevice(const std::string& reservedName) {
  state().devices.insert(reservedName);
}

void setReservedNamesAlwaysDevices(bool always) {
  state().reservedNamesAlwaysDevices = always;
}

void setWriteProtected(const std::string& path, bool writeProtected) {
  // An unknown path gets an empty file here, so call this after addFile, which would clear the
  // flag again.
  state().files[path].writeProtected = writeProtected;
}

void removeFile(const std::string& path) {
  state().files.erase(path);
}

bool hasFile(const std::string& path) {
  return state().files.count(path) != 0;
}

std::string fileContents(const std::string& path) {
  auto it = state().files.find(path);
  // A missing file and an empty one both give an empty string; hasFile tells them apart.
  return it == state().files.end() ? std::string() : it->second.bytes;
}

void setStandardInput(const std::string& bytes, HandleKind kind) {
  state().input = bytes;
  state().inputPosition = 0;
  state().inputKind = kind;
}

std::string unreadStandardInput() {
  // The position can lie past the end after movePosition, and substr throws for such a start; the
  // limit turns that case into an empty string.
  return state().input.substr(std::min(state().inputPosition, state().input.size()));
}

void setStandardOutputKind(HandleKind kind) {
  state().outputKind = kind;
}

void redirectStandardStream(StandardStream stream, const std::string& path) {
  State& s = state();
  // Empties the file, or creates it if there is none, at once and not at the first write.
  s.files[path].bytes.clear();
  s.redirected[stream] = path;
  s.redirectedPosition[stream] = 0;
}

void appendStandardStream(StandardStream stream, const std::string& path) {
  State& s = state();
  s.redirected[stream] = path;
  // Looking the file up also creates it when missing. The position starts at the end, so it is
  // right even before the first write.
  s.redirectedPosition[stream] = s.files[path].bytes.size();
  s.appending.insert(stream);
}

void setAppendOnly(const std::string& path, bool appendOnly) {
  state().files[path].appendOnly = appendOnly;
}

void setStandardHandleMissing(StandardStream stream) {
  state().missing.insert(stream);
}

std::string standardOutput() {
  // Holds only what was written while the stream was not redirected; the rest is in the file.
  return state().output;
}
std::string standardError() {
  return state().error;
}

std::uint64_t callCount() {
  return state().calls;
}

void failCall(std::uint64_t call, ErrorCode error) {
  state().failingCalls[call] = error;
}

void failOperation(const std::string& operation, ErrorCode error, int occurrence) {
  // Adds to the entries already there; if two name the same occurrence, injected takes the later
  // one. Occurrences count from the last reset, including calls made before this one.
  state().failingOperations[operation].push_back({occurrence, error});
}

std::string callLog() {
  return state().log;
}

std::size_t outstandingAllocations() {
  return state().blocks.size();
}

std::size_t openHandleCount() {
  // Files only: the standard streams never enter this map.
  return state().handles.size();
}

bool raiseInterrupt(InterruptEvent event) {
  InterruptHandler handler = state().interruptHandler;
  return handler ? handler(event) : false;
}

void raiseInterruptAtCall(const std::string& operation, int occurrence, InterruptEvent event) {
  state().interruptingOperations[operation].push_back({occurrence, event});
}

void setStackWalk(bool available, int frames, int failAfter) {
  state().walkAvailable = available;
  state().walkFrames = frames;
  state().walkFailAfter = failAfter;
}

}  // namespace fake
}  // namespace platform
