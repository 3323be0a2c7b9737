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

}  // namespace
