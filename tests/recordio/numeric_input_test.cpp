#include "recordio/numeric_input.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "recordio/detail/real_reading_fast.h"
#include "tests/support/failure_text.h"

namespace recordio {
namespace {

using testing_support::hex;
using testing_support::visible;

// --- Integer fields ---------------------------------------------------------

struct IntegerCase {
  std::string_view text;
  std::optional<std::int32_t> value;  // nullopt: invalid
};

void expectInteger(const IntegerCase& expected) {
  const IntegerField field = readIntegerField(expected.text);
  if (!expected.value) {
    EXPECT_FALSE(field.valid) << visible(expected.text) << " gave " << field.value;
    return;
  }
  EXPECT_TRUE(field.valid) << visible(expected.text);
  EXPECT_EQ(field.value, *expected.value) << visible(expected.text);
}

TEST(ReadIntegerField, BlanksAreIgnoredAndNoDigitsIsZero) {
  const IntegerCase cases[] = {
      {"  1 2", 12}, {" -  7", -7},      {"    -", 0}, {" ", 0},   {"", 0},   {"+", 0},
      {"+ 5", 5},    {"0000000012", 12}, {"5    ", 5}, {"  0", 0}, {"-0", 0},
  };
  for (const auto& c : cases) expectInteger(c);
}

TEST(ReadIntegerField, ThirtyTwoBitRange) {
  const IntegerCase cases[] = {
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"- 2 147 483 648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"000000000000002147483647", 2147483647},
  };
  for (const auto& c : cases) expectInteger(c);
}

TEST(ReadIntegerField, InvalidCharacters) {
  const IntegerCase cases[] = {
      {"  1.0", std::nullopt},  // a point
      {"   1A", std::nullopt},  // hexadecimal digits are letters here
      {"   1a", std::nullopt}, {"   F", std::nullopt},
      {"\t5", std::nullopt},                          // a tab before the digits
      {"5\t", std::nullopt},                          // and after them
      {"+-5", std::nullopt},                          // a second sign
      {"--5", std::nullopt},   {"5-", std::nullopt},  // a sign after a digit
      {"1 -2", std::nullopt},  {"1_000", std::nullopt},
      {"1\x01", std::nullopt},  // a control byte
      {"1\r", std::nullopt},
  };
  for (const auto& c : cases) expectInteger(c);
}

// --- Real fields ------------------------------------------------------------

struct RealCase {
  std::string_view text;
  int decimals;
  std::optional<std::uint32_t> bits;  // nullopt: invalid
};

constexpr std::optional<std::uint32_t> is(float value) {
  return std::bit_cast<std::uint32_t>(value);
}
constexpr std::optional<std::uint32_t> kInvalid = std::nullopt;
constexpr std::uint32_t kPlusInfinity = 0x7F800000u;
constexpr std::uint32_t kMinusInfinity = 0xFF800000u;
constexpr std::uint32_t kFieldNaN = 0xFFC00000u;
constexpr std::uint32_t kMinusZero = 0x80000000u;

void expectReal(const RealCase& expected) {
  const RealField field = readRealField(expected.text, expected.decimals);
  const std::string what = visible(expected.text) + " d=" + std::to_string(expected.decimals);
  if (!expected.bits) {
    EXPECT_FALSE(field.valid) << what << " gave " << hex(std::bit_cast<std::uint32_t>(field.value));
    return;
  }
  EXPECT_TRUE(field.valid) << what;
  EXPECT_EQ(hex(std::bit_cast<std::uint32_t>(field.value)), hex(*expected.bits)) << what;
}

TEST(ReadRealField, DocumentedFieldTexts) {
  const RealCase cases[] = {
      {"  1234", 3, is(1.234f)}, {" 1.5  ", 3, is(1.5f)},     {"1.5E2 ", 3, is(150.0f)},
      {"1.5D2 ", 3, is(150.0f)}, {"1.5-1 ", 3, is(0.15f)},    {" 15-1 ", 3, is(0.0015f)},
      {"-0.000", 3, kMinusZero}, {"      ", 3, is(0.0f)},     {"1.0E39", 1, kInvalid},
      {"1.0E-50", 1, is(0.0f)},  {"-1.0E-50", 1, kMinusZero}, {"  Inf", 1, kPlusInfinity},
      {"Inf  ", 1, kInvalid},    {" -NaN", 1, kFieldNaN},
  };
  for (const auto& c : cases) expectReal(c);
}

TEST(ReadRealField, ImpliedDecimalPoint) {
  const RealCase cases[] = {
      {"12345", 5, is(0.12345f)}, {" 1 2 3 ", 2, is(1.23f)},  // blanks are not zeros
      {"00012", 1, is(1.2f)},     {"  -12", 3, is(-0.012f)},
      {"1.", 3, is(1.0f)},        {".5", 3, is(0.5f)},  // any point overrides d
      {"1.000", 1, is(1.0f)},     {"123", 0, is(123.0f)},
      {"", 3, is(0.0f)},  // a comma in the field's first column
  };
  for (const auto& c : cases) expectReal(c);
}

TEST(ReadRealField, ExponentForms) {
  const RealCase cases[] = {
      {"1.0e2", 1, is(100.0f)},
      {"1.0d2", 1, is(100.0f)},
      {"1.0Q2", 1, is(100.0f)},
      {"1.0q2", 1, is(100.0f)},
      {"1.0E+2", 1, is(100.0f)},
      {"1.0E-2", 1, is(0.01f)},
      {"1.0+2", 1, is(100.0f)},
      {"1.0-2", 1, is(0.01f)},
      {".5-1", 1, is(0.05f)},
      {"1E2", 3, is(0.1f)},  // the implied point applies before the exponent
      {"1.0E", 1, is(1.0f)},
      {"1.0E+", 1, is(1.0f)},
      {"1.0-", 1, is(1.0f)},
      {"15E", 3, is(0.015f)},  // an exponent without digits is 0
      {"1 . 5 E - 0 2", 1, is(0.015f)},
      {"1E-00038", 0, is(1e-38f)},  // leading zeros of an exponent are not significant
      {"1E+00000", 0, is(1.0f)},
  };
  for (const auto& c : cases) expectReal(c);
}

TEST(ReadRealField, ZerosAndTheirSigns) {
  const RealCase cases[] = {
      {"-0", 1, kMinusZero},    {"-.0", 1, kMinusZero}, {"- 0 0", 1, kMinusZero},
      {"-0E5", 1, kMinusZero},  {"-", 1, is(0.0f)},  // a minus sign needs a zero digit
      {"-.", 1, is(0.0f)},      {"-E5", 1, is(0.0f)},   {"+0.0", 1, is(0.0f)},
      {".", 1, is(0.0f)},       {"E", 1, is(0.0f)},     {"0E+99999", 1, is(0.0f)},
      {"-0E-9", 1, kMinusZero},
  };
  for (const auto& c : cases) expectReal(c);
}

TEST(ReadRealField, LeadingWhiteSpace) {
  const RealCase cases[] = {
      {"\t\n\v\f\r 1.5", 1, is(1.5f)}, {"\t-1.5", 1, is(-1.5f)}, {"-\t1.5", 1, kInvalid},
      {"1.5\t", 1, kInvalid},          {"1\t.5", 1, kInvalid},   {" \r", 1, is(0.0f)},
  };
  for (const auto& c : cases) expectReal(c);
}

TEST(ReadRealField, InfinityAndNaNWords) {
  const RealCase cases[] = {
      {"inf", 1, kPlusInfinity},       {"INFINITY", 1, kPlusInfinity},
      {"+InFiNiTy", 1, kPlusInfinity}, {"-Infinity", 1, kMinusInfinity},
      {"- inf", 1, kMinusInfinity},    {"\t inf", 1, kPlusInfinity},
      {"nan", 1, kFieldNaN},           {"+NaN", 1, kFieldNaN},
      {"-nAn", 1, kFieldNaN},          {"Inf ", 1, kInvalid},
      {"Inf\t", 1, kInvalid},          {"In f", 1, kInvalid},
      {"Infinit", 1, kInvalid},        {"INFINITYX", 1, kInvalid},
      {"1Inf", 1, kInvalid},           {".Inf", 1, kInvalid},
      {"NaN0", 1, kInvalid},           {"Na", 1, kInvalid},
      {"EInf", 1, kInvalid},
  };
  for (const auto& c : cases) expectReal(c);
}

TEST(ReadRealField, RangeEdges) {
  const RealCase cases[] = {
      // The float midpoint above the largest float is 3.40282356779...E38.
      {"3.40282356E38", 0, 0x7F7FFFFFu},
      {"3.40282357E38", 0, kInvalid},
      {"3.40282357E+38", 0, kInvalid},
      // The same infinite result under a negative exponent is a zero.
      {"340282357000000000000000000000000000000000E-3", 0, is(0.0f)},
      {"-9.9E38", 0, kInvalid},
      {"1E38", 0, is(1e38f)},
      {"1E39", 0, kInvalid},                                       // leading digit at 10^39
      {"10000000000000000000000000000000000000000", 0, kInvalid},  // also without exponent
      {"1E+10000", 0, kInvalid},                                   // five exponent digits
      {"-1E-10000", 0, kMinusZero},
      // Half the smallest subnormal is 7.00649...E-46.
      {"7.0E-46", 1, is(0.0f)},
      {"-7.0E-46", 1, kMinusZero},
      {"7.1E-46", 1, 0x00000001u},
      {"-7.1E-46", 1, 0x80000001u},
      {"1.4E-45", 1, 0x00000001u},
      {"1.1754942E-38", 0, 0x007FFFFFu},   // largest subnormal
      {"1.17549435E-38", 0, 0x00800000u},  // smallest normal
      {"0.01E-44", 0, is(0.0f)},           // leading digit at 10^-46: in range, too small
      {"1E-47", 0, is(0.0f)},              // leading digit at 10^-47
      {"9.9E-46", 1, 0x00000001u},         // leading digit at 10^-46, rounds up
      // Too small without a negative exponent is invalid, like too large.
      {"0.0000000000000000000000000000000000000000000007", 0, kInvalid},
  };
  for (const auto& c : cases) expectReal(c);
}

// An exponent of five significant digits is out of range even when the
// mantissa would bring the value back into range.
TEST(ReadRealField, FiveExponentDigitsAreOutOfRange) {
  const std::string tenToTenThousand = "1" + std::string(10000, '0');
  expectReal({tenToTenThousand + "E-9999", 0, is(10.0f)});
  expectReal({tenToTenThousand + "E-10000", 0, is(0.0f)});
  expectReal({tenToTenThousand + "E-010000", 0, is(0.0f)});
  expectReal({"-" + tenToTenThousand + "E-10000", 0, kMinusZero});
}

TEST(ReadRealField, InvalidCharacters) {
  const RealCase cases[] = {
      {"1.2.3", 1, kInvalid},   {"1.5E2.0", 1, kInvalid}, {"1.5E2-", 1, kInvalid},
      {"1.5E+-2", 1, kInvalid}, {"1.5+-2", 1, kInvalid},  {"+-1.5", 1, kInvalid},
      {"--1", 1, kInvalid},     {"1.5X", 1, kInvalid},    {"1.5F2", 1, kInvalid},
      {"0x10", 1, kInvalid},    {"1_000", 1, kInvalid},   {"1.5E2E1", 1, kInvalid},
      {"1,5", 1, kInvalid},     {"1\x01", 1, kInvalid},   {"1.5E\t2", 1, kInvalid},
  };
  for (const auto& c : cases) expectReal(c);
}

// Only the first 27 significant digits enter N; the rest only count as
// powers of ten. Here the 28th digit would lift a float tie.
TEST(ReadRealField, TwentySevenSignificantDigits) {
  const RealCase cases[] = {
      {"100000000000000000000000000000", 0, is(1e29f)},
      {"0.100000000000000000000000000000", 0, is(0.1f)},
      {"1.89898210763931274414062500", 0, 0x3FF311D8u},
      {"1.898982107639312744140625001", 0, 0x3FF311D8u},
      {"1.898982107639312744140625009", 0, 0x3FF311D8u},
  };
  for (const auto& c : cases) expectReal(c);
}

// The value is N times the double nearest to the power of ten, rounded to
// double and then to float. In these cases the double product lands exactly
// on a float midpoint and goes to even, while the decimal value lies on the
// other side of it: a correctly rounding conversion gives the neighbour.
TEST(ReadRealField, PrescribedRoundingIsNotCorrectRounding) {
  const RealCase cases[] = {
      {"82381273E-30", 5, 0x128289D0u},   // correctly rounded: 128289D1
      {"225232992E-32", 0, 0x182E43FEu},  // correctly rounded: 182E43FD
      {".70385310-25", 1, 0x15AE43FEu},   // correctly rounded: 15AE43FD
      {"41358803+28", 1, 0x78FEE4B0u},    // correctly rounded: 78FEE4AF
  };
  for (const auto& c : cases) expectReal(c);
}

TEST(NearestPowerOfTen, MatchesTheCLibrary) {
  for (int exponent = detail::kMinPowerOfTen; exponent <= detail::kMaxPowerOfTen; ++exponent) {
    const std::string text = "1e" + std::to_string(exponent);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(detail::nearestPowerOfTen(exponent)),
              std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)))
        << text;
  }
}

// --- Differential test --------------------------------------------------------

// A random field text, built from parts so that the oracle needs no parser.
struct GeneratedField {
  std::string text;
  int decimals = 0;
  char sign = 0;  // 0, '+' or '-'
  std::string digits;
  int pointAfter = -1;  // digits before the point; -1: no point
  bool hasExponent = false;
  char exponentSign = 0;
  std::string exponentDigits;
};

class FieldGenerator {
 public:
  explicit FieldGenerator(std::uint64_t seed) : engine_(seed) {}

  GeneratedField next() {
    for (;;) {
      GeneratedField field;
      const int width = 5 + pick(6);
      field.decimals = 1 + pick(5);
      field.sign = "\0+-"[pick(3)];
      const int digitCount = pick(width + 1);
      for (int i = 0; i < digitCount; ++i) field.digits += digit();
      if (pick(2) == 0) field.pointAfter = pick(digitCount + 1);

      std::string core;
      if (field.sign != 0) core += field.sign;
      for (int i = 0; i < digitCount; ++i) {
        if (i == field.pointAfter) core += '.';
        core += field.digits[static_cast<std::size_t>(i)];
      }
      if (field.pointAfter == digitCount) core += '.';

      const bool mantissaWritten = digitCount > 0 || field.pointAfter >= 0;
      switch (pick(3)) {
        case 0:
          break;
        case 1:  // a letter, then maybe a sign
          field.hasExponent = true;
          core += "EeDdQq"[pick(6)];
          field.exponentSign = "\0+-"[pick(3)];
          if (field.exponentSign != 0) core += field.exponentSign;
          break;
        default:  // a sign right after the mantissa
          if (!mantissaWritten) continue;
          field.hasExponent = true;
          field.exponentSign = "+-"[pick(2)];
          core += field.exponentSign;
          break;
      }
      if (field.hasExponent) {
        const int exponentCount = pick(4);
        for (int i = 0; i < exponentCount; ++i) field.exponentDigits += digit();
        core += field.exponentDigits;
      }
      if (core.size() > static_cast<std::size_t>(width)) continue;

      // Blanks anywhere fill the field to its width.
      field.text = core;
      while (field.text.size() < static_cast<std::size_t>(width)) {
        field.text.insert(static_cast<std::size_t>(pick(static_cast<int>(field.text.size()) + 1)),
                          1, ' ');
      }
      return field;
    }
  }

 private:
  int pick(int count) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(count)); }
  char digit() { return static_cast<char>('0' + pick(10)); }

  std::mt19937_64 engine_;
};

// The rules evaluated another way: strtod for N and for the power of ten.
RealField oracle(const GeneratedField& field) {
  const bool negative = field.sign == '-';
  const bool exponentNegative = field.exponentSign == '-';
  const std::size_t firstSignificant = field.digits.find_first_not_of('0');
  if (firstSignificant == std::string::npos) {
    const bool minusZero = negative && !field.digits.empty();
    return {minusZero ? -0.0f : 0.0f, true};
  }
  const std::string significant = field.digits.substr(firstSignificant);
  const int scale = field.pointAfter < 0 ? field.decimals
                                         : static_cast<int>(field.digits.size()) - field.pointAfter;
  int exponent = field.exponentDigits.empty() ? 0 : std::stoi(field.exponentDigits);
  if (exponentNegative) exponent = -exponent;
  const int power = exponent - scale;
  const int leading = power + static_cast<int>(significant.size()) - 1;

  const RealField outOfRange =
      exponentNegative ? RealField{negative ? -0.0f : 0.0f, true} : RealField{0.0f, false};
  if (leading < -46 || leading > 38) return outOfRange;
  const double n = std::strtod(significant.c_str(), nullptr);
  const double tenToPower = std::strtod(("1e" + std::to_string(power)).c_str(), nullptr);
  const float value = static_cast<float>(n * tenToPower);
  if (value == 0.0f || std::isinf(value)) return outOfRange;
  return {negative ? -value : value, true};
}

TEST(ReadRealField, AgreesWithAnOracleOnRandomFields) {
  constexpr int kCases = 300000;
  FieldGenerator generator(0x5EED0F1E1D5ull);
  int failures = 0;
  for (int i = 0; i < kCases && failures < 10; ++i) {
    const GeneratedField field = generator.next();
    const RealField expected = oracle(field);
    const RealField got = readRealField(field.text, field.decimals);
    const auto expectedBits = std::bit_cast<std::uint32_t>(expected.value);
    const auto gotBits = std::bit_cast<std::uint32_t>(got.value);
    if (got.valid != expected.valid || (expected.valid && gotBits != expectedBits)) {
      ++failures;
      ADD_FAILURE() << visible(field.text) << " d=" << field.decimals << ": expected "
                    << (expected.valid ? hex(expectedBits) : "invalid") << ", got "
                    << (got.valid ? hex(gotBits) : "invalid");
    }
  }
}

}  // namespace
}  // namespace recordio
