// Text-mode conversion of standard-error bytes (platform/text_mode.h): each
// LF gets a CR in front, every other byte stays, in the fixed area and on
// the heap alike.
#include "platform/text_mode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string converted(const std::string& text) {
  platform::TextModeText mode(text.data(), text.size());
  EXPECT_TRUE(mode.ok());
  return std::string(mode.data(), mode.size());
}

TEST(TextModeText, PutsACrBeforeEachLf) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"no line end", "no line end"},
      {"a\n", "a\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"x\r\n", "x\r\r\n"},  // a CR already there is a byte like any other
      {"\r", "\r"},
      {std::string("nul\0\n", 5), std::string("nul\0\r\n", 6)},
  };
  for (const Case& c : cases) EXPECT_EQ(converted(c.text), c.expected) << c.text;
}

// The fixed area holds 1024 bytes: texts of 512 and 513 LFs lie on both
// sides of it, and a long line without LF goes to the heap unchanged.
TEST(TextModeText, FixedAreaAndHeapGiveTheSameBytes) {
  for (std::size_t count : {511u, 512u, 513u, 4000u}) {
    std::string expected;
    for (std::size_t i = 0; i < count; ++i) expected += "\r\n";
    EXPECT_EQ(converted(std::string(count, '\n')), expected) << count;
  }
  const std::string line(5000, 'y');
  EXPECT_EQ(converted(line), line);
  EXPECT_EQ(converted(line + "\n"), line + "\r\n");
}

}  // namespace
