// Owned by recordio/numeric_input: the usual integer field read inline, for
// the field steps. The usual field is the one a writer puts there, digits
// behind blanks; anything else declines, and readIntegerField
// (numeric_input.h) takes the field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recordio::detail {

// Blanks, then at least one digit, up to the field's end, in a field of at
// most 9 bytes. Stores the value and returns true; false, and `value`
// unchanged, for any other text. Inline, with the field's width a constant
// (doc/benchmark.md, "Speed devices").
//   "    1" -> 1;  "   42" -> 42;  "7" -> 7
//   "  -3" -> false;  "     " -> false;  " 1 2 " -> false;  "1,2" -> false
[[gnu::always_inline]] inline bool readUsualIntegerField(const char* text, std::size_t width,
                                                         std::int32_t& value) {
  if (width > 9) return false;
  std::size_t at = 0;
  while (at < width && text[at] == ' ') ++at;
  if (at == width) return false;
  std::uint32_t n = 0;
  for (; at < width; ++at) {
    const std::uint32_t digit = static_cast<unsigned char>(text[at]) - std::uint32_t{'0'};
    if (digit > 9) return false;
    n = n * 10 + digit;
  }
  value = static_cast<std::int32_t>(n);
  return true;
}

}  // namespace recordio::detail
