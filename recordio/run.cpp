#include "recordio/run.h"

#include <atomic>
#include <string_view>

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
  // One pass, in the order run.h gives. The claim comes first, so that an
  // interrupt while the units are closed finds the end taken.
  platform::claimEndOfRun();
  std::optional<EndOfRunFailure> failure;
  if (EndOfRunStep step = endOfRunStep.load(std::memory_order_acquire)) failure = step();
  if (failure) {
    // A failed close is a severe diagnostic as any other: its line, its
    // traceback and its status word, whatever end the run began with.
    exitStatus = severeStatus(failure->diagnostic);
    reportDiagnostic(exitStatus, DiagnosticSubject{failure->unitNumber, failure->fileName,
                                                   failure->systemError});
  }
  platform::exitProcess(exitStatus);
}

void raiseSevere(Diagnostic diagnostic, const DiagnosticSubject& subject) {
  // Claimed before the line is written: an interrupt that comes meanwhile
  // neither adds its own line nor replaces the status word.
  platform::claimEndOfRun();
  reportDiagnostic(severeStatus(diagnostic), subject);
  endRun(severeStatus(diagnostic));
}

void installInterruptHandler() {
  platform::registerInterruptHandler(handleConsoleInterrupt);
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
