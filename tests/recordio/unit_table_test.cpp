// The unit table over the fake platform: statements that hold a unit, and
// units without memory.
#include "recordio/unit_table.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake.h"
#include "recordio/connection.h"
#include "recordio/records.h"
#include "recordio/run.h"
#include "tests/support/fake_session.h"

namespace {

using namespace recordio;
using testing_support::exitStatusOf;
using testing_support::firstErrorLine;

class UnitTable : public testing_support::FakeSession {};

TEST_F(UnitTable, ABusyUnitRefusesASecondStatement) {
  Unit& held = beginStatement(-1, Direction::write);
  EXPECT_EQ(exitStatusOf([] { beginStatement(-1, Direction::write); }),
            severeStatus(Diagnostic::recursiveIo));
  EXPECT_EQ(firstErrorLine(),
            "rtpentry: severe (40): recursive I/O operation, unit -1, file unknown\r\r");
  // The end of the run left the busy unit alone.
  EXPECT_TRUE(held.connected);
  releaseUnit(held);
}

TEST_F(UnitTable, NoMemoryForAUnitEntry) {
  platform::fake::failOperation("allocate", 1, 1);
  EXPECT_EQ(exitStatusOf([] { openUnit(15, "result.rtp", "replace"); }),
            severeStatus(Diagnostic::insufficientMemory));
  EXPECT_EQ(firstErrorLine(), "rtpentry: severe (41): insufficient virtual memory\r\r");
}

// Units -8 to 127 have entries of their own, other numbers share a map; the
// rules are the same on both sides of each edge.
constexpr std::int32_t kNumbersAcrossTheEdges[] = {-100, -9, -8, 0, 127, 128, 100000};

class EveryUnitNumber : public testing_support::FakeSession,
                        public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(EveryUnitNumber, HoldsAndFreesItsUnit) {
  const std::int32_t number = GetParam();
  platform::fake::addFile("/work/f", "line\n");
  openUnit(number, "f", "old");
  Unit& held = beginStatement(number, Direction::read);
  EXPECT_EQ(held.number, number);
  EXPECT_EQ(exitStatusOf([&] { beginStatement(number, Direction::read); }),
            severeStatus(Diagnostic::recursiveIo));
  releaseUnit(held);
  closeUnit(number);
  EXPECT_EQ(platform::fake::outstandingAllocations(), 0u);
  EXPECT_EQ(platform::fake::openHandleCount(), 0u);
}

// Each allocation of an open refused in turn, until the open needs no more:
// outside the slots they include the list of numbers and its entry.
TEST_P(EveryUnitNumber, WithoutMemoryIsNotLeftHeld) {
  const std::int32_t number = GetParam();
  for (int occurrence = 1;; ++occurrence) {
    SCOPED_TRACE(occurrence);
    recordio::resetUnitsForTesting();
    platform::fake::reset();
    platform::fake::failOperation("allocate", 1, occurrence);
    const auto status = exitStatusOf([&] { openUnit(number, "result.rtp", "replace"); });
    if (!status) break;
    EXPECT_EQ(status, severeStatus(Diagnostic::insufficientMemory));
    EXPECT_EQ(firstErrorLine(), "rtpentry: severe (41): insufficient virtual memory\r\r");
    // The next statement finds the unit free.
    platform::fake::addFile("/work/f", "");
    openUnit(number, "f", "old");
    closeUnit(number);
    EXPECT_EQ(platform::fake::outstandingAllocations(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(AcrossTheEdges, EveryUnitNumber,
                         ::testing::ValuesIn(kNumbersAcrossTheEdges));

// The list of numbers outside the slots grows when it is full; without
// memory for that, the open that needed it ends the run with 41, and the
// end of the run still closes and frees every unit opened before.
TEST_F(UnitTable, NoMemoryToGrowTheListOfOtherNumbers) {
  const auto open = [](std::int32_t number) {
    // The name appended, not built with operator+: GCC 12 at -O3 warns
    // falsely (-Wrestrict) of the copy that operator+ inlines.
    std::string name = "f";
    name += std::to_string(number);
    openUnit(number, name, "replace");
  };
  // The first number whose open grows the list.
  std::int32_t growing = 1000;
  for (; growing < 2000; ++growing) {
    open(growing);
    if (platform::fake::callLog().find("reallocate") != std::string::npos) break;
  }
  ASSERT_LT(growing, 2000) << "the list never grew";
  recordio::resetUnitsForTesting();
  platform::fake::reset();

  for (std::int32_t number = 1000; number < growing; ++number) open(number);
  platform::fake::failOperation("reallocate", 1, 1);
  EXPECT_EQ(exitStatusOf([&] { open(growing); }), severeStatus(Diagnostic::insufficientMemory));
  EXPECT_EQ(testing_support::diagnosticLine(),
            "rtpentry: severe (41): insufficient virtual memory\r\r");
  EXPECT_FALSE(platform::fake::hasFile("/work/f" + std::to_string(growing)));
  EXPECT_EQ(platform::fake::openHandleCount(), 0u);
  EXPECT_EQ(platform::fake::outstandingAllocations(), 0u);
}

// The end of the run closes in ascending order across entries and map: the
// k-th close that fails names the k-th number.
class EndOfRunOrder : public testing_support::FakeSession,
                      public ::testing::WithParamInterface<std::size_t> {};

TEST_P(EndOfRunOrder, TheKthFailingCloseNamesTheKthNumber) {
  const std::size_t k = GetParam();
  for (std::int32_t number : {100000, 0, -9, 128, -8, 127, -100}) {
    std::string name = "f";
    name += std::to_string(number);
    platform::fake::addFile("/work/" + name, "");
    openUnit(number, name, "old");
  }
  platform::fake::failOperation("closeFile", platform::fake::kWriteFault, static_cast<int>(k + 1));
  EXPECT_EQ(exitStatusOf([] { endRun(0); }), severeStatus(Diagnostic::closeError));
  const std::string expected = std::to_string(kNumbersAcrossTheEdges[k]);
  EXPECT_EQ(testing_support::diagnosticLine(), "rtpentry: severe (28): CLOSE error, unit " +
                                                   expected + ", file /work/f" + expected + "\r\r");
  EXPECT_EQ(platform::fake::openHandleCount(), 0u);
  EXPECT_EQ(platform::fake::outstandingAllocations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(AcrossTheEdges, EndOfRunOrder,
                         ::testing::Range(std::size_t{0}, std::size(kNumbersAcrossTheEdges)));

}  // namespace
