// Numbered units: connections to files and standard streams through which
// whole records travel.
//
// A statement (one read or write of one record, an open, a close) takes its
// unit with beginStatement or acquireUnit and gives it back with endStatement
// or releaseUnit. In between, a read asks for exactly one record with
// getRecord and a write hands over exactly one record with putRecord.
// Any failure is reported as a numbered diagnostic that ends the run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace recordio {

inline constexpr std::int32_t kDefaultInputUnit = -4;
inline constexpr std::int32_t kDefaultOutputUnit = -1;

// Names are cut to this many characters before they are resolved; a resolved
// name must fit in it.
inline constexpr std::size_t kMaxFileName = 256;

// Initial capacity of a record area, and the size of block reads.
inline constexpr std::size_t kBlockSize = 8192;

// The byte buffer of a unit. On input it holds the record last delivered and
// the read-ahead behind it; on output the record being built, from index 0.
struct RecordArea {
  char* bytes = nullptr;
  std::size_t capacity = 0;
  std::size_t readAheadPosition = 0;
  std::size_t readAheadCount = 0;
};

struct Unit {
  std::int32_t number = 0;
  bool connected = false;
  std::atomic_flag busy;
  char fileName[kMaxFileName + 1] = {};  // NUL-terminated
  platform::Handle handle = platform::kInvalidHandle;
  bool directionalConsole = false;
  bool standardStream = false;  // the handle is one of the process's standard streams: not closed
  bool isDisk = false;
  bool readOnly = false;
  bool cutAfterFirstWrite = false;
  bool endOfFileSeen = false;  // a read met the end; later reads are end of file
  platform::ErrorCode lastSystemError = 0;
  RecordArea area;
};

enum class Direction { read, write };

enum class OpenStatus { OLD, NEW, SCRATCH, UNKNOWN, REPLACE };

// --- Statements -----------------------------------------------------------

// Finds or creates the unit and marks it busy. A unit that is already busy
// ends the run with diagnostic 40 (file "unknown"). For a unit connected to
// the console device, points its handle at standard input for a read and at
// standard output for a write.
Unit& acquireUnit(std::int32_t number, Direction direction);
void releaseUnit(Unit& unit);

// acquireUnit, then connectDefaultUnit when the unit is a console unit that
// is not yet connected. Any other unconnected unit ends the run with
// diagnostic 30.
Unit& beginStatement(std::int32_t number, Direction direction);
void endStatement(Unit& unit);

// Gives the unit back and ends the run with the severe diagnostic `number`
// for it.
[[noreturn]] void failStatement(Unit& unit, int number);

// --- Connection -----------------------------------------------------------

// Connects unit -4 to standard input ("CONIN$") or unit -1 to standard output
// ("CONOUT$"). Failures end the run.
void connectDefaultUnit(Unit& unit);

// Connects `number` to the file named by the fixed-length text `fileNameText`
// (blank padded) with the status word `statusWord` ("old", "replace", ...,
// any case, trailing blanks ignored). Failures end the run with diagnostics
// 9, 10, 29, 30, 38, 42, 43 or 45.
void openUnit(std::int32_t number, std::string_view fileNameText, std::string_view statusWord);

// True when the named object exists (file, directory or reserved device).
bool fileExists(std::string_view fileNameText);

// Disconnects the unit and keeps its file. Closing a unit that is not
// connected does nothing. A failure ends the run with diagnostic 28.
void closeUnit(std::int32_t number);

// End of the run: disconnects every connected unit that no statement holds,
// in ascending order. Runs once; later calls return at once.
void closeAllUnits();

// --- Names ----------------------------------------------------------------

enum class DeviceKind {
  none,            // an ordinary file name
  standardInput,   // CONIN$
  standardOutput,  // CONOUT$
  standardError,   // ERR
  console,         // CON, USER: standard output, reads from standard input
  openedLikeFile,  // NUL; PRN, COMn, LPTn, AUX, LINE where the platform has them
};

struct ResolvedName {
  char text[kMaxFileName + 1] = {};  // the name to connect and to print
  std::size_t length = 0;
  DeviceKind device = DeviceKind::none;
  std::string_view reserved;  // upper-case reserved name for a device, else empty
  bool tooLong = false;       // diagnostic 43
};

// Trims the text (leading blanks; trailing blanks and NUL bytes), applies the
// reserved device names and makes an ordinary name absolute.
//   "  mol.itp   "  -> "/work/mol.itp" (working directory /work)
//   "nul"           -> "nul", DeviceKind::openedLikeFile
//   "con.txt"       -> "con", DeviceKind::console
//   "conin$.txt"    -> "/work/conin$.txt" (an extension makes it a file)
//   "aux.itp"       -> "/work/aux.itp" on a platform without serial ports
ResolvedName resolveFileName(std::string_view fileNameText);

// --- Records --------------------------------------------------------------

struct RecordFetch {
  std::string_view record;  // valid until the next record operation on the unit
  int diagnostic = 0;       // 0: a record; 24 end of file; 39 read error; 22 no memory
};

// Cuts the next record from the unit's input: bytes up to LF, a CR before the
// LF dropped, a record of the single byte 0x1A read as end of file. On a disk
// file a read that returns less than asked also ends the line (the last line
// without LF); on a stream only LF or the end of the data does.
RecordFetch getRecord(Unit& unit);

// Makes the record area hold at least `size` bytes, keeping its contents.
// False when memory cannot be had.
bool reserveRecordArea(Unit& unit, std::size_t size);

// Terminates the record in area.bytes[0, length) with CR LF and writes it in
// one request. Returns 0, or the diagnostic to raise: 38 (write or cut
// failed) or 66 (no memory for the terminator).
int putRecord(Unit& unit, std::size_t length);

// --- Tests ----------------------------------------------------------------

// Forgets every unit and the end-of-run mark, so that one process can run
// several sessions against the fake platform.
void resetUnitsForTesting();

}  // namespace recordio
