#include "recordio/diagnostics.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace recordio {
namespace {

constexpr std::string_view kPrefix = "rtpentry";

// The text area of one diagnostic, traceback included.
constexpr std::size_t kTextArea = 16384;
constexpr int kMaxFrames = 20;

constexpr DiagnosticStatus severe(Diagnostic diagnostic) {
  return severeStatus(diagnostic);
}

// The messages of the record layer. Each template ends with CR LF; the error
// stream's text mode makes that CR CR LF.
constexpr RunTimeDiagnostic kCatalogue[] = {
    {severe(Diagnostic::permissionDenied),
     "permission to access file denied, unit %d, file %s\r\n"},
    {severe(Diagnostic::cannotOverwrite), "cannot overwrite existing file, unit %d, file %s\r\n"},
    {severe(Diagnostic::inputRecordTooLong), "input record too long, unit %d, file %s\r\n"},
    {severe(Diagnostic::endOfFile), "end-of-file during read, unit %d, file %s\r\n"},
    {severe(Diagnostic::closeError), "CLOSE error, unit %d, file %s\r\n"},
    {severe(Diagnostic::fileNotFound), "file not found, unit %d, file %s\r\n"},
    {severe(Diagnostic::openFailure), "open failure, unit %d, file %s\r\n"},
    {severe(Diagnostic::writeError), "error during write, unit %d, file %s\r\n"},
    {severe(Diagnostic::readError), "error during read, unit %d, file %s\r\n"},
    {severe(Diagnostic::recursiveIo), "recursive I/O operation, unit %d, file %s\r\n"},
    {severe(Diagnostic::insufficientMemory), "insufficient virtual memory\r\n"},
    {severe(Diagnostic::noSuchDevice), "no such device, unit %d, file %s\r\n"},
    {severe(Diagnostic::fileNameError), "file name specification error, unit %d, file %s\r\n"},
    {severe(Diagnostic::keywordValueError),
     "keyword value error in OPEN statement, unit %d, file %s\r\n"},
    {severe(Diagnostic::listDirectedSyntax),
     "list-directed I/O syntax error, unit %d, file %s\r\n"},
    {severe(Diagnostic::inputConversion), "input conversion error, unit %d, file %s\r\n"},
    {severe(Diagnostic::outputOverflowsRecord),
     "output statement overflows record, unit %d, file %s\r\n"},
    {makeStatus(DiagnosticClass::error, numberOf(Diagnostic::programAborting)),
     "program aborting due to %s event\r\n"},
};

// Indexed by the class bits. "warning" has no status of its own.
constexpr std::string_view kClassWords[] = {"", "info", "error", "severe", "warning"};

DiagnosticClass classOf(DiagnosticStatus status) {
  return static_cast<DiagnosticClass>(status >> 30);
}

// The decimal text of `number` at `digits` (room for 24); returns its length.
// In place, as every part of a line is built in a fixed area.
std::size_t numberText(long long number, char* digits) {
  return static_cast<std::size_t>(std::to_chars(digits, digits + 24, number).ptr - digits);
}

// Appends to a bounded text area; what does not fit is dropped.
struct Text {
  char* bytes;
  std::size_t capacity;
  std::size_t size = 0;

  void append(std::string_view text) {
    std::size_t n = std::min(text.size(), capacity - size);
    std::memcpy(bytes + size, text.data(), n);
    size += n;
  }
  void appendNumber(long long number) {
    char digits[24];
    append(std::string_view(digits, numberText(number, digits)));
  }
  void pad(std::string_view text, std::size_t width) {
    append(text.substr(0, std::min(text.size(), width)));
    for (std::size_t i = text.size(); i < width; ++i) append(" ");
  }
};

void appendFilledTemplate(Text& out, std::string_view pattern, const DiagnosticSubject& subject) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
      out.appendNumber(subject.unitNumber);
      ++i;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      out.append(subject.fileName.empty() ? std::string_view("\"Unknown\"") : subject.fileName);
      ++i;
    } else {
      out.append(pattern.substr(i, 1));
    }
  }
}

void appendTraceback(Text& out) {
  platform::StackFrame frames[kMaxFrames];
  platform::StackWalk walk = platform::walkStack(frames, kMaxFrames);
  if (!walk.available) return;
  out.pad("Image", 19);
  out.pad("PC", 10);
  out.pad("Routine", 19);
  out.pad("Line", 12);
  out.pad("Source", 19);
  out.append("\n");
  for (int i = 0; i < walk.count; ++i) {
    char pc[9];
    std::snprintf(pc, sizeof pc, "%08X", frames[i].programCounter);
    out.pad(frames[i].module, 17);
    out.append("  ");
    out.append(pc);
    out.append("  ");
    // The program carries no routine or line tables.
    out.pad("Unknown", 17);
    out.append("  ");
    out.append("   Unknown");
    out.append("  ");
    out.append("Unknown");
    out.append("\n");
  }
  // A walk that failed ends with an empty line on standard output besides
  // the cut table: the place where the walker reported its failure. The
  // program has always written it, and a script that keeps standard output
  // meets the same bytes on every platform; the tests pin it.
  if (walk.failed) {
    platform::Handle output = platform::standardHandle(platform::StandardStream::output);
    if (output != platform::kInvalidHandle) platform::writeFile(output, "\r\n", 2);
  }
}

// The system's line goes out of a fixed area, and the system's text comes
// into one: no system text comes near its size, and the line must get out
// also when memory has run out.
void writeSystemErrorLine(platform::ErrorCode code) {
  char area[1024];
  Text line{area, sizeof area};
  line.append(kPrefix);
  line.append(": ");
  char systemText[512];
  const std::string_view text(systemText, platform::errorText(code, systemText, sizeof systemText));
  if (text.empty()) {
    // The program's own words for a code without a text, the same on every
    // platform, the Windows call's name and "sysmem" included: the line is
    // the program's, not the system's, and a user or a script that knows it
    // from one platform meets it unchanged on the others.
    line.append("FormatMessage failed for sysmem message number ");
    line.appendNumber(code);
  } else {
    line.append(text);
  }
  line.size = std::min(line.size, sizeof area - 2);
  line.append("\r\n");
  platform::writeErrorText(line.bytes, line.size);
}

}  // namespace

std::span<const RunTimeDiagnostic> diagnosticCatalogue() {
  return kCatalogue;
}

std::string_view messageTemplate(DiagnosticStatus status) {
  for (const RunTimeDiagnostic& entry : kCatalogue)
    if (entry.status == status) return entry.messageTemplate;
  return "Message not found\n";
}

std::size_t formatDiagnosticLine(DiagnosticStatus status, const DiagnosticSubject& subject,
                                 char* out, std::size_t capacity) {
  Text text{out, capacity};
  text.append(kPrefix);
  text.append(": ");
  std::string_view word = kClassWords[static_cast<std::uint32_t>(classOf(status))];
  if (!word.empty()) {
    text.append(word);
    text.append(" ");
  }
  text.append("(");
  text.appendNumber(static_cast<std::int16_t>(status & 0xFFFFu));
  text.append("): ");
  appendFilledTemplate(text, messageTemplate(status), subject);
  return text.size;
}

void reportDiagnostic(DiagnosticStatus status, const DiagnosticSubject& subject) {
  if (subject.systemError != 0) writeSystemErrorLine(subject.systemError);

  bool severeClass = classOf(status) == DiagnosticClass::severe;
  // The line and its traceback reach the stream in one write. Without memory
  // for the whole area the line goes alone, and without memory for the line
  // only its number is written. The line area holds the longest name twice
  // over, with room for the prefix, the number and the message around it.
  constexpr std::size_t kLineArea = 2 * kMaxFileName + 256;
  void* area = severeClass ? platform::allocate(kTextArea) : nullptr;
  std::size_t capacity = kTextArea;
  if (!area) {
    area = platform::allocate(kLineArea);
    capacity = kLineArea;
  }
  if (area) {
    Text text{static_cast<char*>(area), capacity};
    text.size = formatDiagnosticLine(status, subject, text.bytes, text.capacity);
    if (severeClass && capacity == kTextArea) appendTraceback(text);
    platform::writeErrorText(text.bytes, text.size);
    platform::release(area);
  } else {
    char number[25];
    const std::size_t length = numberText(status & 0xFFFFu, number);
    number[length] = '\n';
    platform::writeErrorText(number, length + 1);
  }
}

}  // namespace recordio
