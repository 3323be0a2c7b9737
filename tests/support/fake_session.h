// Shared set-up for tests that run the record layer over the fake platform.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/fake.h"
#include "recordio/connection.h"
#include "recordio/records.h"
#include "tests/support/exit_status.h"

namespace testing_support {

// The first line of standard error, CR bytes included, without its LF.
inline std::string firstErrorLine() {
  std::string error = platform::fake::standardError();
  return error.substr(0, error.find('\n'));
}

// The diagnostic line itself: the line after a system error line, if any.
inline std::string diagnosticLine() {
  std::string error = platform::fake::standardError();
  std::size_t start = 0;
  for (;;) {
    std::size_t end = error.find('\n', start);
    std::string line = error.substr(start, end == std::string::npos ? end : end - start);
    if (line.find("): ") != std::string::npos || end == std::string::npos) return line;
    start = end + 1;
  }
}

class FakeSession : public ::testing::Test {
 protected:
  void SetUp() override {
    recordio::resetUnitsForTesting();
    platform::fake::reset();
  }
  void TearDown() override {
    recordio::resetUnitsForTesting();
    platform::fake::reset();
  }
};

}  // namespace testing_support
