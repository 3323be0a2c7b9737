#include "recordio/run.h"

#include <atomic>
#include <string_view>

namespace recordio {
namespace {

// Read by whichever thread ends the run.
std::atomic<EndOfRunStep> endOfRunStep{nullptr};

}  // namespace

void setEndOfRunStep(EndOfRunStep step) {
  endOfRunStep.store(step, std::memory_order_release);
}

void endRun(std::uint32_t exitStatus) {
  // Claimed before the units are closed: an interrupt that comes while they
  // are waits to be ended with this end's status.
  platform::claimEndOfRun();
  if (EndOfRunStep step = endOfRunStep.load(std::memory_order_acquire)) step();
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
