#include "recordio/connection.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "recordio/ascii.h"
#include "recordio/connection_internal.h"
#include "recordio/file_names.h"
#include "recordio/run_internal.h"
#include "recordio/unit_table.h"

namespace recordio {
namespace {

using platform::ErrorKind;

// The status words of an open. They are spelled as the words the program
// passes, upper case; the rest of the layer's enumerations are lower camel
// case.
enum class OpenStatus { OLD, NEW, SCRATCH, UNKNOWN, REPLACE };

void copyName(Unit& unit, std::string_view name) {
  std::size_t n = std::min(name.size(), kMaxFileName);
  std::memcpy(unit.fileName, name.data(), n);
  unit.fileName[n] = '\0';
}

// The first connection makes the end of the run disconnect the units.
void closeUnitsAtTheEnd() {
  setEndOfRunStep(closeAllUnits);
}

// Steps shared by closeUnit and closeAllUnits: give the handle back and free
// the record area. Keeps the system error of a failure.
std::optional<Diagnostic> disconnect(Unit& unit) {
  std::optional<Diagnostic> result;
  platform::Handle input = platform::standardHandle(platform::StandardStream::input);
  if (unit.handle != platform::kInvalidHandle && !unit.standardStream) {
    if (platform::ErrorCode e = platform::closeFile(unit.handle)) {
      unit.lastSystemError = e;
      result = Diagnostic::closeError;
    }
  } else if (unit.handle == input && unit.area.readAheadCount() > 0 &&
             platform::classifyHandle(input) == platform::HandleKind::disk) {
    // Bytes read ahead of the last record go back to the stream, so that
    // whoever reads standard input next sees them.
    auto count = static_cast<std::int64_t>(unit.area.readAheadCount());
    if (platform::ErrorCode e = platform::movePosition(input, -count)) {
      unit.lastSystemError = e;
      result = Diagnostic::closeError;
    }
  }
  unit.area.release();
  unit.handle = platform::kInvalidHandle;
  unit.connected = false;
  unit.writesImmediately = false;
  return result;
}

std::optional<OpenStatus> matchStatus(std::string_view word) {
  while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
  static constexpr std::pair<std::string_view, OpenStatus> kWords[] = {
      {"OLD", OpenStatus::OLD},         {"NEW", OpenStatus::NEW},
      {"SCRATCH", OpenStatus::SCRATCH}, {"UNKNOWN", OpenStatus::UNKNOWN},
      {"REPLACE", OpenStatus::REPLACE},
  };
  for (auto [text, value] : kWords)
    if (equalsIgnoringAsciiCase(word, text)) return value;
  return std::nullopt;
}

Diagnostic diagnosticForFailedOpen(platform::ErrorCode error, Unit& unit) {
  OpenFailure failure = diagnosticForOpenError(platform::classifyError(error));
  if (failure.showsSystemError) unit.lastSystemError = error;
  return failure.diagnostic;
}

// Opens `path` for reading only when the open asks for no more; else for
// reading and writing, or for reading only when writing is refused.
std::optional<Diagnostic> openWithRetry(Unit& unit, const std::string& path,
                                        platform::Disposition disposition,
                                        OpenAction action = OpenAction::readWrite) {
  if (action == OpenAction::read) {
    platform::OpenResult opened = platform::openFile(path, platform::Access::readOnly, disposition);
    if (opened.error) return diagnosticForFailedOpen(opened.error, unit);
    unit.readOnly = true;
    unit.handle = opened.handle;
    return std::nullopt;
  }
  platform::OpenResult opened = platform::openFile(path, platform::Access::readWrite, disposition);
  if (opened.error && platform::classifyError(opened.error) == ErrorKind::accessDenied) {
    opened = platform::openFile(path, platform::Access::readOnly, disposition);
    unit.readOnly = opened.error == 0;
  }
  if (opened.error) return diagnosticForFailedOpen(opened.error, unit);
  unit.handle = opened.handle;
  return std::nullopt;
}

// Classification, record area and the first-write cut, common to every
// connection. False without memory for the area.
bool finishConnection(Unit& unit) {
  const platform::HandleKind kind = platform::classifyHandle(unit.handle);
  unit.isDisk = kind == platform::HandleKind::disk;
  unit.readsByteAtATime = unit.readsStandardInput && kind != platform::HandleKind::character;
  if (!unit.area.acquire()) return false;
  unit.cutAfterFirstWrite = unit.isDisk;
  unit.writesImmediately = !unit.cutAfterFirstWrite && platform::isImmediate(unit.handle);
  unit.endOfFileSeen = false;
  unit.terminatedLinesOnly = false;
  unit.connected = true;
  closeUnitsAtTheEnd();
  return true;
}

// Gives back a failed connection's handle and ends the run.
[[noreturn]] void failConnection(Unit& unit, Diagnostic diagnostic) {
  if (unit.handle != platform::kInvalidHandle && !unit.standardStream)
    platform::closeFile(unit.handle);
  unit.area.release();
  unit.handle = platform::kInvalidHandle;
  unit.connected = false;
  unit.writesImmediately = false;
  if (diagnostic == Diagnostic::insufficientMemory) {
    releaseUnit(unit);
    failForMemory();  // names no unit
  }
  failStatement(unit, diagnostic);
}

platform::Handle standardHandleFor(DeviceKind device) {
  using platform::StandardStream;
  switch (device) {
    case DeviceKind::standardInput:
      return platform::standardHandle(StandardStream::input);
    case DeviceKind::standardError:
      return platform::standardHandle(StandardStream::error);
    default:  // standard output, and the console until its first read
      return platform::standardHandle(StandardStream::output);
  }
}

// Connects unit -4 to standard input ("CONIN$") or unit -1 to standard output
// ("CONOUT$"), opening the console device itself when the process has no
// such standard stream. Failures end the run.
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
  unit.readsStandardInput = input && unit.standardStream;
  if (unit.handle == platform::kInvalidHandle) {
    // No standard handle: open the console device itself.
    std::string device = platform::deviceName(std::string(name));
    if (device.empty()) failConnection(unit, Diagnostic::noSuchDevice);
    auto disposition =
        input ? platform::Disposition::openExisting : platform::Disposition::openAlways;
    if (auto failure = openWithRetry(unit, device, disposition)) failConnection(unit, *failure);
  }
  if (!finishConnection(unit)) failConnection(unit, Diagnostic::insufficientMemory);
}

}  // namespace

OpenFailure diagnosticForOpenError(platform::ErrorKind kind) {
  switch (kind) {
    case ErrorKind::fileNotFound:
      return {Diagnostic::fileNotFound, false};
    case ErrorKind::accessDenied:
      return {Diagnostic::permissionDenied, false};
    case ErrorKind::invalidDrive:
      return {Diagnostic::noSuchDevice, false};
    case ErrorKind::fileExists:
      return {Diagnostic::cannotOverwrite, false};
    case ErrorKind::badName:
      return {Diagnostic::fileNameError, false};
    case ErrorKind::tooManyOpenFiles:
      return {Diagnostic::openFailure, false};
    default:  // a sharing conflict, or what nobody expected: the system says which
      return {Diagnostic::openFailure, true};
  }
}

void connectAtStatement(Unit& unit) {
  if (unit.number == kDefaultInputUnit || unit.number == kDefaultOutputUnit) {
    connectDefaultUnit(unit);
  } else {
    failStatement(unit, Diagnostic::openFailure);
  }
}

void openUnit(std::int32_t number, std::string_view fileNameText, std::string_view statusWord,
              OpenAction action) {
  Unit& unit = acquireUnit(number, Direction::read);
  std::optional<OpenStatus> status = matchStatus(statusWord);
  if (!status) failStatement(unit, Diagnostic::keywordValueError);
  if (unit.connected) {
    // Re-opening a connected unit connects it anew.
    if (auto failure = disconnect(unit)) failStatement(unit, *failure);
  }

  ResolvedName resolved = resolveFileName(fileNameText);
  copyName(unit, resolved.name());
  unit.readOnly = false;
  unit.directionalConsole = resolved.device == DeviceKind::console;
  unit.standardStream =
      resolved.device != DeviceKind::none && resolved.device != DeviceKind::openedLikeFile;
  unit.lastSystemError = 0;
  if (resolved.tooLong) failStatement(unit, Diagnostic::fileNameError);

  unit.readsStandardInput = resolved.device == DeviceKind::standardInput;
  if (unit.standardStream) {
    unit.handle = standardHandleFor(resolved.device);
  } else {
    std::string path = resolved.device == DeviceKind::none ? std::string(resolved.name())
                                                           : platformDeviceName(resolved.reserved);
    if (path.empty()) failConnection(unit, Diagnostic::noSuchDevice);
    if (*status == OpenStatus::NEW && platform::attributesExist(path))
      failStatement(unit, Diagnostic::cannotOverwrite);
    auto disposition = *status == OpenStatus::OLD ? platform::Disposition::openExisting
                                                  : platform::Disposition::openAlways;
    if (auto failure = openWithRetry(unit, path, disposition, action))
      failConnection(unit, *failure);
  }
  if (unit.handle == platform::kInvalidHandle) failConnection(unit, Diagnostic::noSuchDevice);
  if (!finishConnection(unit)) failConnection(unit, Diagnostic::insufficientMemory);

  if (*status == OpenStatus::REPLACE) {
    // The position is the start of the file: the cut empties it. A unit that
    // could only be opened for reading fails here.
    if (platform::ErrorCode e = platform::truncateAtPosition(unit.handle)) {
      unit.lastSystemError = e;
      failConnection(unit, Diagnostic::writeError);
    }
  }
  releaseUnit(unit);
}

void requireTerminatedLines(std::int32_t number) {
  Unit& unit = acquireUnit(number, Direction::read);
  if (!unit.connected) failStatement(unit, Diagnostic::openFailure);
  unit.terminatedLinesOnly = true;
  releaseUnit(unit);
}

bool fileExists(std::string_view fileNameText) {
  ResolvedName resolved = resolveFileName(fileNameText);
  if (resolved.length == 0 || resolved.tooLong) return false;
  if (resolved.device != DeviceKind::none) return true;
  return platform::attributesExist(std::string(resolved.name()));
}

void closeUnit(std::int32_t number) {
  Unit& unit = acquireUnit(number, Direction::read);
  std::optional<Diagnostic> failure;
  if (unit.connected) failure = disconnect(unit);
  const HeldSubject subject = subjectOf(unit);  // the unit is freed next
  removeUnit(unit);
  if (failure) raiseSevere(*failure, subject.view());
}

std::optional<EndOfRunFailure> closeAllUnits() {
  std::optional<EndOfRunFailure> first;
  removeIdleUnits(
      [](Unit& unit, void* context) {
        auto& failed = *static_cast<std::optional<EndOfRunFailure>*>(context);
        if (!unit.connected) return;
        std::optional<Diagnostic> result = disconnect(unit);
        if (!result || failed) return;
        failed = EndOfRunFailure{*result, subjectOf(unit)};
      },
      &first);
  return first;
}

}  // namespace recordio
