// The usual-form reading of integer fields against the full reading: where
// it answers, the same value; where it must not answer, it declines.
#include "recordio/detail/integer_reading_fast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "recordio/numeric_input.h"

namespace recordio {
namespace {

std::optional<std::int32_t> usual(std::string_view text) {
  return detail::readUsualIntegerField(text.data(), text.size());
}

TEST(ReadUsualIntegerField, AnswersTheUsualFormAndDeclinesTheRest) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> value;  // nullopt: declined
  };
  constexpr Case kCases[] = {
      {"    1", 1},
      {"  -12", -12},
      {"+7", 7},
      {"     ", 0},
      {"", 0},
      {"    -", 0},
      {"-0", 0},
      {"999999999", 999999999},
      {" -999999999", -999999999},
      {"1", 1},
      {"0000000001", std::nullopt},  // ten digits: the full reading
      {"2147483647", std::nullopt},
      {"  1 2", std::nullopt},
      {"1    ", std::nullopt},
      {"- 1", std::nullopt},
      {"  1.0", std::nullopt},
      {"\t5", std::nullopt},
      {"+-5", std::nullopt},
      {"5-", std::nullopt},
      {"1A", std::nullopt},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(usual(c.text), c.value) << '"' << c.text << '"';
  }
}

// Random texts of digits, blanks, signs and a few other bytes, up to 14
// bytes: where the usual reading answers, the full one gives the same value.
TEST(ReadUsualIntegerField, AgreesWithTheFullReadingOnRandomTexts) {
  constexpr std::string_view kAlphabet = "    0123456789-+.\tA";
  std::mt19937_64 engine(0x1A7E'6E2Dull);
  const auto pick = [&engine](std::size_t count) {
    return static_cast<std::size_t>(engine() % count);
  };
  int answered = 0;
  int failures = 0;
  for (int i = 0; i < 300000 && failures < 10; ++i) {
    std::string text;
    const std::size_t length = pick(15);
    const std::size_t letters = pick(3) == 0 ? kAlphabet.size() : 14;
    for (std::size_t k = 0; k < length; ++k) text += kAlphabet[pick(letters)];
    const std::optional<std::int32_t> fast = usual(text);
    if (!fast) continue;
    ++answered;
    const IntegerField exact = readIntegerField(text);
    if (!exact.valid || exact.value != *fast) {
      ++failures;
      ADD_FAILURE() << '"' << text << "\": full reading "
                    << (exact.valid ? std::to_string(exact.value) : "invalid") << ", usual "
                    << *fast;
    }
  }
  EXPECT_GT(answered, 10000);
}

}  // namespace
}  // namespace recordio
