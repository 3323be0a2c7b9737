// Reading and writing whole records through units, for tests of the record
// layer over the fake platform and over the real system.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recordio/connection.h"
#include "recordio/records.h"

namespace testing_support {

// Every record of the connected unit until end of file; the unit is then
// closed. A failure other than end of file fails the test.
inline std::vector<std::string> remainingRecords(std::int32_t number) {
  std::vector<std::string> records;
  recordio::Unit& unit = recordio::acquireUnit(number, recordio::Direction::read);
  for (;;) {
    recordio::RecordFetch fetch = recordio::getRecord(unit);
    if (fetch.failure) {
      EXPECT_EQ(fetch.failure, recordio::Diagnostic::endOfFile);
      break;
    }
    records.emplace_back(fetch.record);
  }
  recordio::releaseUnit(unit);
  recordio::closeUnit(number);
  return records;
}

// Writes `text` as one record of the unit, as a write statement does.
inline void writeRecord(std::int32_t number, std::string_view text) {
  recordio::Unit& unit = recordio::beginStatement(number, recordio::Direction::write);
  ASSERT_TRUE(unit.area.reserve(text.size() + recordio::kRoomBehindRecord));
  std::copy(text.begin(), text.end(), unit.area.bytes());
  if (auto failure = recordio::putRecord(unit, text.size()))
    recordio::failStatement(unit, *failure);
  recordio::releaseUnit(unit);
}

}  // namespace testing_support
