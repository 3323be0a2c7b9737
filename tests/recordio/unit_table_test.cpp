// The unit table over the fake platform: statements that hold a unit, and
// units without memory.
#include "recordio/unit_table.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake.h"
#include "recordio/connection.h"
#include "recordio/records.h"
#include "tests/recordio/fake_session.h"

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
  endStatement(held);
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

TEST_F(UnitTable, EveryNumberHoldsAndFreesItsUnit) {
  for (std::int32_t number : kNumbersAcrossTheEdges) {
    SCOPED_TRACE(number);
    fake::addFile("/work/f", "line\n");
    openUnit(number, "f", "old");
    Unit& held = beginStatement(number, Direction::read);
    EXPECT_EQ(held.number, number);
    EXPECT_EQ(exitStatusOf([&] { beginStatement(number, Direction::read); }),
              severeStatus(Diagnostic::recursiveIo));
    endStatement(held);
    closeUnit(number);
    EXPECT_EQ(fake::outstandingAllocations(), 0u);
    EXPECT_EQ(fake::openHandleCount(), 0u);
    resetUnitsForTesting();
    fake::reset();
  }
}

TEST_F(UnitTable, NoMemoryForAUnitOnEitherSide) {
  for (std::int32_t number : kNumbersAcrossTheEdges) {
    SCOPED_TRACE(number);
    fake::failOperation("allocate", 1, 1);
    EXPECT_EQ(exitStatusOf([&] { openUnit(number, "result.rtp", "replace"); }),
              severeStatus(Diagnostic::insufficientMemory));
    // The refused unit is not held: the next statement finds it free.
    fake::addFile("/work/f", "");
    openUnit(number, "f", "old");
    closeUnit(number);
    EXPECT_EQ(fake::outstandingAllocations(), 0u);
    resetUnitsForTesting();
    fake::reset();
  }
}

// The end of the run closes in ascending order across entries and map: the
// k-th close that fails names the k-th number.
TEST_F(UnitTable, TheEndOfTheRunClosesInAscendingOrder) {
  const std::vector<std::int32_t> opened = {100000, 0, -9, 128, -8, 127, -100};
  for (std::size_t k = 0; k < std::size(kNumbersAcrossTheEdges); ++k) {
    SCOPED_TRACE(k);
    for (std::int32_t number : opened) {
      std::string name = "f" + std::to_string(number);
      fake::addFile("/work/" + name, "");
      openUnit(number, name, "old");
    }
    fake::failOperation("closeFile", fake::kWriteFault, static_cast<int>(k + 1));
    EXPECT_EQ(exitStatusOf([] { closeAllUnits(); }), severeStatus(Diagnostic::closeError));
    const std::int32_t expected = kNumbersAcrossTheEdges[k];
    EXPECT_EQ(diagnosticLine(), "rtpentry: severe (28): CLOSE error, unit " +
                                    std::to_string(expected) + ", file /work/f" +
                                    std::to_string(expected) + "\r\r");
    EXPECT_EQ(fake::openHandleCount(), 0u);
    EXPECT_EQ(fake::outstandingAllocations(), 0u);
    resetUnitsForTesting();
    fake::reset();
  }
}

}  // namespace
