// The usual integer field read inline: leading blanks, an optional sign and
// at most nine digits, nothing else. Anything else declines, and the full
// reading (readIntegerField, numeric_input.h) takes the field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace recordio::detail {

// Nine digits stay below 2^31: no range check is needed.
inline constexpr std::ptrdiff_t kMaxUsualIntegerDigits = 9;

// readIntegerField's value for the usual form, or nullopt to decline:
// blanks among or behind the digits, a second sign, any other byte, more
// than nine digits. Inline, so that a layout compiled in reads its I w with
// w a constant: 714 instructions per result record beyond the I/O floor
// (bench/run_bench.py, 10^5 records, callgrind), 724 with the call of the
// full reading alone.
//   "    1" -> 1;  "  -12" -> -12;  "     " -> 0;  "    -" -> 0
//   "  1 2" -> nullopt;  "1    " -> nullopt;  "  1.0" -> nullopt
[[gnu::always_inline]] inline std::optional<std::int32_t> readUsualIntegerField(
    const char* text, std::size_t length) {
  const char* p = text;
  const char* const end = text + length;
  while (p != end && *p == ' ') ++p;
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  if (end - p > kMaxUsualIntegerDigits) return std::nullopt;
  std::int32_t n = 0;
  for (; p != end; ++p) {
    const auto digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit > 9) return std::nullopt;
    n = n * 10 + static_cast<std::int32_t>(digit);
  }
  return negative ? -n : n;
}

}  // namespace recordio::detail
