// The usual-form reading of real fields against the full reading: where it
// answers, the same bits; where it must not answer, it declines.
#include "recordio/detail/real_reading_fast.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "recordio/numeric_input.h"
#include "tests/support/failure_text.h"

namespace recordio {
namespace {

using detail::readUsualRealField;

using testing_support::hex;
using testing_support::visible;

// A declined text must leave the value as it was: a field step keeps it
// for the full reading's answer.
constexpr float kUntouched = -12345.0f;

std::optional<float> usual(std::string_view text, int decimals) {
  float value = kUntouched;
  if (readUsualRealField(text.data(), text.size(), decimals, value)) return value;
  EXPECT_EQ(value, kUntouched) << visible(text) << " d=" << decimals << ": declined, yet written";
  return std::nullopt;
}

// Counts a failure when the usual reading answers otherwise than the full
// one; returns whether it answered.
bool agreesWithTheFullReading(std::string_view text, int decimals, int& failures) {
  const RealField exact = detail::readRealFieldExact(text, decimals);
  const auto exactBits = std::bit_cast<std::uint32_t>(exact.value);
  const std::optional<float> fast = usual(text, decimals);
  if (!fast) return false;
  const auto fastBits = std::bit_cast<std::uint32_t>(*fast);
  if (!exact.valid || fastBits != exactBits) {
    ++failures;
    ADD_FAILURE() << visible(text) << " d=" << decimals << ": full reading "
                  << (exact.valid ? hex(exactBits) : "invalid") << ", usual reading "
                  << hex(fastBits);
  }
  return true;
}

// The point where the decimals put it, in every width the program reads,
// signs, zeros, blank fields: answered, and as the full reading answers.
TEST(ReadUsualRealField, AnswersTheUsualFormAsTheFullReading) {
  struct Answered {
    std::string_view text;
    int decimals;
  };
  constexpr Answered kAnswered[] = {
      {"", 0},
      {"      ", 3},
      {" ", 0},
      {"     ", 1},
      {"-0.000", 3},
      {"  0.0", 1},
      {"0.125", 3},
      {"-0.360", 3},
      {" 167.4", 1},
      {"13400000.0", 1},
      {" 7150000.0", 1},
      {"99999999.9", 1},
      {".5", 1},
      {"+.5", 1},
      {"-9.999", 3},
      {"1234567.89", 2},
      {"12345678.9", 1},
      {"0.0000001", 7},
      {"1.5", 1},
      {"8388608.5", 1},
      {"1048576.03125", 5},
      {"  -.125", 3},
      {"99999999999999.9", 1},
      {"0.00000000000001", 14},
  };
  int failures = 0;
  for (const Answered& c : kAnswered) {
    EXPECT_TRUE(agreesWithTheFullReading(c.text, c.decimals, failures))
        << visible(c.text) << " d=" << c.decimals;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*usual("-0.000", 3)), 0x80000000u);
  EXPECT_EQ(*usual("-0.360", 3), -0.36f);
}

// Declined: what only the full reading knows, a point elsewhere than the
// decimals put it or none, and fields of more than 16 bytes.
TEST(ReadUsualRealField, DeclinesAllButTheUsualForm) {
  constexpr std::string_view kDeclined[] = {
      "  1234",
      "1.5E2",
      "1.5-1",
      "1.5D2",
      "\t1.5",
      "+-1.5",
      "1.2.3",
      "  Inf",
      "nan",
      "1,500",
      "1 2.5",
      "- 1.5",
      "1.50",
      ".15",
      "--1.5",
      "1-.5",
      "1.5 ",
      "\x80.5",
      "1\xB1.5",
      "0x1.5",
      "1_0.5",
      "-",
      "-0",
      "1.",
      "                 ",
      "0.1234567890123456",
  };
  for (const std::string_view text : kDeclined) {
    EXPECT_FALSE(usual(text, 1)) << visible(text);
  }
  EXPECT_FALSE(usual("1.5", 16));
  EXPECT_FALSE(usual("1.5", -1));
  EXPECT_FALSE(usual("1.5", 0));
}

// Random texts of the usual bytes and of the bytes that end it (exponent
// letters, tabs, commas, blanks among the digits), up to 18 bytes and up
// to 17 digits; and exact ties between floats, which the double product
// meets only where its rounding to float decides them.
TEST(ReadUsualRealField, AgreesWithTheFullReadingOnRandomAndAdversarialTexts) {
  constexpr int kCases = 400000;
  constexpr std::string_view kAlphabet = "  001234567899.-+EeDdQq\t, ";
  std::mt19937_64 engine(0xFA57'0A7Full);
  const auto pick = [&engine](std::size_t count) {
    return static_cast<std::size_t>(engine() % count);
  };
  int answered = 0;
  int failures = 0;
  for (int i = 0; i < kCases && failures < 10; ++i) {
    std::string text;
    const std::size_t length = pick(19);
    // The bytes that end the usual form come late in the alphabet; most
    // texts keep to the form.
    const std::size_t letters = pick(3) == 0 ? kAlphabet.size() : 16;
    for (std::size_t k = 0; k < length; ++k) text += kAlphabet[pick(letters)];
    // Leading blanks as a field has them, often.
    if (pick(2) == 0) text.insert(0, pick(6), ' ');
    const int decimals = static_cast<int>(pick(4) == 0 ? pick(20) : pick(6));
    // Mostly the point where the decimals put it, as a writer does.
    const auto place = static_cast<std::size_t>(decimals) + 1;
    if (pick(4) != 0 && text.size() >= place) text[text.size() - place] = '.';
    if (agreesWithTheFullReading(text, decimals, failures)) ++answered;
  }
  EXPECT_GT(answered, kCases / 10);

  // Halfway between two neighbouring floats from 2^20 to 2^25, written
  // exactly in at most 16 bytes.
  int ties = 0;
  for (int i = 0; i < 20000 && failures < 10; ++i) {
    const float low = std::ldexp(1.0f, 20 + static_cast<int>(pick(5))) *
                      (1.0f + static_cast<float>(pick(1 << 23)) / static_cast<float>(1 << 23));
    const float high = std::nextafter(low, 2 * low);
    const double middle = (static_cast<double>(low) + static_cast<double>(high)) / 2;
    char text[40];
    std::snprintf(text, sizeof text, "%.5f", middle);
    std::string tie = text;
    while (tie.back() == '0') tie.pop_back();
    if (tie.size() > detail::kMaxUsualLength || tie.back() == '.') continue;
    const auto decimals = static_cast<int>(tie.size() - tie.find('.') - 1);
    ties += agreesWithTheFullReading(tie, decimals, failures) ? 1 : 0;
    const std::string negativeTie = "-" + tie;
    if (negativeTie.size() <= detail::kMaxUsualLength) {
      agreesWithTheFullReading(negativeTie, decimals, failures);
    }
  }
  EXPECT_GT(ties, 10000);
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace recordio
