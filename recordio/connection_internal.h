// The connection's parts that the rest of the record layer calls: the
// console units' connection at their first statement (records.h), the
// end-of-run step that the first connection registers (run_internal.h), and
// the diagnostic of a failed open. What a program calls is in connection.h.
#pragma once

#include <optional>

#include "platform/platform.h"
#include "recordio/diagnostics.h"
#include "recordio/run_internal.h"

namespace recordio {

struct Unit;  // unit.h

// The part of beginStatement (records.h) for a unit that is not connected:
// connects unit -4 to standard input ("CONIN$") or unit -1 to standard
// output ("CONOUT$"), opening the console device itself when the process
// has no such standard stream; any other unit ends the run with diagnostic
// 30. Failures end the run.
void connectAtStatement(Unit& unit);

// End of the run: disconnects every connected unit that no statement holds,
// in ascending order, also after one has failed. Returns the first failure
// (diagnostic 28 with that unit's number, name and system error) for endRun
// to report. Each unit it visits leaves the table, so a later call finds
// none of them again.
std::optional<EndOfRunFailure> closeAllUnits();

// How a failed open is reported, by what the system's error means.
struct OpenFailure {
  Diagnostic diagnostic;
  bool showsSystemError;  // the system's text precedes the line
};
OpenFailure diagnosticForOpenError(platform::ErrorKind kind);

}  // namespace recordio
