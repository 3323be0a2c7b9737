// The run's parts that the rest of the record layer calls: the end of a
// statement that fails, the end-of-run step that the unit layer registers,
// and the handler of console interrupts. What a program calls is in run.h.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "recordio/diagnostics.h"

namespace recordio {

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

// Ctrl+C, Ctrl+Break and closing the console: diagnostic 200 naming the
// event ("control-C", "control-BREAK", "window-CLOSE"), then the end of the
// run with the event's number (0, 1, 2) as exit status. Returns false, and
// does nothing, for an event it does not know.
bool handleConsoleInterrupt(platform::InterruptEvent event);

}  // namespace recordio
