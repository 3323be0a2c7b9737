// Records through units: the statements that read or write one record, and
// the cutting of input into records and the writing of output records.
//
// A read or write statement begins with beginStatement, which takes the unit
// (and connects a console unit at its first use); in between, a read asks
// for exactly one record with getRecord and a write hands over exactly one
// record with putRecord; releaseUnit (unit_table.h) gives the unit back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "recordio/connection_internal.h"
#include "recordio/diagnostics.h"
#include "recordio/unit_table.h"

namespace recordio {

// acquireUnit, then the console unit's connection when the unit is a
// console unit that is not yet connected (connectAtStatement,
// connection_internal.h). Any other unconnected unit ends the run with
// diagnostic 30.
inline Unit& beginStatement(std::int32_t number, Direction direction) {
  Unit& unit = acquireUnit(number, direction);
  if (!unit.connected) connectAtStatement(unit);
  return unit;
}

struct RecordFetch {
  std::string_view record;            // valid until the next record operation on the unit
  std::optional<Diagnostic> failure;  // endOfFile, readError or inputRecordTooLong
};

// Cuts the next record from the unit's input: bytes up to LF, a CR before the
// LF dropped, a record of the single byte 0x1A read as end of file. On a disk
// file a read that returns less than asked also ends the line (the last line
// without LF); on a stream only LF or the end of the data does.
//   "ab\r\ncd\n"  -> "ab", "cd", then end of file
//   "ab\ncd"      -> "ab", "cd" (a last line without LF is a record)
//   "\x1A\n"      -> end of file
inline RecordFetch getRecord(Unit& unit);

// A CR before the LF is dropped, so CR LF and LF line ends give the same
// records; a record of the single byte Ctrl+Z marks the end of the data.
inline RecordFetch finishRecord(std::string_view record) {
  if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
  if (record.size() == 1 && record[0] == '\x1A') return {{}, Diagnostic::endOfFile};
  return {record, std::nullopt};
}

// getRecord when the read-ahead holds no whole line: reads from the system.
RecordFetch getRecordByReading(Unit& unit);

// The usual case inline: the next line is in the read-ahead already, and
// the statement takes it without a call (doc/benchmark.md, "Speed devices").
// A unit whose reads met the end has no read-ahead left: the end is the
// read's answer, and getRecordByReading gives it.
inline RecordFetch getRecord(Unit& unit) {
  if (const std::optional<std::string_view> line = unit.area.takeBufferedLine()) {
    return finishRecord(*line);
  }
  return getRecordByReading(unit);
}

// An output record needs room behind it for its CR LF: a statement that
// builds its record in the unit's area makes this many bytes free there,
// the terminator with room to spare.
inline constexpr std::size_t kRoomBehindRecord = 4;

// writeRecordBytes for a unit that does not write immediately (unit.h):
// the first write of a file to be cut behind it, or a handle that is not
// immediate (a pipe, a terminal); out of line.
std::optional<Diagnostic> writeRecordBytesFully(Unit& unit, const char* bytes, std::size_t size);

// Writes `size` bytes, a record and its CR LF, in one request. Returns
// nothing, or writeError (the write or the first write's cut failed).
// Inline, so that the usual record goes from the statement to the
// platform's writeImmediate, which makes the system's call itself
// (doc/benchmark.md, "Speed devices").
inline std::optional<Diagnostic> writeRecordBytes(Unit& unit, const char* bytes, std::size_t size) {
  if (!unit.writesImmediately) [[unlikely]]
    return writeRecordBytesFully(unit, bytes, size);
  const platform::IoResult written = platform::writeImmediate(unit.handle, bytes, size);
  if (written.error) [[unlikely]] {
    unit.lastSystemError = written.error;
    return Diagnostic::writeError;
  }
  return std::nullopt;
}

// Terminates the record in area.bytes()[0, length) with CR LF, in the room
// that the statement made behind it, and writes it in one request. Returns
// nothing, or writeError (the write or the first write's cut failed).
inline std::optional<Diagnostic> putRecord(Unit& unit, std::size_t length) {
  RecordArea& area = unit.area;
  area.bytes()[length] = '\r';
  area.bytes()[length + 1] = '\n';
  return writeRecordBytes(unit, area.bytes(), length + 2);
}

}  // namespace recordio
