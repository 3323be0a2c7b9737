// Run-time diagnostics: the numbered messages of the record layer and the
// lines that carry them to standard error.
//
// Every line goes to standard error as
//   rtpentry: severe (24): end-of-file during read, unit 10, file /work/mol.itp
// with CR CR LF at its end (the catalogue's CR LF written in text mode),
// preceded by a line with the system's text when the failing call left an
// error code, and followed by a traceback for the severe class.
//
// Writing a diagnostic never ends the run; raiseSevere (run_internal.h) does that.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/platform.h"
#include "recordio/file_names.h"

namespace recordio {

// The numbers of the record layer's diagnostics, as users see them in the
// line. Every one of them is of the severe class except programAborting,
// which is of the error class.
enum class Diagnostic : std::uint16_t {
  permissionDenied = 9,
  cannotOverwrite = 10,
  inputRecordTooLong = 22,
  endOfFile = 24,
  closeError = 28,
  fileNotFound = 29,
  openFailure = 30,
  writeError = 38,
  readError = 39,
  recursiveIo = 40,
  insufficientMemory = 41,
  noSuchDevice = 42,
  fileNameError = 43,
  keywordValueError = 45,
  listDirectedSyntax = 59,
  inputConversion = 64,
  outputOverflowsRecord = 66,
  programAborting = 200,
};

constexpr int numberOf(Diagnostic diagnostic) {
  return static_cast<int>(diagnostic);
}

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
constexpr DiagnosticStatus severeStatus(Diagnostic diagnostic) {
  return makeStatus(DiagnosticClass::severe, numberOf(diagnostic));
}

struct RunTimeDiagnostic {
  DiagnosticStatus status;
  std::string_view messageTemplate;  // printf-style, ending in CR LF
};

// Every message the record layer can write.
std::span<const RunTimeDiagnostic> diagnosticCatalogue();

// The template for a status; "Message not found\n" when there is none.
std::string_view messageTemplate(DiagnosticStatus status);

// Who a diagnostic is about. fileName may be empty: it then prints as
// "Unknown" in quotation marks.
struct DiagnosticSubject {
  std::int32_t unitNumber = 0;
  std::string_view fileName;
  platform::ErrorCode systemError = 0;
};

// A subject that holds its own copy of the file name, for a line written
// after its unit is given back: by then the end of the run may have freed
// the unit. subjectOf (unit.h) makes one from a unit.
struct HeldSubject {
  std::int32_t unitNumber = 0;
  platform::ErrorCode systemError = 0;
  char fileName[kMaxFileName + 1] = {};  // NUL-terminated

  DiagnosticSubject view() const { return {unitNumber, fileName, systemError}; }
};

// Writes the diagnostic: the system error line when there is an error code,
// the filled line, and for the severe class the traceback. Returns; it is
// the caller that ends the run, or goes on.
void reportDiagnostic(DiagnosticStatus status, const DiagnosticSubject& subject);

// The filled diagnostic line, without the system error line and traceback,
// as it is handed to the error stream (ending in CR LF before text mode).
// Returns the number of bytes written into `out`.
std::size_t formatDiagnosticLine(DiagnosticStatus status, const DiagnosticSubject& subject,
                                 char* out, std::size_t capacity);

}  // namespace recordio
