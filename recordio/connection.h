// Connecting units to files and standard streams, and disconnecting them.
//
// The console units -4 and -1 connect themselves at their first statement
// (connectDefaultUnit); file units are connected by openUnit. Every unit
// still connected at the end of the run is disconnected by closeAllUnits,
// which the first connection registers as the end-of-run step (run.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "recordio/diagnostics.h"
#include "recordio/run.h"

namespace recordio {

struct Unit;  // unit.h

// The console units: standard input and standard output.
inline constexpr std::int32_t kDefaultInputUnit = -4;
inline constexpr std::int32_t kDefaultOutputUnit = -1;

// The status words of an open. They are spelled as the words the program
// passes, upper case; the rest of the layer's enumerations are lower camel
// case.
enum class OpenStatus { OLD, NEW, SCRATCH, UNKNOWN, REPLACE };

// Connects unit -4 to standard input ("CONIN$") or unit -1 to standard output
// ("CONOUT$"), opening the console device itself when the process has no
// such standard stream. Failures end the run.
void connectDefaultUnit(Unit& unit);

// Connects `number` to the file named by the fixed-length text `fileNameText`
// (blank padded) with the status word `statusWord` ("old", "replace", ...,
// any case, trailing blanks ignored). Failures end the run with diagnostics
// 9, 10, 29, 30, 38, 41, 42, 43 or 45.
//   openUnit(15, "result.rtp", "replace")  -> created or emptied at once
//   openUnit(10, "mol.itp", "old")         -> 29 when it does not exist
//   openUnit(10, "mol.itp", "ancient")     -> 45
void openUnit(std::int32_t number, std::string_view fileNameText, std::string_view statusWord);

// From now until the unit is connected anew, every record read from it
// must end with LF: a line that the data ends without one (not empty, so a
// fragment that the end of the data cut off) is not delivered, and the read
// that meets it ends the run with diagnostic 24, as at the end of the data.
// For an input whose fields are taken from fixed columns, where a line cut
// short reads like a whole one with blank last fields. A unit that is not
// connected ends the run with diagnostic 30. Unit 10 in
// "a\nb\n", "a\nb", "a\n\r":
//   default                     -> "a", "b"; "a", "b"; "a", ""
//   after requireTerminatedLines -> "a", "b"; "a", then 24; "a", then 24
void requireTerminatedLines(std::int32_t number);

// True when the named object exists (file, directory or reserved device).
bool fileExists(std::string_view fileNameText);

// Disconnects the unit and keeps its file. Closing a unit that is not
// connected does nothing. A failure ends the run with diagnostic 28.
void closeUnit(std::int32_t number);

// End of the run: disconnects every connected unit that no statement holds,
// in ascending order, also after one has failed. Returns the first failure
// (diagnostic 28 with that unit's number, name and system error) for endRun
// to report. Runs once; later calls return at once, with no failure.
std::optional<EndOfRunFailure> closeAllUnits();

// How a failed open is reported, by what the system's error means.
struct OpenFailure {
  Diagnostic diagnostic;
  bool showsSystemError;  // the system's text precedes the line
};
OpenFailure diagnosticForOpenError(platform::ErrorKind kind);

}  // namespace recordio
