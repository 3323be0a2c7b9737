#include "recordio/rendering.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake.h"
#include "tests/recordio/rendering_oracle.h"

namespace recordio {
namespace {

using rendering_oracle::FixedFormat;

constexpr float fromBits(std::uint32_t bits) {
  return std::bit_cast<float>(bits);
}

std::string hexBits(float value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", std::bit_cast<std::uint32_t>(value));
  return text;
}

bool allAsterisks(const std::string& field) {
  return field.find_first_not_of('*') == std::string::npos;
}

// Renders into a field with a guard byte on each side, so that a write
// outside the w columns shows.
template <typename Render>
std::string renderGuarded(int width, Render render, RenderStatus& status) {
  std::string area(static_cast<std::size_t>(width) + 2, '#');
  status = render(area.data() + 1);
  EXPECT_EQ(area.front(), '#') << "written before the field";
  EXPECT_EQ(area.back(), '#') << "written after the field";
  return area.substr(1, static_cast<std::size_t>(width));
}

struct IntegerCase {
  std::int32_t value;
  int width;
  const char* field;
};

void expectIntegerFields(const std::vector<IntegerCase>& cases) {
  for (const IntegerCase& row : cases) {
    SCOPED_TRACE(std::to_string(row.value) + " in I" + std::to_string(row.width));
    RenderStatus status{};
    const std::string field = renderGuarded(
        row.width, [&](char* at) { return renderInteger(row.value, row.width, 1, at); }, status);
    EXPECT_EQ(field, row.field);
    EXPECT_EQ(status, allAsterisks(row.field) ? RenderStatus::overflow : RenderStatus::fits);
  }
}

struct FixedCase {
  float value;
  int width;
  int decimals;
  const char* field;
};

// Checks the renderer, and the oracle of the differential tests as well.
void expectFixedFields(const std::vector<FixedCase>& cases) {
  for (const FixedCase& row : cases) {
    SCOPED_TRACE(hexBits(row.value) + " in F" + std::to_string(row.width) + "." +
                 std::to_string(row.decimals));
    RenderStatus status{};
    const std::string field = renderGuarded(
        row.width, [&](char* at) { return renderFixed(row.value, row.width, row.decimals, at); },
        status);
    EXPECT_EQ(field, row.field);
    EXPECT_EQ(status, allAsterisks(row.field) ? RenderStatus::overflow : RenderStatus::fits);
    // The exact path on its own, as a field step calls it when the plain
    // path declines: it must give every field, the usual ones too.
    RenderStatus exactStatus{};
    const std::string exact = renderGuarded(
        row.width,
        [&](char* at) { return detail::renderFixedExact(row.value, row.width, row.decimals, at); },
        exactStatus);
    EXPECT_EQ(exact, row.field) << "the exact path alone disagrees";
    EXPECT_EQ(exactStatus, status);
    EXPECT_EQ(rendering_oracle::expectedFixedField(row.value, row.width, row.decimals), row.field)
        << "the oracle disagrees";
  }
}

TEST(RenderInteger, DocumentedExamples) {
  expectIntegerFields({
      {24, 12, "          24"},
      {-2147483648, 12, " -2147483648"},
      {0, 5, "    0"},
      {-1234, 5, "-1234"},
      {-12345, 5, "*****"},
      {123456, 5, "*****"},
      {10, 1, "*"},
      {-1, 1, "*"},
  });
}

TEST(RenderInteger, FieldFilledExactly) {
  expectIntegerFields({
      {-2147483648, 11, "-2147483648"},
      {-2147483648, 10, "**********"},
      {2147483647, 10, "2147483647"},
      {2147483647, 9, "*********"},
      {7, 1, "7"},
      {-7, 2, "-7"},
      {99999, 5, "99999"},
      {100000, 5, "*****"},
  });
}

TEST(RenderInteger, MinimumDigitsPadWithZeros) {
  char field[6];
  EXPECT_EQ(renderInteger(-42, 6, 4, field), RenderStatus::fits);
  EXPECT_EQ(std::string(field, 6), " -0042");
}

TEST(RenderFixed, DocumentedExamples) {
  expectFixedFields({
      {0.153f, 6, 4, "0.1530"},
      {-0.25f, 8, 5, "-0.25000"},
      {0.125f, 5, 2, " 0.12"},
      {0.375f, 5, 2, " 0.38"},
      {2.5f, 3, 0, " 2."},
      {3.5f, 3, 0, " 4."},
      {-0.0004f, 6, 3, " 0.000"},
      {0.5f, 4, 3, ".500"},
      {-0.5f, 5, 3, "-.500"},
      {-0.5f, 4, 3, "****"},
      {9.9999f, 6, 3, "10.000"},
      {99.9999f, 6, 3, "******"},
      {123456.7f, 6, 1, "******"},
      {0.1f, 12, 10, "0.1000000015"},
      {0.153f, 12, 10, "0.1529999971"},
  });
}

// Exact halves go to the even neighbour, at whatever position they fall.
TEST(RenderFixed, TiesRoundToEven) {
  expectFixedFields({
      {1.0f / 64, 8, 5, " 0.01562"},
      {3.0f / 64, 8, 5, " 0.04688"},
      {-1.0f / 64, 8, 5, "-0.01562"},
      {0.125f, 5, 2, " 0.12"},
      {0.375f, 5, 2, " 0.38"},
      {2.5f, 3, 0, " 2."},
      {3.5f, 3, 0, " 4."},
      {1.5f, 3, 0, " 2."},
      {0.5f, 3, 0, " 0."},   // no digit kept: the 0 counts as even
      {-0.5f, 3, 0, " 0."},  // and the zero result has no sign
      // Past the twelfth decimal (the exact multiword path).
      {fromBits(0x35000000), 25, 20, "   0.00000047683715820312"},  // 2^-21
      {fromBits(0x35C00000), 25, 20, "   0.00000143051147460938"},  // 3 * 2^-21
  });
}

// The stored value decides, not the decimal text it was read from.
TEST(RenderFixed, DigitsOfTheStoredBinaryValue) {
  expectFixedFields({
      {0.005f, 6, 2, "  0.00"},  // 0.00499999988...
      {0.015f, 6, 2, "  0.01"},  // 0.01499999966...
      {2.675f, 5, 2, " 2.67"},   // 2.67499995...
      {1.005f, 5, 2, " 1.00"},   // 1.00499999...
      {0.045f, 5, 2, " 0.05"},   // 0.04500000178...
      {0.000005f, 8, 5, " 0.00000"},
      {0.000015f, 8, 5, " 0.00001"},
      {16777217.0f, 10, 1, "16777216.0"},  // the stored neighbour of 2^24 + 1
      {123456789.0f, 11, 1, "123456792.0"},
  });
}

TEST(RenderFixed, CarryAddsADigit) {
  expectFixedFields({
      {9.9999f, 6, 3, "10.000"},
      {99.9999f, 6, 3, "******"},
      {0.99999f, 6, 4, "1.0000"},
      {-0.99999f, 6, 4, "******"},
      {0.96f, 4, 1, " 1.0"},
      {9.5f, 3, 0, "10."},
      {9.5f, 2, 0, "**"},
  });
}

// The sign wins over the zero before the point; digits never get cut.
TEST(RenderFixed, FieldFilledExactly) {
  expectFixedFields({
      {0.5f, 4, 3, ".500"},
      {0.5f, 5, 3, "0.500"},
      {-0.5f, 5, 3, "-.500"},
      {-0.5f, 6, 3, "-0.500"},
      {-0.5f, 4, 3, "****"},
      {0.5f, 1, 0, "."},
      {-0.5f, 2, 0, "0."},
      {0.5f, 2, 3, "**"},
      {1234567.0f, 10, 1, " 1234567.0"},
      {12345678.0f, 10, 1, "12345678.0"},
      {123456789.0f, 10, 1, "**********"},
      {-1234567.0f, 10, 1, "-1234567.0"},
      {-12345678.0f, 10, 1, "**********"},
  });
}

TEST(RenderFixed, ZeroResultHasNoSign) {
  expectFixedFields({
      {fromBits(0x80000000), 8, 5, " 0.00000"},
      {fromBits(0x00000000), 6, 4, "0.0000"},
      {-0.000004f, 8, 5, " 0.00000"},
      {-0.000006f, 8, 5, "-0.00001"},
      {fromBits(0x80800000), 8, 5, " 0.00000"},  // smallest normal, negative
      {fromBits(0x80000000), 5, 4, ".0000"},
  });
}

TEST(RenderFixed, SubnormalsAsZeroInExponentForm) {
  expectFixedFields({
      {fromBits(0x00000001), 10, 3, " 0.000E+00"},
      {fromBits(0x00000001), 8, 3, ".000E+00"},
      {fromBits(0x807FFFFF), 10, 3, " 0.000E+00"},  // never a sign
      {fromBits(0x807FFFFF), 8, 3, ".000E+00"},
      {fromBits(0x00400000), 7, 3, "*******"},
      {fromBits(0x00000001), 10, 0, "**********"},
      {fromBits(0x00000001), 12, 5, " 0.00000E+00"},
  });
}

TEST(RenderFixed, InfinityAndNaN) {
  expectFixedFields({
      {fromBits(0x7F800000), 10, 1, " Infinity "},
      {fromBits(0x7F800000), 9, 1, " Infinity"},
      {fromBits(0x7F800000), 8, 5, "********"},
      {fromBits(0xFF800000), 10, 1, " -Infinity"},
      {fromBits(0xFF800000), 9, 1, "*********"},
      {fromBits(0x7FC00000), 8, 5, " NaN    "},
      {fromBits(0xFFC00000), 4, 1, " NaN"},  // the sign bit of a NaN is not shown
      {fromBits(0x7F800001), 6, 4, " NaN  "},
      {fromBits(0x7FC00000), 3, 1, "***"},
  });
}

TEST(RenderFixed, ExtremeMagnitudes) {
  expectFixedFields({
      {fromBits(0x7F7FFFFF), 10, 1, "**********"},
      {fromBits(0xFF7FFFFF), 8, 5, "********"},
      {fromBits(0x00800000), 8, 5, " 0.00000"},
      {fromBits(0x00800000), 70, 60,
       "        0.000000000000000000000000000000000000011754943508222875079687"},
  });
}

// The correctly rounded 37 significant digits, then zeros. Expected fields
// worked out with exact decimal arithmetic on the stored values.
TEST(RenderFixed, ThirtySevenSignificantDigits) {
  expectFixedFields({
      // FLT_MAX = 340282346638528859811704183484516925440 exactly.
      {fromBits(0x7F7FFFFF), 50, 5, "     340282346638528859811704183484516925400.00000"},
      {fromBits(0x7F7FFFFF), 45, 5, "340282346638528859811704183484516925400.00000"},
      {fromBits(0xFF7FFFFF), 46, 5, "-340282346638528859811704183484516925400.00000"},
      {fromBits(0xFF7FFFFF), 45, 5, "*********************************************"},
      {fromBits(0x7F7FFFFF), 40, 0, "340282346638528859811704183484516925400."},
      // 2^127 = 170141183460469231731687303715884105728.
      {fromBits(0x7F000000), 40, 0, "170141183460469231731687303715884105700."},
      // 113 * 2^-50 has 38 significant digits ending in 5: a tie at the
      // 37th, which is even (2) and stays; 115 * 2^-50 has an odd 37th (7).
      {fromBits(0x29E20000), 60, 50,
       "        0.00000000000010036416142611415125429630279541015620"},
      {fromBits(0x29E60000), 60, 50,
       "        0.00000000000010214051826551440171897411346435546880"},
      // With one decimal fewer there are only 37 digits: a plain tie.
      {fromBits(0x29E20000), 60, 49,
       "         0.0000000000001003641614261141512542963027954101562"},
      // Beyond 62 decimals the digits are built in a heap area.
      {fromBits(0x00800000), 100, 90,
       "        0.00000000000000000000000000000000000001175494350822287507968736537222245678"
       "0000000000000000"},
  });
}

// The heap area of a field with more than 62 decimals is platform memory:
// refused, the field stays as it was and the caller learns why; granted, it
// is given back before the call returns.
TEST(RenderFixedMemory, AWideFieldWithoutItsAreaReportsNoMemory) {
  platform::fake::reset();
  platform::fake::failOperation("allocate", 1, 1);
  RenderStatus status{};
  const auto render = [&](char* field) { return renderFixed(0.5f, 100, 90, field); };
  EXPECT_EQ(renderGuarded(100, render, status), std::string(100, '#'));
  EXPECT_EQ(status, RenderStatus::noMemory);
  EXPECT_EQ(renderGuarded(100, render, status), std::string(8, ' ') + "0.5" + std::string(89, '0'));
  EXPECT_EQ(status, RenderStatus::fits);
  EXPECT_EQ(platform::fake::outstandingAllocations(), 0u);
  platform::fake::reset();
}

// The exact path alone on fixed-seed random patterns of the program's
// formats: the oracle's field for every one, those the plain path would
// take as well.
TEST(RenderFixedExact, AloneGivesTheOraclesFieldForEveryPattern) {
  const FixedFormat formats[] = {{8, 5}, {6, 4}, {10, 1}, {6, 1}, {7, 3}, {5, 3}, {3, 0}};
  for (const FixedFormat& format : formats) {
    for (std::uint64_t i = 0; i < 20000; ++i) {
      const float value = fromBits(rendering_oracle::randomPattern(i, format));
      std::string field(static_cast<std::size_t>(format.width), '?');
      detail::renderFixedExact(value, format.width, format.decimals, field.data());
      ASSERT_EQ(field, rendering_oracle::expectedFixedField(value, format.width, format.decimals))
          << hexBits(value) << " in " << rendering_oracle::fixedFormatName(format);
    }
  }
}

// Differential run against the C library on fixed-seed random patterns, for
// every format the program writes and a few wide ones. The number of
// patterns per format comes from RTPENTRY_RENDER_PATTERNS (default 10^6).
class RenderFixedAgainstPrintf : public testing::TestWithParam<FixedFormat> {};

TEST_P(RenderFixedAgainstPrintf, RandomPatterns) {
  std::uint64_t count = 1'000'000;
  if (const char* text = std::getenv("RTPENTRY_RENDER_PATTERNS")) {
    count = std::strtoull(text, nullptr, 10);
  }
  const FixedFormat format = GetParam();
  const auto result = rendering_oracle::checkPatterns(
      count, format, [&](std::uint64_t i) { return rendering_oracle::randomPattern(i, format); },
      std::thread::hardware_concurrency());
  EXPECT_EQ(result.checked, count);
  EXPECT_EQ(result.mismatches, 0u);
  for (const auto& mismatch : result.firstMismatches) {
    ADD_FAILURE() << rendering_oracle::describe(mismatch, format);
  }
}

INSTANTIATE_TEST_SUITE_P(ProgramAndWideFormats, RenderFixedAgainstPrintf,
                         testing::Values(FixedFormat{8, 5}, FixedFormat{6, 4}, FixedFormat{10, 1},
                                         FixedFormat{6, 1}, FixedFormat{7, 3}, FixedFormat{20, 10},
                                         FixedFormat{30, 14}, FixedFormat{45, 5}),
                         [](const auto& info) {
                           return rendering_oracle::fixedFormatName(info.param);
                         });

}  // namespace
}  // namespace recordio
