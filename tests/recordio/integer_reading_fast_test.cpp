// The usual integer field read in place against the full reading: where it
// answers, the same value; every other text it declines, leaving the value.
#include "recordio/detail/integer_reading_fast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "recordio/numeric_input.h"

namespace recordio {
namespace {

using detail::readUsualIntegerField;

constexpr std::int32_t kUntouched = -12345;

TEST(ReadUsualIntegerField, AnswersAsTheFullReadingOrDeclines) {
  struct Case {
    const char* text;
    bool answered;
  };
  const Case cases[] = {
      {"    1", true},  {"   42", true},     {"7", true},           {"00012", true},
      {"99999", true},  {"999999999", true}, {"     ", false},      {"", false},
      {"  -3 ", false}, {"   -3", false},    {"  +3", false},       {" 1 2 ", false},
      {"   1 ", false}, {"1,2", false},      {"\t   1", false},     {"   1\t", false},
      {"  1.0", false}, {"  1A", false},     {"1234567890", false}, {" :", false},
      {"/", false},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    SCOPED_TRACE("\"" + text + "\"");
    std::int32_t value = kUntouched;
    EXPECT_EQ(readUsualIntegerField(text.data(), text.size(), value), c.answered);
    if (!c.answered) {
      EXPECT_EQ(value, kUntouched);
      continue;
    }
    const IntegerField full = readIntegerField(text);
    ASSERT_TRUE(full.valid);
    EXPECT_EQ(value, full.value);
  }
}

}  // namespace
}  // namespace recordio
