#include "recordio/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace recordio {
namespace {

using namespace std::string_view_literals;

// Usable where the keywords are tables of constants.
static_assert(equalsIgnoringAsciiCase("replace", "REPLACE"));

TEST(Ascii, EqualsIgnoringAsciiCase) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"old", "OLD", true},
      {"OLD", "old", true},
      {"ScRaTcH", "sCrAtCh", true},
      {"con", "CON", true},
      {"lpt1", "LPT1", true},
      {"nan", "NaN", true},
      // Lengths must match: no trimming, no prefix.
      {"old ", "OLD", false},
      {"OL", "OLD", false},
      {"", "A", false},
      // Letters only: the bytes next to A-Z and a-z in the code table, and
      // those that differ from a letter by the case bit alone, match only
      // themselves.
      {"@", "`", false},
      {"[", "{", false},
      {"]", "}", false},
      {"^", "~", false},
      {"_", "\x7F", false},
      {"1", "\x11", false},
      // Bytes above 127 are not letters whatever a locale says.
      {"\xE9", "\xC9", false},
      {"\xE9", "\xE9", true},
      {"a\0b"sv, "A\0B"sv, true},
      {"a\0b"sv, "A\0C"sv, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
    EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal);
    EXPECT_EQ(equalsIgnoringAsciiCase(c.b, c.a), c.equal);
  }
}

}  // namespace
}  // namespace recordio
