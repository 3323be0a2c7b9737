#include "recordio/bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace recordio {
namespace {

// Every length from nothing to a few words, each between guard
// bytes: the moves must touch exactly the bytes asked for.
constexpr std::size_t kLongest = 40;
constexpr std::size_t kGuard = 8;

TEST(Bytes, FillBlanksTouchesExactlyTheBytesAskedFor) {
  for (std::size_t n = 0; n <= kLongest; ++n) {
    SCOPED_TRACE(n);
    std::string area(kGuard + kLongest + kGuard, '#');
    fillBlanks(area.data() + kGuard, n);
    EXPECT_EQ(area, std::string(kGuard, '#') + std::string(n, ' ') +
                        std::string(kLongest - n + kGuard, '#'));
  }
}

TEST(Bytes, CopyBytesTouchesExactlyTheBytesAskedFor) {
  std::string from;
  for (std::size_t i = 0; i < kLongest; ++i) from += static_cast<char>('a' + i % 26);
  for (std::size_t n = 0; n <= kLongest; ++n) {
    SCOPED_TRACE(n);
    std::string area(kGuard + kLongest + kGuard, '#');
    copyBytes(area.data() + kGuard, from.data(), n);
    EXPECT_EQ(area, std::string(kGuard, '#') + from.substr(0, n) +
                        std::string(kLongest - n + kGuard, '#'));
  }
}

}  // namespace
}  // namespace recordio
