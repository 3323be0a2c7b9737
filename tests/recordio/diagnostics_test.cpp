// The bytes of diagnostics on the error stream, the traceback, the end of
// the run and the console interrupt handler, over the fake platform.
#include "recordio/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake.h"
#include "recordio/units.h"
#include "tests/recordio/fake_session.h"

namespace {

using namespace recordio;
namespace fake = platform::fake;
using testing_support::exitStatusOf;

class Diagnostics : public testing_support::FakeSession {};

constexpr const char* kTracebackHeader =
    "Image              PC        Routine            Line        Source             \r\n";

std::string frameLine(std::uint32_t pc) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", pc);
  return std::string("rtpentry           ") + hex + "  Unknown               Unknown  Unknown\r\n";
}

TEST_F(Diagnostics, SevereLineWithTracebackAndStatusWord) {
  fake::setStackWalk(true, 2);
  auto status = exitStatusOf([] {
    reportDiagnostic(severeStatus(24), DiagnosticSubject{10, "/work/mol.itp", 0});
  });
  EXPECT_EQ(status, 0xC0000018u);
  EXPECT_EQ(fake::standardError(),
            std::string("rtpentry: severe (24): end-of-file during read, unit 10, file "
                        "/work/mol.itp\r\r\n") +
                kTracebackHeader + frameLine(0x1000) + frameLine(0x1010));
  EXPECT_EQ(fake::standardOutput(), "");
}

TEST_F(Diagnostics, TracebackStopsAtTwentyFrames) {
  fake::setStackWalk(true, 30);
  exitStatusOf([] { reportDiagnostic(severeStatus(64), DiagnosticSubject{10, "f", 0}); });
  std::string error = fake::standardError();
  std::size_t lines = 0;
  for (char c : error) lines += c == '\n';
  EXPECT_EQ(lines, 1u + 1u + 20u);
}

TEST_F(Diagnostics, TracebackLeftOutOrCutShort) {
  fake::setStackWalk(false, 0);
  exitStatusOf([] { reportDiagnostic(severeStatus(64), DiagnosticSubject{10, "f", 0}); });
  EXPECT_EQ(fake::standardError(),
            "rtpentry: severe (64): input conversion error, unit 10, file f\r\r\n");

  SetUp();
  fake::setStackWalk(true, 5, 1);
  exitStatusOf([] { reportDiagnostic(severeStatus(64), DiagnosticSubject{10, "f", 0}); });
  EXPECT_EQ(fake::standardError(),
            std::string("rtpentry: severe (64): input conversion error, unit 10, file f\r\r\n") +
                kTracebackHeader + frameLine(0x1000));
  EXPECT_EQ(fake::standardOutput(), "\r\n");  // a failed walk leaves an empty line
}

TEST_F(Diagnostics, SystemErrorLineComesFirst) {
  fake::setStackWalk(false, 0);
  exitStatusOf([] {
    reportDiagnostic(severeStatus(30),
                     DiagnosticSubject{10, "/work/result.rtp", fake::kSharingViolation});
  });
  EXPECT_EQ(fake::standardError(),
            "rtpentry: Fake: sharing violation.\r\r\n"
            "rtpentry: severe (30): open failure, unit 10, file /work/result.rtp\r\r\n");

  SetUp();
  fake::setStackWalk(false, 0);
  exitStatusOf([] {
    reportDiagnostic(severeStatus(39), DiagnosticSubject{-4, "CONIN$", fake::kNoText});
  });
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
  const Case cases[] = {
      {severeStatus(41), {0, "", 0}, "rtpentry: severe (41): insufficient virtual memory\r\n"},
      {severeStatus(24),
       {7, "", 0},
       "rtpentry: severe (24): end-of-file during read, unit 7, file \"Unknown\"\r\n"},
      {severeStatus(1234), {1, "x", 0}, "rtpentry: severe (1234): Message not found\n"},
      {makeStatus(DiagnosticClass::error, 200),
       {0, "control-C", 0},
       "rtpentry: error (200): program aborting due to control-C event\r\n"},
      {makeStatus(DiagnosticClass::info, 24),
       {0, "", 0},
       "rtpentry: info (24): Message not found\n"},
      {severeStatus(0xFFFF), {0, "", 0}, "rtpentry: severe (-1): Message not found\n"},
  };
  for (const Case& c : cases) {
    char out[512];
    std::size_t n = formatDiagnosticLine(c.status, c.subject, out, sizeof out);
    EXPECT_EQ(std::string(out, n), c.line);
  }
}

TEST_F(Diagnostics, ErrorClassReturnsWithoutTraceback) {
  reportDiagnostic(makeStatus(DiagnosticClass::error, 200), DiagnosticSubject{0, "control-C", 0});
  EXPECT_EQ(fake::standardError(),
            "rtpentry: error (200): program aborting due to control-C event\r\r\n");
}

TEST_F(Diagnostics, WithoutMemoryTheLineShrinks) {
  // No text area: the line alone.
  fake::failOperation("allocate", 1, 1);
  exitStatusOf([] { reportDiagnostic(severeStatus(24), DiagnosticSubject{10, "f", 0}); });
  EXPECT_EQ(fake::standardError(),
            "rtpentry: severe (24): end-of-file during read, unit 10, file f\r\r\n");

  // Not even room for the line: its number.
  SetUp();
  fake::failOperation("allocate", 1, 1);
  fake::failOperation("allocate", 1, 2);
  exitStatusOf([] { reportDiagnostic(severeStatus(24), DiagnosticSubject{10, "f", 0}); });
  EXPECT_EQ(fake::standardError(), "24\r\n");
}

TEST_F(Diagnostics, InterruptsEndTheRunWithTheEventNumber) {
  struct Case {
    platform::InterruptEvent event;
    const char* name;
    std::uint32_t status;
  };
  const Case cases[] = {
      {platform::InterruptEvent::controlC, "control-C", 0},
      {platform::InterruptEvent::controlBreak, "control-BREAK", 1},
      {platform::InterruptEvent::windowClose, "window-CLOSE", 2},
  };
  for (const Case& c : cases) {
    SetUp();
    installInterruptHandler();
    fake::addFile("/work/result.rtp", "");
    openUnit(15, "result.rtp", "replace");
    auto status = exitStatusOf([&] { fake::raiseInterrupt(c.event); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(
        fake::standardError(),
        std::string("rtpentry: error (200): program aborting due to ") + c.name + " event\r\r\n");
    EXPECT_EQ(fake::openHandleCount(), 0u);  // the units were closed
  }
}

TEST_F(Diagnostics, EndRunClosesUnitsThenExits) {
  fake::addFile("/work/a", "");
  openUnit(10, "a", "old");
  EXPECT_EQ(exitStatusOf([] { endRun(0); }), 0u);
  EXPECT_EQ(fake::openHandleCount(), 0u);
  EXPECT_EQ(fake::outstandingAllocations(), 0u);
  EXPECT_EQ(fake::standardError(), "");
}

}  // namespace
