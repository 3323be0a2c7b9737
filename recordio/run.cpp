#include "recordio/run.h"

#include <atomic>
#include <string_view>

#include "recordio/run_internal.h"

namespace recordio {
namespace {

// Read by whichever thread ends the run (on Windows, the console
// handler's thread may).
std::atomic<EndOfRunStep> endOfRunStep{nullptr};

}  // namespace

void setEndOfRunStep(EndOfRunStep step) {
  endOfRunStep.store(step, std::memory_order_release);
}

void endRun(std::uint32_t exitStatus) {
  // The whole end of a run, in one pass.
  //
  // 1. Claim the end. It comes before anything else, so that an interrupt
  //    that arrives while the units are closed, or while a failed close is
  //    reported, finds the end taken: it neither writes its line nor
  //    changes the status (the first end wins). An interrupt noted before
  //    the claim is taken by it instead, and this end never happens.
  platform::claimEndOfRun();
  // 2. Close every unit that no statement holds. The step goes through all
  //    of them, also after a failure, and only hands the first failure
  //    back: reporting it from inside the closes would end the run again
  //    from within its own end.
  std::optional<EndOfRunFailure> failure;
  if (EndOfRunStep step = endOfRunStep.load(std::memory_order_acquire)) failure = step();
  // 3. Report that failure as any severe diagnostic: its line, its
  //    traceback and its status word, which replaces the status the end
  //    began with (0 after the dialogue, an event's number, another
  //    diagnostic's word), so that a failed close never passes for success.
  if (failure) {
    exitStatus = severeStatus(failure->diagnostic);
    reportDiagnostic(exitStatus, failure->subject.view());
  }
  // 4. Exit. Every record was written with its own call: nothing is left
  //    to flush.
  platform::exitProcess(exitStatus);
}

void raiseSevere(Diagnostic diagnostic, const DiagnosticSubject& subject) {
  // Claimed before the line is written: an interrupt that comes meanwhile
  // neither adds its own line nor replaces the status word.
  platform::claimEndOfRun();
  reportDiagnostic(severeStatus(diagnostic), subject);
  endRun(severeStatus(diagnostic));
}

void beginRun() {
  platform::registerInterruptHandler(handleConsoleInterrupt);
  platform::maskFloatingPointTraps();
}

bool handleConsoleInterrupt(platform::InterruptEvent event) {
  std::string_view name;
  switch (event) {
    case platform::InterruptEvent::controlC:
      name = "control-C";
      break;
    case platform::InterruptEvent::controlBreak:
      name = "control-BREAK";
      break;
    case platform::InterruptEvent::windowClose:
      name = "window-CLOSE";
      break;
    default:
      return false;  // the platform's own handling applies
  }
  reportDiagnostic(makeStatus(DiagnosticClass::error, numberOf(Diagnostic::programAborting)),
                   DiagnosticSubject{0, name, 0});
  endRun(static_cast<std::uint32_t>(event));
}

}  // namespace recordio
