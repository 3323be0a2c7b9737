// A numbered unit: the connection it stands for and its record area. The
// table that holds units and the statements that take them are in
// unit_table.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "recordio/diagnostics.h"
#include "recordio/file_names.h"
#include "recordio/record_area.h"

namespace recordio {

struct Unit {
  std::int32_t number = 0;
  bool connected = false;
  std::atomic_flag* busy = nullptr;      // the mark in the unit's table entry
  char fileName[kMaxFileName + 1] = {};  // NUL-terminated
  platform::Handle handle = platform::kInvalidHandle;
  bool directionalConsole = false;  // reads standard input, writes standard output
  bool standardStream = false;  // the handle is one of the process's standard streams: not closed
  bool isDisk = false;
  // Set at connection, for the reads: the handle is the process's standard
  // input, and that stream is read a byte at a time (it is no terminal).
  bool readsStandardInput = false;
  bool readsByteAtATime = false;
  bool readOnly = false;
  bool cutAfterFirstWrite = false;
  // The handle is immediate (platform::isImmediate) and no first write's
  // cut is due: a record goes out by platform::writeImmediate, without
  // asking the platform again what the handle is (doc/benchmark.md, "Speed
  // devices").
  bool writesImmediately = false;
  // Set by requireTerminatedLines, cleared at connection: a last line that
  // the data ends without LF is a cut, not a record.
  bool terminatedLinesOnly = false;
  bool endOfFileSeen = false;  // a read met the end; later reads are end of file
  platform::ErrorCode lastSystemError = 0;
  RecordArea area;
};

enum class Direction { read, write };

// What a diagnostic says of the unit, copied out of it.
inline HeldSubject subjectOf(const Unit& unit) {
  HeldSubject held{unit.number, unit.lastSystemError, {}};
  std::memcpy(held.fileName, unit.fileName, sizeof held.fileName);
  return held;
}

}  // namespace recordio
