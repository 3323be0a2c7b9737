// Comparison of words as the record layer accepts them: the letters a to z
// match A to Z; every other byte, those above 127 included, matches only
// itself. No locale takes part.
#pragma once

#include <cstddef>
#include <string_view>

namespace recordio {

constexpr char toAsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when `a` and `b` have the same length and their bytes match pairwise
// with ASCII letters taken in either case.
//   "old", "OLD"   -> true
//   "Nan", "NAN"   -> true
//   "old ", "OLD"  -> false (lengths differ)
//   "\xE9", "\xC9" -> false (not ASCII letters)
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (toAsciiUpper(a[i]) != toAsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace recordio
