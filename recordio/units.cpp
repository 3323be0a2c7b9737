#include "recordio/units.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "recordio/diagnostics.h"

namespace recordio {
namespace {

using platform::ErrorKind;

struct UnitTable {
  // Guards the map's structure only. The interrupt thread may disconnect
  // units while the main thread creates one; which of them works on a unit
  // is decided by the unit's busy mark.
  std::mutex mutex;
  std::map<std::int32_t, Unit*> units;
  std::atomic<bool> allClosed{false};
};

UnitTable& table() {
  static UnitTable* units = new UnitTable;  // never destroyed: the process may end on any thread
  return *units;
}

void copyName(Unit& unit, std::string_view name) {
  std::size_t n = std::min(name.size(), kMaxFileName);
  std::memcpy(unit.fileName, name.data(), n);
  unit.fileName[n] = '\0';
}

[[noreturn]] void outOfMemory() {
  reportDiagnostic(severeStatus(41), DiagnosticSubject{});
  endRun(severeStatus(41));  // not reached: a severe diagnostic ends the run
}

void destroyUnit(Unit* unit) {
  platform::release(unit->area.bytes);
  unit->~Unit();
  platform::release(unit);
}

bool allocateRecordArea(Unit& unit) {
  unit.area = RecordArea{};
  unit.area.bytes = static_cast<char*>(platform::allocate(kBlockSize));
  if (!unit.area.bytes) return false;
  unit.area.capacity = kBlockSize;
  return true;
}

// Steps shared by closeUnit and closeAllUnits: give the handle back and free
// the record area. Returns 0 or diagnostic 28, keeping the system error.
int disconnect(Unit& unit) {
  int result = 0;
  platform::Handle input = platform::standardHandle(platform::StandardStream::input);
  if (unit.handle != platform::kInvalidHandle && !unit.standardStream) {
    if (platform::ErrorCode e = platform::closeFile(unit.handle)) {
      unit.lastSystemError = e;
      result = 28;
    }
  } else if (unit.handle == input && unit.area.readAheadCount > 0 &&
             platform::classifyHandle(input) == platform::HandleKind::disk) {
    // Bytes read ahead of the last record go back to the stream, so that
    // whoever reads standard input next sees them.
    auto count = static_cast<std::int64_t>(unit.area.readAheadCount);
    if (platform::ErrorCode e = platform::movePosition(input, -count)) {
      unit.lastSystemError = e;
      result = 28;
    }
  }
  platform::release(unit.area.bytes);
  unit.area = RecordArea{};
  unit.handle = platform::kInvalidHandle;
  unit.connected = false;
  return result;
}

void removeUnit(Unit& unit) {
  UnitTable& t = table();
  {
    std::lock_guard lock(t.mutex);
    t.units.erase(unit.number);
  }
  destroyUnit(&unit);
}

bool matchStatus(std::string_view word, OpenStatus& status) {
  while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
  static constexpr std::pair<std::string_view, OpenStatus> kWords[] = {
      {"OLD", OpenStatus::OLD},         {"NEW", OpenStatus::NEW},
      {"SCRATCH", OpenStatus::SCRATCH}, {"UNKNOWN", OpenStatus::UNKNOWN},
      {"REPLACE", OpenStatus::REPLACE},
  };
  for (auto [text, value] : kWords) {
    if (text.size() == word.size() &&
        std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
          return a == std::toupper(static_cast<unsigned char>(b));
        })) {
      status = value;
      return true;
    }
  }
  return false;
}

int diagnosticForOpenError(platform::ErrorCode error, Unit& unit) {
  switch (platform::classifyError(error)) {
    case ErrorKind::fileNotFound:
      return 29;
    case ErrorKind::accessDenied:
      return 9;
    case ErrorKind::invalidDrive:
      return 42;
    case ErrorKind::fileExists:
      return 10;
    case ErrorKind::badName:
      return 43;
    case ErrorKind::tooManyOpenFiles:
      return 30;
    default:
      unit.lastSystemError = error;
      return 30;
  }
}

// Opens `path` for reading and writing, or for reading only when writing is
// refused. Returns 0 or the diagnostic of the failure.
int openWithRetry(Unit& unit, const std::string& path, platform::Disposition disposition) {
  platform::OpenResult opened = platform::openFile(path, platform::Access::readWrite, disposition);
  if (opened.error && platform::classifyError(opened.error) == ErrorKind::accessDenied) {
    opened = platform::openFile(path, platform::Access::readOnly, disposition);
    unit.readOnly = opened.error == 0;
  }
  if (opened.error) return diagnosticForOpenError(opened.error, unit);
  unit.handle = opened.handle;
  return 0;
}

// Classification, record area and the first-write cut, common to every
// connection. Returns 0 or 41.
int finishConnection(Unit& unit) {
  unit.isDisk = platform::classifyHandle(unit.handle) == platform::HandleKind::disk;
  if (!allocateRecordArea(unit)) return 41;
  unit.cutAfterFirstWrite = unit.isDisk;
  unit.endOfFileSeen = false;
  unit.connected = true;
  return 0;
}

// Gives back a failed connection's handle and ends the run.
[[noreturn]] void failConnection(Unit& unit, int number) {
  if (unit.handle != platform::kInvalidHandle && !unit.standardStream)
    platform::closeFile(unit.handle);
  platform::release(unit.area.bytes);
  unit.area = RecordArea{};
  unit.handle = platform::kInvalidHandle;
  unit.connected = false;
  if (number == 41) {
    releaseUnit(unit);
    outOfMemory();
  }
  failStatement(unit, number);
}

struct ReservedName {
  std::string_view name;
  DeviceKind device;
  bool fileWithExtension;  // an extension makes it an ordinary file name
};

constexpr ReservedName kReservedNames[] = {
    {"CON", DeviceKind::console, false},           {"USER", DeviceKind::console, true},
    {"CONOUT$", DeviceKind::standardOutput, true}, {"CONIN$", DeviceKind::standardInput, true},
    {"ERR", DeviceKind::standardError, true},      {"PRN", DeviceKind::openedLikeFile, false},
    {"NUL", DeviceKind::openedLikeFile, false},    {"AUX", DeviceKind::openedLikeFile, false},
    {"COM1", DeviceKind::openedLikeFile, false},   {"COM2", DeviceKind::openedLikeFile, false},
    {"COM3", DeviceKind::openedLikeFile, false},   {"COM4", DeviceKind::openedLikeFile, false},
    {"LPT1", DeviceKind::openedLikeFile, true},    {"LPT2", DeviceKind::openedLikeFile, true},
    {"LPT3", DeviceKind::openedLikeFile, true},    {"LPT4", DeviceKind::openedLikeFile, true},
    {"LINE", DeviceKind::openedLikeFile, true},
};

bool equalsIgnoringCase(std::string_view typed, std::string_view upper) {
  return typed.size() == upper.size() &&
         std::equal(typed.begin(), typed.end(), upper.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) == b;
         });
}

std::string platformDeviceName(std::string_view reserved) {
  if (reserved == "NUL") return platform::nullDeviceName();
  // COM1, AUX and LINE are all the first serial port.
  if (reserved == "AUX" || reserved == "LINE") return platform::deviceName("COM1");
  return platform::deviceName(std::string(reserved));
}

}  // namespace

// --- Statements -----------------------------------------------------------

Unit& acquireUnit(std::int32_t number, Direction direction) {
  UnitTable& t = table();
  Unit* unit = nullptr;
  bool wasBusy = false;
  bool noMemory = false;
  {
    std::lock_guard lock(t.mutex);
    auto found = t.units.find(number);
    if (found != t.units.end()) {
      unit = found->second;
    } else if (void* block = platform::allocate(sizeof(Unit))) {
      unit = new (block) Unit;
      unit->number = number;
      try {
        t.units.emplace(number, unit);
      } catch (const std::bad_alloc&) {
        destroyUnit(unit);
        unit = nullptr;
        noMemory = true;
      }
    } else {
      noMemory = true;
    }
    if (unit) wasBusy = unit->busy.test_and_set(std::memory_order_acquire);
  }
  if (noMemory) outOfMemory();
  if (wasBusy) {
    reportDiagnostic(severeStatus(40), DiagnosticSubject{number, "unknown", 0});
    endRun(severeStatus(40));
  }
  if (unit->connected && unit->directionalConsole) {
    unit->handle =
        platform::standardHandle(direction == Direction::read ? platform::StandardStream::input
                                                              : platform::StandardStream::output);
  }
  return *unit;
}

void releaseUnit(Unit& unit) {
  unit.busy.clear(std::memory_order_release);
}

Unit& beginStatement(std::int32_t number, Direction direction) {
  Unit& unit = acquireUnit(number, direction);
  if (!unit.connected) {
    if (number == kDefaultInputUnit || number == kDefaultOutputUnit) {
      connectDefaultUnit(unit);
    } else {
      failStatement(unit, 30);
    }
  }
  return unit;
}

void endStatement(Unit& unit) {
  releaseUnit(unit);
}

void failStatement(Unit& unit, int number) {
  // Copy what the line needs before the unit is given back: once released,
  // the end of the run may free it.
  char name[kMaxFileName + 1];
  std::memcpy(name, unit.fileName, sizeof name);
  DiagnosticSubject subject{unit.number, name, unit.lastSystemError};
  unit.lastSystemError = 0;
  releaseUnit(unit);
  reportDiagnostic(severeStatus(number), subject);
  endRun(severeStatus(number));  // not reached
}

// --- Connection -----------------------------------------------------------

void connectDefaultUnit(Unit& unit) {
  bool input = unit.number == kDefaultInputUnit;
  std::string_view name = input ? "CONIN$" : "CONOUT$";
  copyName(unit, name);
  unit.readOnly = false;
  unit.handle = platform::standardHandle(input ? platform::StandardStream::input
                                               : platform::StandardStream::output);
  // The unit remembers whether its handle is the process's: a later query
  // that fails must not make it close a standard stream.
  unit.standardStream = unit.handle != platform::kInvalidHandle;
  if (unit.handle == platform::kInvalidHandle) {
    // No standard handle: open the console device itself.
    std::string device = platform::deviceName(std::string(name));
    if (device.empty()) failConnection(unit, 42);
    auto disposition =
        input ? platform::Disposition::openExisting : platform::Disposition::openAlways;
    if (int failure = openWithRetry(unit, device, disposition)) failConnection(unit, failure);
  }
  if (int failure = finishConnection(unit)) failConnection(unit, failure);
}

void openUnit(std::int32_t number, std::string_view fileNameText, std::string_view statusWord) {
  Unit& unit = acquireUnit(number, Direction::read);
  OpenStatus status{};
  if (!matchStatus(statusWord, status)) failStatement(unit, 45);
  if (unit.connected) {
    // Re-opening a connected unit connects it anew.
    if (int failure = disconnect(unit)) failStatement(unit, failure);
  }

  ResolvedName resolved = resolveFileName(fileNameText);
  copyName(unit, std::string_view(resolved.text, resolved.length));
  unit.readOnly = false;
  unit.directionalConsole = false;
  unit.standardStream =
      resolved.device != DeviceKind::none && resolved.device != DeviceKind::openedLikeFile;
  unit.lastSystemError = 0;
  if (resolved.tooLong) failStatement(unit, 43);

  using platform::StandardStream;
  switch (resolved.device) {
    case DeviceKind::standardInput:
      unit.handle = platform::standardHandle(StandardStream::input);
      break;
    case DeviceKind::standardOutput:
      unit.handle = platform::standardHandle(StandardStream::output);
      break;
    case DeviceKind::standardError:
      unit.handle = platform::standardHandle(StandardStream::error);
      break;
    case DeviceKind::console:
      unit.handle = platform::standardHandle(StandardStream::output);
      unit.directionalConsole = true;
      break;
    case DeviceKind::openedLikeFile:
    case DeviceKind::none: {
      std::string path = resolved.device == DeviceKind::none
                             ? std::string(resolved.text, resolved.length)
                             : platformDeviceName(resolved.reserved);
      if (path.empty()) failConnection(unit, 42);
      if (status == OpenStatus::NEW && platform::attributesExist(path)) failStatement(unit, 10);
      auto disposition = status == OpenStatus::OLD ? platform::Disposition::openExisting
                                                   : platform::Disposition::openAlways;
      if (int failure = openWithRetry(unit, path, disposition)) failConnection(unit, failure);
      break;
    }
  }
  if (unit.handle == platform::kInvalidHandle) failConnection(unit, 42);
  if (int failure = finishConnection(unit)) failConnection(unit, failure);

  if (status == OpenStatus::REPLACE) {
    // The position is the start of the file: the cut empties it. A unit that
    // could only be opened for reading fails here.
    if (platform::ErrorCode e = platform::truncateAtPosition(unit.handle)) {
      unit.lastSystemError = e;
      failConnection(unit, 38);
    }
  }
  releaseUnit(unit);
}

bool fileExists(std::string_view fileNameText) {
  ResolvedName resolved = resolveFileName(fileNameText);
  if (resolved.length == 0 || resolved.tooLong) return false;
  if (resolved.device != DeviceKind::none) return true;
  return platform::attributesExist(std::string(resolved.text, resolved.length));
}

void closeUnit(std::int32_t number) {
  Unit& unit = acquireUnit(number, Direction::read);
  int failure = unit.connected ? disconnect(unit) : 0;
  char name[kMaxFileName + 1];
  std::memcpy(name, unit.fileName, sizeof name);
  DiagnosticSubject subject{unit.number, name, unit.lastSystemError};
  removeUnit(unit);
  if (failure) reportDiagnostic(severeStatus(failure), subject);
}

void closeAllUnits() {
  UnitTable& t = table();
  if (t.allClosed.exchange(true)) return;
  char name[kMaxFileName + 1] = {};
  DiagnosticSubject failed;
  int failure = 0;
  {
    std::lock_guard lock(t.mutex);
    for (auto it = t.units.begin(); it != t.units.end();) {
      Unit* unit = it->second;
      if (unit->busy.test_and_set(std::memory_order_acquire)) {
        ++it;  // held by a statement: left to the end of the process
        continue;
      }
      if (unit->connected) {
        int result = disconnect(*unit);
        if (result && !failure) {
          failure = result;
          std::memcpy(name, unit->fileName, sizeof name);
          failed = DiagnosticSubject{unit->number, name, unit->lastSystemError};
        }
      }
      it = t.units.erase(it);
      destroyUnit(unit);
    }
  }
  if (failure) reportDiagnostic(severeStatus(failure), failed);
}

// --- Names ----------------------------------------------------------------

ResolvedName resolveFileName(std::string_view fileNameText) {
  ResolvedName resolved;
  std::string_view name = fileNameText.substr(0, std::min(fileNameText.size(), kMaxFileName));
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);

  auto store = [&resolved](std::string_view text) {
    if (text.size() > kMaxFileName) {
      resolved.tooLong = true;
      text = text.substr(0, kMaxFileName);
    }
    std::memcpy(resolved.text, text.data(), text.size());
    resolved.length = text.size();
  };
  if (name.empty()) return resolved;

  std::size_t dot = name.rfind('.');
  std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  bool hasExtension = dot != std::string_view::npos && dot + 1 < name.size();
  for (const ReservedName& reserved : kReservedNames) {
    if (!equalsIgnoringCase(base, reserved.name)) continue;
    if (hasExtension && reserved.fileWithExtension) break;
    // A printer or serial name where the platform has no such device is an
    // ordinary file name.
    if (reserved.device == DeviceKind::openedLikeFile && platformDeviceName(reserved.name).empty())
      break;
    resolved.device = reserved.device;
    resolved.reserved = reserved.name;
    store(reserved.name == "USER" ? std::string_view("CON") : base);
    return resolved;
  }

  std::string absolute = platform::fullPath(std::string(name), kMaxFileName);
  store(absolute.empty() ? name : std::string_view(absolute));
  return resolved;
}

// --- Records --------------------------------------------------------------

namespace {

// A CR before the LF is dropped, so CR LF and LF line ends give the same
// records; a record of the single byte Ctrl+Z marks the end of the data.
RecordFetch finishRecord(std::string_view record) {
  if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
  if (record.size() == 1 && record[0] == '\x1A') return {{}, 24};
  return {record, 0};
}

}  // namespace

bool reserveRecordArea(Unit& unit, std::size_t size) {
  RecordArea& area = unit.area;
  if (area.capacity >= size) return true;
  void* grown = platform::reallocate(area.bytes, size);
  if (!grown) return false;
  area.bytes = static_cast<char*>(grown);
  area.capacity = size;
  return true;
}

RecordFetch getRecord(Unit& unit) {
  RecordArea& area = unit.area;
  if (unit.endOfFileSeen) return {{}, 24};

  std::size_t recordLength = 0;
  const char* readAhead = area.bytes + area.readAheadPosition;
  const void* lf =
      area.readAheadCount ? std::memchr(readAhead, '\n', area.readAheadCount) : nullptr;
  if (lf) {
    // The next record is already in the area.
    recordLength = static_cast<std::size_t>(static_cast<const char*>(lf) - readAhead);
    area.readAheadPosition += recordLength + 1;
    area.readAheadCount -= recordLength + 1;
    return finishRecord(std::string_view(readAhead, recordLength));
  }

  // Keep the start of an unfinished line and read behind it.
  std::size_t filled = area.readAheadCount;
  if (filled) std::memmove(area.bytes, readAhead, filled);
  area.readAheadPosition = 0;
  area.readAheadCount = 0;

  // Redirected standard input is read a byte at a time, so that nothing
  // behind the current line is taken from the stream.
  platform::Handle input = platform::standardHandle(platform::StandardStream::input);
  bool oneByte =
      unit.handle == input && platform::classifyHandle(input) != platform::HandleKind::character;

  std::size_t searched = filled;
  for (;;) {
    if (filled == area.capacity && !reserveRecordArea(unit, 2 * area.capacity)) {
      area.readAheadCount = filled;  // nothing read is lost, should the run go on
      return {{}, 22};
    }
    std::size_t request = oneByte ? 1 : area.capacity - filled;
    platform::IoResult got = platform::readFile(unit.handle, area.bytes + filled, request);
    if (got.error) {
      ErrorKind kind = platform::classifyError(got.error);
      if (kind == ErrorKind::aborted) {
        // An interrupt arrived during the read: let its thread run first,
        // then read on if the process is still alive.
        platform::yieldOnce();
        continue;
      }
      unit.lastSystemError = got.error;
      bool endOfFile =
          kind == ErrorKind::endOfFile || (kind == ErrorKind::brokenPipe && unit.handle == input);
      if (!endOfFile) {
        area.readAheadCount = filled;
        return {{}, 39};
      }
      got.bytes = 0;
    }
    if (got.bytes == 0) {
      unit.endOfFileSeen = true;
      if (filled == 0) return {{}, 24};
      // End of file behind an unfinished line: that line is the last record.
      // Deliberately so also when the line ends exactly at a block boundary
      // or comes one byte at a time from a redirected standard input:
      // whether a last line is lost must not depend on the file's length.
      recordLength = filled;
      break;
    }
    filled += got.bytes;
    if (unit.isDisk && got.bytes < request && area.bytes[filled - 1] != '\n') {
      // A short read from a disk file is the end of its data: it ends the
      // line, as if its LF had been read. A stream (pipe, FIFO, terminal)
      // hands over pieces as they come; only LF or the end ends its line.
      area.bytes[filled++] = '\n';
    }
    if (const void* found = std::memchr(area.bytes + searched, '\n', filled - searched)) {
      recordLength = static_cast<std::size_t>(static_cast<const char*>(found) - area.bytes);
      area.readAheadPosition = recordLength + 1;
      area.readAheadCount = filled - recordLength - 1;
      break;
    }
    searched = filled;
  }

  return finishRecord(std::string_view(area.bytes, recordLength));
}

int putRecord(Unit& unit, std::size_t length) {
  RecordArea& area = unit.area;
  if (area.capacity < length + 4 && !reserveRecordArea(unit, area.capacity + 512) &&
      !reserveRecordArea(unit, area.capacity + 4)) {
    return 66;
  }
  area.bytes[length] = '\r';
  area.bytes[length + 1] = '\n';
  platform::IoResult written = platform::writeFile(unit.handle, area.bytes, length + 2);
  if (written.error) {
    unit.lastSystemError = written.error;
    return 38;
  }
  if (unit.cutAfterFirstWrite) {
    unit.cutAfterFirstWrite = false;
    if (platform::ErrorCode e = platform::truncateAtPosition(unit.handle)) {
      unit.lastSystemError = e;
      return 38;
    }
  }
  return 0;
}

void resetUnitsForTesting() {
  UnitTable& t = table();
  std::lock_guard lock(t.mutex);
  for (auto& [number, unit] : t.units) destroyUnit(unit);
  t.units.clear();
  t.allClosed = false;
}

}  // namespace recordio
