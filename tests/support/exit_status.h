// How a run over the fake platform ended, for tests and fuzz targets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/fake.h"

namespace testing_support {

// Runs `body` and returns the exit status it ended the run with, or nothing
// when it returned normally.
inline std::optional<std::uint32_t> exitStatusOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::fake::ExitCalled& exit) {
    return exit.status;
  }
  return std::nullopt;
}

}  // namespace testing_support
