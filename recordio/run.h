// The end of a run: the normal end, a severe diagnostic, or a console
// interrupt. Whichever comes first is the end that counts; the platform
// keeps that rule (see exitProcess in platform/platform.h), so a second end
// that starts on another thread never overtakes or changes the first.
//
// At the end every unit still connected is disconnected. The unit layer
// registers that step when it connects its first unit; the run itself
// knows nothing of units.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "recordio/diagnostics.h"

namespace recordio {

// Runs the registered end-of-run step (disconnecting the units), then ends
// the process with `exitStatus`.
[[noreturn]] void endRun(std::uint32_t exitStatus);

// Writes the severe diagnostic with its traceback and ends the run with its
// status word as exit status.
//   raiseSevere(Diagnostic::endOfFile, {10, "/work/mol.itp", 0})
//     -> "rtpentry: severe (24): end-of-file during read, unit 10, file /work/mol.itp",
//        exit status 0xC0000018
[[noreturn]] void raiseSevere(Diagnostic diagnostic, const DiagnosticSubject& subject);

// The step endRun takes before the process ends. Registering it again
// replaces it; nullptr removes it.
using EndOfRunStep = void (*)();
void setEndOfRunStep(EndOfRunStep step);

// Registers handleConsoleInterrupt with the platform for the rest of the
// process. Called first thing in main, before any other thread exists.
void installInterruptHandler();

// Ctrl+C, Ctrl+Break and closing the console: diagnostic 200 naming the
// event ("control-C", "control-BREAK", "window-CLOSE"), then the end of the
// run with the event's number (0, 1, 2) as exit status. Returns false, and
// does nothing, for an event it does not know.
bool handleConsoleInterrupt(platform::InterruptEvent event);

}  // namespace recordio
