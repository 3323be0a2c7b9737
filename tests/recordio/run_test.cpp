// The end of a run over the fake platform: a severe diagnostic, a console
// interrupt and the normal end, each closing the units before the exit.
#include "recordio/run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/fake.h"
#include "recordio/connection.h"
#include "recordio/run_internal.h"
#include "tests/support/fake_session.h"

namespace {

using namespace recordio;
namespace fake = platform::fake;
using testing_support::exitStatusOf;

class Run : public testing_support::FakeSession {};

TEST_F(Run, ASevereDiagnosticEndsTheRunWithItsStatusWord) {
  fake::setStackWalk(false, 0);
  fake::addFile("/work/a", "");
  openUnit(10, "a", "old");
  auto status = exitStatusOf([] {
    raiseSevere(Diagnostic::endOfFile, DiagnosticSubject{10, "/work/a", 0});
  });
  EXPECT_EQ(status, 0xC0000018u);
  EXPECT_EQ(fake::standardError(),
            "rtpentry: severe (24): end-of-file during read, unit 10, file /work/a\r\r\n");
  EXPECT_EQ(fake::openHandleCount(), 0u);  // the units were closed
}

// An interrupt that arrives while a diagnostic's line is written, or while
// the units are closed after it, neither adds its line nor replaces the
// status word: the first end stands.
TEST_F(Run, AnInterruptDuringADiagnosticLeavesItsLineAndStatus) {
  for (const char* operation : {"writeErrorText", "closeFile"}) {
    SCOPED_TRACE(operation);
    TearDown();
    SetUp();
    fake::setStackWalk(false, 0);
    beginRun();
    fake::addFile("/work/a", "");
    openUnit(10, "a", "old");
    fake::raiseInterruptAtCall(operation, 1, platform::InterruptEvent::controlC);
    EXPECT_EQ(exitStatusOf([] {
                raiseSevere(Diagnostic::endOfFile, DiagnosticSubject{10, "/work/a", 0});
              }),
              0xC0000018u);
    EXPECT_EQ(fake::standardError(),
              "rtpentry: severe (24): end-of-file during read, unit 10, file /work/a\r\r\n");
    EXPECT_EQ(fake::openHandleCount(), 0u);
  }
}

struct Interrupt {
  platform::InterruptEvent event;
  const char* name;
  std::uint32_t status;
};

class Interrupts : public Run, public ::testing::WithParamInterface<Interrupt> {};

TEST_P(Interrupts, EndTheRunWithTheEventNumber) {
  const Interrupt& c = GetParam();
  beginRun();
  fake::addFile("/work/result.rtp", "");
  openUnit(15, "result.rtp", "replace");
  EXPECT_EQ(exitStatusOf([&] { fake::raiseInterrupt(c.event); }), c.status);
  EXPECT_EQ(fake::standardError(), std::string("rtpentry: error (200): program aborting due to ") +
                                       c.name + " event\r\r\n");
  EXPECT_EQ(fake::openHandleCount(), 0u);  // the units were closed
}

INSTANTIATE_TEST_SUITE_P(
    Events, Interrupts,
    ::testing::Values(Interrupt{platform::InterruptEvent::controlC, "control-C", 0},
                      Interrupt{platform::InterruptEvent::controlBreak, "control-BREAK", 1},
                      Interrupt{platform::InterruptEvent::windowClose, "window-CLOSE", 2}),
    [](const auto& info) {
      std::string name = info.param.name;
      name.erase(name.find('-'), 1);
      return name;
    });

TEST_F(Run, AnUnknownEventIsLeftToThePlatform) {
  EXPECT_FALSE(handleConsoleInterrupt(static_cast<platform::InterruptEvent>(7)));
  EXPECT_EQ(fake::standardError(), "");
}

TEST_F(Run, AFailedCloseAtTheEndIsReportedThenItsStatusEndsTheRun) {
  // In one pass: the claim, the closes, the report of the first failure,
  // the exit. The failure's status word replaces the status the end began
  // with, also an interrupt's, and its line follows the interrupt's.
  struct Case {
    const char* name;
    std::function<void()> end;
    const char* before;  // the lines of the end itself
  };
  const Case cases[] = {
      {"normal end", [] { endRun(0); }, ""},
      {"control-C", [] { fake::raiseInterrupt(platform::InterruptEvent::controlC); },
       "rtpentry: error (200): program aborting due to control-C event\r\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    fake::setStackWalk(false, 0);
    beginRun();
    fake::addFile("/work/a", "");
    fake::addFile("/work/b", "");
    openUnit(10, "a", "old");
    openUnit(15, "b", "old");
    fake::failOperation("closeFile", fake::kWriteFault, 1);
    // An interrupt during the closes changes nothing: the end is taken.
    fake::raiseInterruptAtCall("closeFile", 2, platform::InterruptEvent::controlBreak);
    EXPECT_EQ(exitStatusOf(c.end), severeStatus(Diagnostic::closeError));
    EXPECT_EQ(fake::standardError(), std::string(c.before) +
                                         "rtpentry: Fake: write fault.\r\r\n"
                                         "rtpentry: severe (28): CLOSE error, unit 10, file "
                                         "/work/a\r\r\n");
    EXPECT_EQ(fake::openHandleCount(), 0u);  // unit 15 was closed all the same
  }
}

TEST_F(Run, EndRunClosesUnitsThenExits) {
  fake::addFile("/work/a", "");
  openUnit(10, "a", "old");
  EXPECT_EQ(exitStatusOf([] { endRun(0); }), 0u);
  EXPECT_EQ(fake::openHandleCount(), 0u);
  EXPECT_EQ(fake::outstandingAllocations(), 0u);
  EXPECT_EQ(fake::standardError(), "");
}

}  // namespace
