// The end of a run: the normal end, a severe diagnostic, or a console
// interrupt. Whichever comes first is the end that counts; the platform
// keeps that rule (see "The end of the run" in platform/platform.h), so a
// second end never overtakes or changes the first.
//
// At the end every unit still connected is disconnected. The unit layer
// registers that step when it connects its first unit; the run itself
// knows nothing of units. What the rest of the record layer needs of the
// run (a severe diagnostic's end, the end-of-run step) is in run_internal.h.
#pragma once

#include <cstdint>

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

// The start of a run, first thing in main, before any other thread exists:
// registers the console interrupt's handler (run_internal.h) with the
// platform for the rest of the process and masks the floating-point traps
// (a number too large for its field is asterisks, never a trap).
void beginRun();

}  // namespace recordio
