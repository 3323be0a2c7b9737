// Shared pieces of the fuzz targets: a session over the fake platform that
// always ends clean, and a check that stops the fuzzer with a message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/fake.h"
#include "recordio/connection.h"
#include "recordio/diagnostics.h"
#include "recordio/records.h"
#include "recordio/run.h"
#include "tests/support/exit_status.h"

namespace fuzzing {

// A property that failed: the fuzzer keeps the input that caused it.
#define FUZZ_CHECK(condition)                                            \
  do {                                                                   \
    if (!(condition)) ::fuzzing::failed(#condition, __FILE__, __LINE__); \
  } while (false)

[[noreturn]] inline void failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, condition);
  std::abort();
}

// Forgets every unit and file of the previous run: units first, because the
// fake's reset frees every block, the units' included.
inline void startSession() {
  recordio::resetUnitsForTesting();
  platform::fake::reset();
}

// Ends the run as main does when `status` says it has not ended yet, and
// checks that the end left nothing behind: every block given back, every
// handle closed. Returns the exit status.
inline std::uint32_t finishSession(std::optional<std::uint32_t> status) {
  if (!status) status = testing_support::exitStatusOf([] { recordio::endRun(0); });
  FUZZ_CHECK(status.has_value());
  FUZZ_CHECK(platform::fake::openHandleCount() == 0);
  FUZZ_CHECK(platform::fake::outstandingAllocations() == 0);
  return *status;
}

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzzing
