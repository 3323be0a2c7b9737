// Run-time diagnostics: the numbered messages that end a run, the end of the
// run itself and the console interrupt handler.
//
// Every line goes to standard error as
//   rtpentry: severe (24): end-of-file during read, unit 10, file /work/mol.itp
// with CR CR LF at its end (the catalogue's CR LF written in text mode),
// preceded by a line with the system's text when the failing call left an
// error code, and followed by a traceback for the severe class.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace recordio {

// Class in bits 30 and 31, number in bits 0 to 15.
using DiagnosticStatus = std::uint32_t;

enum class DiagnosticClass : std::uint32_t {
  none = 0,
  info = 1,
  error = 2,
  severe = 3,
};

constexpr DiagnosticStatus makeStatus(DiagnosticClass diagnosticClass, int number) {
  return (static_cast<std::uint32_t>(diagnosticClass) << 30) |
         (static_cast<std::uint32_t>(number) & 0xFFFFu);
}
constexpr DiagnosticStatus severeStatus(int number) {
  return makeStatus(DiagnosticClass::severe, number);
}

struct RunTimeDiagnostic {
  DiagnosticStatus status;
  std::string_view messageTemplate;  // printf-style, ending in CR LF
};

// The template for a status; "Message not found\n" when there is none.
std::string_view messageTemplate(DiagnosticStatus status);

// Who a diagnostic is about. fileName may be empty: it then prints as
// "Unknown" in quotation marks.
struct DiagnosticSubject {
  std::int32_t unitNumber = 0;
  std::string_view fileName;
  platform::ErrorCode systemError = 0;
};

// Writes the diagnostic. A severe one adds the traceback and ends the run
// with the status word as exit status; the other classes return.
void reportDiagnostic(DiagnosticStatus status, const DiagnosticSubject& subject);

// Ends the process after closing all units.
[[noreturn]] void endRun(std::uint32_t exitStatus);

// Registers ConsoleInterruptHandler for the rest of the process.
void installInterruptHandler();

// Ctrl+C, Ctrl+Break and closing the console: diagnostic 200 naming the event,
// then the end of the run with the event's number as exit status.
bool ConsoleInterruptHandler(platform::InterruptEvent event);

// The filled diagnostic line, without the system error line and traceback,
// as it is handed to the error stream (ending in CR LF before text mode).
// Returns the number of bytes written into `out`.
std::size_t formatDiagnosticLine(DiagnosticStatus status, const DiagnosticSubject& subject,
                                 char* out, std::size_t capacity);

}  // namespace recordio
