// The bytes of diagnostics on the error stream and the traceback, over the
// fake platform. Writing a diagnostic never ends the run.
#include "recordio/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake.h"
#include "tests/support/fake_session.h"

namespace {

using namespace recordio;
namespace fake = platform::fake;

// Sets what the fake stack walk yields, reports a diagnostic and compares the error stream byte
// for byte. The order on the stream is fixed: the system's line if the subject carries a system
// error, then the diagnostic's line, then, for the severe class, a traceback header with one line
// per frame. Message templates end in CR LF and the stream puts another CR before the LF, hence
// the doubled CR in the expected text; formatDiagnosticLine is tested before that step and shows
// one. When memory runs out, the output shrinks in steps rather than vanishing.
class Diagnostics : public testing_support::FakeSession {};

constexpr const char* kTracebackHeader =
    "Image              PC        Routine            Line        Source             \r\n";

// Builds the expected line of one frame, as it stands on the stream. The program counter takes
// eight hex digits padded with zeros, so 0x1000 gives 00001000, and the ninth byte of the buffer
// is for the terminating NUL.
std::string frameLine(std::uint32_t pc) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", pc);
  return std::string("rtpentry           ") + hex + "  Unknown               Unknown  Unknown\r\n";
}

constexpr DiagnosticStatus kEndOfFile = severeStatus(Diagnostic::endOfFile);
constexpr DiagnosticStatus kConversion = severeStatus(Diagnostic::inputConversion);

TEST_F(Diagnostics, SevereLineWithTraceback) {
  // Two frames, which the fake places at 0x1000 and 0x1010. The system error 0 in the subject
  // means that no system line is written.
  fake::setStackWalk(true, 2);
  reportDiagnostic(kEndOfFile, DiagnosticSubject{10, "/work/mol.itp", 0});
  EXPECT_EQ(fake::standardError(),
            std::string("rtpentry: severe (24): end-of-file during read, unit 10, file "
                        "/work/mol.itp\r\r\n") +
                kTracebackHeader + frameLine(0x1000) + frameLine(0x1010));
  EXPECT_EQ(fake::standardOutput(), "");
}

TEST_F(Diagnostics, TracebackStopsAtTwentyFrames) {
  fake::setStackWalk(true, 30);
  reportDiagnostic(kConversion, DiagnosticSubject{10, "f", 0});
  std::string error = fake::standardError();
  std::size_t lines = 0;
  for (char c : error) lines += c == '\n';
  // The diagnostic, the header and 20 frames: the last 10 of the 30 on offer are dropped.
  EXPECT_EQ(lines, 1u + 1u + 20u);
}

// The header goes too, so no heading is left without frames under it.
TEST_F(Diagnostics, WithoutAStackWalkTheTracebackIsLeftOut) {
  fake::setStackWalk(false, 0);
  reportDiagnostic(kConversion, DiagnosticSubject{10, "f", 0});
  EXPECT_EQ(fake::standardError(),
            "rtpentry: severe (64): input conversion error, unit 10, file f\r\r\n");
}

TEST_F(Diagnostics, AFailedStackWalkCutsTheTracebackShort) {
  // Five frames are announced, but the walk fails after the first. What was gathered until then is
  // still written.
  fake::setStackWalk(true, 5, 1);
  reportDiagnostic(kConversion, DiagnosticSubject{10, "f", 0});
  EXPECT_EQ(fake::standardError(),
            std::string("rtpentry: severe (64): input conversion error, unit 10, file f\r\r\n") +
                kTracebackHeader + frameLine(0x1000));
  EXPECT_EQ(fake::standardOutput(), "\r\n");  // a failed walk leaves an empty line
}

TEST_F(Diagnostics, SystemErrorLineComesFirst) {
  fake::setStackWalk(false, 0);
  reportDiagnostic(severeStatus(Diagnostic::openFailure),
                   DiagnosticSubject{10, "/work/result.rtp", fake::kSharingViolation});
  EXPECT_EQ(fake::standardError(),
            "rtpentry: Fake: sharing violation.\r\r\n"
            "rtpentry: severe (30): open failure, unit 10, file /work/result.rtp\r\r\n");
}

// When the system has no text for the code, a substitute line with its number takes the place of
// the system line, and the severe line follows as usual.
TEST_F(Diagnostics, AnErrorWithoutTextIsNamedByItsNumber) {
  fake::setStackWalk(false, 0);
  reportDiagnostic(severeStatus(Diagnostic::readError),
                   DiagnosticSubject{-4, "CONIN$", fake::kNoText});
  EXPECT_EQ(fake::standardError(),
            "rtpentry: FormatMessage failed for sysmem message number 317\r\r\n"
            "rtpentry: severe (39): error during read, unit -4, file CONIN$\r\r\n");
}

TEST_F(Diagnostics, LineFormats) {
  struct Case {
    DiagnosticStatus status;
    DiagnosticSubject subject;
    const char* line;
  };
  // An empty file name is shown as "Unknown" where the message names a file. Class and number
  // together select the message: 24 is known as severe but not as info. The number prints as a
  // signed 16-bit value, so 0xFFFF comes out as -1. The text for an unknown message ends in a bare
  // LF.
  const Case cases[] = {
      {severeStatus(Diagnostic::insufficientMemory),
       {0, "", 0},
       "rtpentry: severe (41): insufficient virtual memory\r\n"},
      {kEndOfFile,
       {7, "", 0},
       "rtpentry: severe (24): end-of-file during read, unit 7, file \"Unknown\"\r\n"},
      {makeStatus(DiagnosticClass::severe, 1234),
       {1, "x", 0},
       "rtpentry: severe (1234): Message not found\n"},
      {makeStatus(DiagnosticClass::error, 200),
       {0, "control-C", 0},
       "rtpentry: error (200): program aborting due to control-C event\r\n"},
      {makeStatus(DiagnosticClass::info, 24),
       {0, "", 0},
       "rtpentry: info (24): Message not found\n"},
      {makeStatus(DiagnosticClass::severe, 0xFFFF),
       {0, "", 0},
       "rtpentry: severe (-1): Message not found\n"},
  };
  for (const Case& c : cases) {
    char out[512];
    std::size_t n = formatDiagnosticLine(c.status, c.subject, out, sizeof out);
    // The returned length sets the end of the text; the comparison does not look for a terminating
    // NUL.
    EXPECT_EQ(std::string(out, n), c.line);
  }
}

TEST_F(Diagnostics, EveryDiagnosticHasItsMessage) {
  for (const RunTimeDiagnostic& entry : diagnosticCatalogue()) {
    // Looking up each entry's status must lead back to its own text, so two entries with one
    // status and different texts would fail here.
    EXPECT_EQ(messageTemplate(entry.status), entry.messageTemplate);
    EXPECT_TRUE(entry.messageTemplate.ends_with("\r\n")) << entry.status;
  }
}

TEST_F(Diagnostics, ErrorClassHasNoTraceback) {
  // Frames are available, so it is the class that keeps the traceback out.
  fake::setStackWalk(true, 2);
  reportDiagnostic(makeStatus(DiagnosticClass::error, 200), DiagnosticSubject{0, "control-C", 0});
  EXPECT_EQ(fake::standardError(),
            "rtpentry: error (200): program aborting due to control-C event\r\r\n");
}

TEST_F(Diagnostics, WithoutMemoryForTheTextAreaTheLineGoesAlone) {
  // Only the first allocation fails. The second, for the line itself, succeeds, so the diagnostic
  // is still complete.
  fake::failOperation("allocate", 1, 1);
  reportDiagnostic(kEndOfFile, DiagnosticSubject{10, "f", 0});
  EXPECT_EQ(fake::standardError(),
            "rtpentry: severe (24): end-of-file during read, unit 10, file f\r\r\n");
}

TEST_F(Diagnostics, WithoutMemoryForTheLineItsNumberGoes) {
  // Both allocations fail now, which leaves the bare number, 24 for end-of-file, with a single CR
  // before the LF.
  fake::failOperation("allocate", 1, 1);
  fake::failOperation("allocate", 1, 2);
  reportDiagnostic(kEndOfFile, DiagnosticSubject{10, "f", 0});
  EXPECT_EQ(fake::standardError(), "24\r\n");
}

// The system's line needs no memory: it goes whole before the number.
TEST_F(Diagnostics, WithoutAnyMemoryTheSystemLineStillGoes) {
  fake::failOperation("allocate", 1, 1);
  fake::failOperation("allocate", 1, 2);
  reportDiagnostic(severeStatus(Diagnostic::openFailure),
                   DiagnosticSubject{10, "/work/result.rtp", fake::kSharingViolation});
  // The number is 30, that of openFailure, and not the code of the system error.
  EXPECT_EQ(fake::standardError(), "rtpentry: Fake: sharing violation.\r\r\n30\r\n");
}

}  // namespace
