// Long runs of renderFixed against the C library: 10^7 random patterns per
// format (RTPENTRY_SWEEP_PATTERNS overrides), and every one of the 2^32 bit
// patterns for every format the program writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/recordio/rendering_oracle.h"

namespace {

using rendering_oracle::CheckResult;
using rendering_oracle::FixedFormat;

// The summary line is printed on a passing run too. One check covers the total, then each mismatch
// kept in the result adds its own failure with its details.
void expectNoMismatch(const CheckResult& result, const FixedFormat& format, double seconds) {
  std::printf("%s: %llu patterns, %llu mismatches, %.1f s\n",
              rendering_oracle::fixedFormatName(format).c_str(),
              static_cast<unsigned long long>(result.checked),
              static_cast<unsigned long long>(result.mismatches), seconds);
  EXPECT_EQ(result.mismatches, 0u);
  for (const auto& mismatch : result.firstMismatches) {
    ADD_FAILURE() << rendering_oracle::describe(mismatch, format);
  }
}

// patternOf turns an index below count into the 32 bits of a float. The work finishes inside the
// call, so a lambda may capture the caller's locals by reference.
template <typename PatternOf>
void sweep(std::uint64_t count, const FixedFormat& format, PatternOf patternOf) {
  const auto start = std::chrono::steady_clock::now();
  const CheckResult result = rendering_oracle::checkPatterns(count, format, patternOf,
                                                             std::thread::hardware_concurrency());
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // Zero mismatches prove nothing if patterns were skipped, so the number checked must match the
  // number asked for.
  EXPECT_EQ(result.checked, count);
  expectNoMismatch(result, format, elapsed.count());
}

// GoogleTest needs these names to be unique within a suite, so a format may stand only once in
// each list below.
std::string formatName(const testing::TestParamInfo<FixedFormat>& info) {
  return rendering_oracle::fixedFormatName(info.param);
}

class RenderFixedLongDifferential : public testing::TestWithParam<FixedFormat> {};

TEST_P(RenderFixedLongDifferential, RandomPatterns) {
  std::uint64_t count = 10'000'000;
  if (const char* text = std::getenv("RTPENTRY_SWEEP_PATTERNS")) {
    // Only leading decimal digits are read: 1e8 would give 1, so the count has to be written out
    // in full.
    count = std::strtoull(text, nullptr, 10);
  }
  // Past the patterns of the unit tests' shorter run.
  constexpr std::uint64_t kFirstIndex = std::uint64_t{1} << 40;
  const FixedFormat format = GetParam();
  // By default the indexes run from 2^40 to 2^40 + 9,999,999, while the unit tests count up from
  // 0.
  sweep(count, format,
        [&](std::uint64_t i) { return rendering_oracle::randomPattern(kFirstIndex + i, format); });
}

// The last three formats are run here but not exhaustively. F45.5 is just wide enough for the
// largest float: 39 digits, the point and 5 decimals.
INSTANTIATE_TEST_SUITE_P(ProgramAndWideFormats, RenderFixedLongDifferential,
                         testing::Values(FixedFormat{8, 5}, FixedFormat{6, 4}, FixedFormat{10, 1},
                                         FixedFormat{6, 1}, FixedFormat{7, 3}, FixedFormat{20, 10},
                                         FixedFormat{30, 14}, FixedFormat{45, 5}),
                         formatName);

class RenderFixedExhaustive : public testing::TestWithParam<FixedFormat> {};

TEST_P(RenderFixedExhaustive, AllBitPatterns) {
  // The shift needs the 64-bit type, as 2^32 does not fit in 32 bits. The indexes end at
  // 0xFFFFFFFF, so the cast loses nothing and infinities, NaNs, subnormals and both zeros are all
  // included.
  sweep(std::uint64_t{1} << 32, GetParam(),
        [](std::uint64_t i) { return static_cast<std::uint32_t>(i); });
}

// Every fixed-point format the program writes: charges, lengths, force
// constants, angles, dihedral angles.
INSTANTIATE_TEST_SUITE_P(ProgramFormats, RenderFixedExhaustive,
                         testing::Values(FixedFormat{8, 5}, FixedFormat{6, 4}, FixedFormat{10, 1},
                                         FixedFormat{6, 1}, FixedFormat{7, 3}),
                         formatName);

}  // namespace
