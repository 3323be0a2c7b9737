// ASCII text helpers that do not depend on the locale.
#pragma once

#include <string_view>

namespace recordio {

constexpr char toAsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the texts are equal once ASCII letters are upper-cased; other
// bytes compare as they are.
//   ("con", "CON") -> true;  ("Old ", "OLD") -> false;  ("é", "É") -> false
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (toAsciiUpper(a[i]) != toAsciiUpper(b[i])) return false;
  return true;
}

}  // namespace recordio
