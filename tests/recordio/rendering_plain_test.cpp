// The usual case of renderFixed on its own (recordio/detail/rendering_plain.h):
// what it declines, leaving the field as it was, and that what it answers is
// the oracle's field.
#include "recordio/detail/rendering_plain.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "recordio/rendering.h"
#include "tests/recordio/rendering_oracle.h"

namespace {

using recordio::RenderStatus;
using recordio::detail::renderFixedPlain;
using recordio::detail::renderSmallInteger;

float fromBits(std::uint32_t bits) {
  return std::bit_cast<float>(bits);
}

std::string hex(float value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", std::bit_cast<std::uint32_t>(value));
  return text;
}

// The field between guard bytes; nothing when the fast path declined, which
// must leave every byte as it was.
std::optional<std::string> plainField(float value, int width, int decimals,
                                      RenderStatus* status = nullptr) {
  std::string area(static_cast<std::size_t>(width) + 2, '#');
  const std::optional<RenderStatus> result = renderFixedPlain(value, width, decimals, &area[1]);
  EXPECT_EQ(area.front(), '#');
  EXPECT_EQ(area.back(), '#');
  if (!result) {
    EXPECT_EQ(area, std::string(area.size(), '#')) << "a declined field was written";
    return std::nullopt;
  }
  if (status) *status = *result;
  return area.substr(1, static_cast<std::size_t>(width));
}

struct Declined {
  const char* why;
  float value;
  int width;
  int decimals;
};

// Grouped by why the exact path has to take them.
TEST(RenderFixedPlain, DeclinesWhatItsArithmeticCannotDecide) {
  const Declined cases[] = {
      {"subnormal", fromBits(0x00000001u), 10, 3},
      {"largest subnormal", fromBits(0x007FFFFFu), 10, 3},
      {"+infinity", fromBits(0x7F800000u), 10, 1},
      {"-infinity", fromBits(0xFF800000u), 10, 1},
      {"NaN", fromBits(0xFFC00000u), 10, 1},
      {"13 decimals", 0.5f, 20, 13},
      {"negative decimals", 0.5f, 10, -1},
      {"decimals fill the field", 0.5f, 3, 3},
      {"product at 2^63", 1e30f, 10, 1},
      {"product just at 2^63", 0x1p63f, 30, 0},
  };
  for (const Declined& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(plainField(c.value, c.width, c.decimals), std::nullopt);
  }
}

struct Answered {
  const char* why;
  float value;
  int width;
  int decimals;
  const char* field;
  RenderStatus status;
};

TEST(RenderFixedPlain, AnswersTheUsualFieldsExactly) {
  const Answered cases[] = {
      {"charge", 0.153f, 6, 4, "0.1530", RenderStatus::fits},
      {"negative", -0.25f, 8, 5, "-0.25000", RenderStatus::fits},
      {"zero gives way", 0.5f, 4, 3, ".500", RenderStatus::fits},
      {"zero result has no sign", -0.0004f, 6, 3, " 0.000", RenderStatus::fits},
      {"negative zero", -0.0f, 5, 2, " 0.00", RenderStatus::fits},
      {"tie to even, down", 0.125f, 5, 2, " 0.12", RenderStatus::fits},
      {"tie to even, up", 0.375f, 5, 2, " 0.38", RenderStatus::fits},
      {"carry adds a digit", 99.5f, 4, 0, "100.", RenderStatus::fits},
      {"field filled exactly", -12.5f, 5, 1, "-12.5", RenderStatus::fits},
      {"too wide", 123.0f, 5, 2, "*****", RenderStatus::overflow},
      {"sign does not fit", -1.0f, 4, 2, "****", RenderStatus::overflow},
      {"beyond 32 bits", 1e10f, 13, 1, "10000000000.0", RenderStatus::fits},
      {"beyond 32 bits, too wide", 1e10f, 12, 1, "************", RenderStatus::overflow},
      {"12 decimals", 1.0f, 15, 12, " 1.000000000000", RenderStatus::fits},
  };
  for (const Answered& c : cases) {
    SCOPED_TRACE(c.why);
    RenderStatus status{};
    EXPECT_EQ(plainField(c.value, c.width, c.decimals, &status), std::string(c.field));
    EXPECT_EQ(status, c.status);
  }
}

// Random bit patterns in the program's formats and a few wide ones: every
// field the fast path answers is the oracle's, asterisks included.
TEST(RenderFixedPlain, WhatItAnswersIsTheOraclesField) {
  const rendering_oracle::FixedFormat formats[] = {{8, 5}, {6, 4}, {10, 1},  {6, 1},
                                                   {7, 3}, {5, 3}, {20, 12}, {3, 0}};
  int answered = 0;
  for (const auto& format : formats) {
    for (std::uint64_t i = 0; i < 20000; ++i) {
      const float value = fromBits(rendering_oracle::randomPattern(i, format));
      const std::optional<std::string> field = plainField(value, format.width, format.decimals);
      if (!field) continue;
      ++answered;
      ASSERT_EQ(*field, rendering_oracle::expectedFixedField(value, format.width, format.decimals))
          << hex(value) << " in " << rendering_oracle::fixedFormatName(format);
    }
  }
  EXPECT_GT(answered, 80000);  // most patterns are values it takes
}

// The usual integer field inline: what it answers is renderInteger's field,
// the last digit and the field's edge included; it declines, leaving the
// field as it was, a negative value, one too wide, and a field wider than 9.
TEST(RenderSmallInteger, AnswersAsRenderIntegerOrDeclines) {
  const std::int32_t values[] = {0,
                                 1,
                                 7,
                                 9,
                                 10,
                                 42,
                                 99,
                                 100,
                                 9999,
                                 10000,
                                 99999,
                                 100000,
                                 123456789,
                                 999999999,
                                 2147483647,
                                 -1,
                                 -2147483647 - 1};
  for (int width = 0; width <= 11; ++width) {
    for (const std::int32_t value : values) {
      SCOPED_TRACE(std::to_string(value) + " in I" + std::to_string(width));
      std::string area(static_cast<std::size_t>(width) + 2, '#');
      const bool answered = renderSmallInteger(value, width, &area[1]);
      std::string expected(static_cast<std::size_t>(width) + 2, '#');
      const RenderStatus status = recordio::renderInteger(value, width, 1, &expected[1]);
      const bool usual = width >= 1 && width <= 9 && status == RenderStatus::fits && value >= 0;
      EXPECT_EQ(answered, usual);
      EXPECT_EQ(area, answered ? expected : std::string(area.size(), '#'));
    }
  }
}

}  // namespace
