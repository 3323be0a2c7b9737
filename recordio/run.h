// The end of a run: the normal end, a severe diagnostic, or a console
// interrupt. Whichever comes first is the end that counts; the platform
// keeps that rule (see "The end of the run" in platform/platform.h), so a
// second end never overtakes or changes the first.
//
// At the end every unit still connected is disconnected. The unit layer
// registers that step when it connects its first unit; the run itself
// knows nothing of units.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "recordio/diagnostics.h"

namespace recordio {

// The end of the run: claims the end, disconnects every unit that no
// statement holds, reports the first failure of a close as a severe
// diagnostic (28) whose status word becomes the exit status, and ends the
// process with the exit status. The steps and their reasons are in the
// body, in one place.
//   endRun(0)                          -> units closed, exit status 0
//   endRun(0), the close of unit 10 fails
//     -> "rtpentry: severe (28): CLOSE error, unit 10, file /work/mol.itp",
//        exit status 0xC000001C
[[noreturn]] void endRun(std::uint32_t exitStatus);

// Writes the severe diagnostic with its traceback and ends the run with its
// status word as exit status.
//   raiseSevere(Diagnostic::endOfFile, {10, "/work/mol.itp", 0})
//     -> "rtpentry: severe (24): end-of-file during read, unit 10, file /work/mol.itp",
//        exit status 0xC0000018
[[noreturn]] void raiseSevere(Diagnostic diagnostic, const DiagnosticSubject& subject);

// What the end-of-run step found wrong: the first unit it could not
// disconnect, with what the diagnostic names. The name is a copy: the unit
// is gone by the time the diagnostic is written.
struct EndOfRunFailure {
  Diagnostic diagnostic = Diagnostic::closeError;
  HeldSubject subject;
};

// The step endRun takes before the process ends; it returns its first
// failure instead of reporting it. Registering it again replaces it;
// nullptr removes it.
using EndOfRunStep = std::optional<EndOfRunFailure> (*)();
void setEndOfRunStep(EndOfRunStep step);

// The start of a run, first thing in main, before any other thread exists:
// registers handleConsoleInterrupt with the platform for the rest of the
// process and masks the floating-point traps (a number too large for its
// field is asterisks, never a trap).
void beginRun();

// Ctrl+C, Ctrl+Break and closing the console: diagnostic 200 naming the
// event ("control-C", "control-BREAK", "window-CLOSE"), then the end of the
// run with the event's number (0, 1, 2) as exit status. Returns false, and
// does nothing, for an event it does not know.
bool handleConsoleInterrupt(platform::InterruptEvent event);

}  // namespace recordio
