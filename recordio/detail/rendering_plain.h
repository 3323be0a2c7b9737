// Owned by recordio/rendering: the usual case of renderFixed, inline, so
// that a field whose width and decimals the compiler knows gets code of its
// own; and the digit helpers it shares with the rest of rendering.cpp.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "recordio/bytes.h"
#include "recordio/render_status.h"

namespace recordio::detail {

// A single-precision value seen through its bit fields, as the rules of
// both paths are written.
struct Binary32 {
  std::uint32_t bits;

  explicit Binary32(float value) : bits(std::bit_cast<std::uint32_t>(value)) {}

  bool isNegative() const { return (bits >> 31) != 0; }
  std::uint32_t exponentField() const { return (bits >> 23) & 0xFFu; }
  std::uint32_t fraction() const { return bits & 0x7FFFFFu; }
  bool isZero() const { return (bits & 0x7FFFFFFFu) == 0; }
  bool isNormal() const { return exponentField() != 0 && exponentField() != 0xFF; }
  bool isSubnormal() const { return exponentField() == 0 && fraction() != 0; }
  bool isInfinity() const { return exponentField() == 0xFF && fraction() == 0; }
  bool isNaN() const { return exponentField() == 0xFF && fraction() != 0; }
  float magnitude() const { return std::bit_cast<float>(bits & 0x7FFFFFFFu); }
};

// A number that does not fit: its field full of asterisks.
inline RenderStatus fillWithAsterisks(char* field, int width) {
  std::memset(field, '*', static_cast<std::size_t>(width));
  return RenderStatus::overflow;
}

// The powers of ten the plain path multiplies by; all are exact doubles.
inline constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3,  1e4,  1e5, 1e6,
                                          1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
inline constexpr int kMaxDecimals = 12;

// 10^0 .. 10^18: a positive integer below 2^63 has as many digits as the
// entries it reaches; zero reaches none.
inline constexpr int kUnitsMaxDigits = 19;
inline constexpr auto kUnitPowersOfTen = [] {
  std::array<std::uint64_t, kUnitsMaxDigits> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// The digits of a positive integer below 2^63; 0 for zero. The bit width
// gives the count or one less (1233 / 4096 is just above log10 2), and one
// comparison settles which.
inline int decimalDigitCount(std::uint64_t value) {
  const auto guess = static_cast<int>((std::bit_width(value) * 1233) >> 12);
  return guess + (value >= kUnitPowersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// "00", "01", .. "99": two digits per division.
inline constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the `count` lowest digits of `rest` so that they end just before
// `end`, takes them off `rest`, and returns where they start.
template <typename Unsigned>
inline char* putDigits(char* end, Unsigned& rest, int count) {
  for (; count >= 2; count -= 2) {
    const auto pair = static_cast<std::size_t>(rest % 100) * 2;
    rest /= 100;
    end -= 2;
    end[0] = kDigitPairs[pair];
    end[1] = kDigitPairs[pair + 1];
  }
  if (count == 1) {
    *--end = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  return end;
}

// renderInteger with one digit at least for a value of 0 or more that fits
// its field of at most 9 columns, as every integer the program writes;
// false, and the field untouched, for any other. Inline, so that a field
// step's constant width reaches it and the usual integer costs no call
// (doc/benchmark.md, "Speed devices").
//   7, I1 -> "7";  42, I5 -> "   42";  -1, I5 -> false;  123456, I5 -> false
[[gnu::always_inline]] inline bool renderSmallInteger(std::int32_t value, int width, char* field) {
  if (width < 1 || width > 9 || value < 0 ||
      static_cast<std::uint64_t>(value) >= kUnitPowersOfTen[static_cast<std::size_t>(width)])
    return false;
  fillBlanks(field, static_cast<std::size_t>(width));
  auto rest = static_cast<std::uint32_t>(value);
  char* end = field + width;
  do {
    *--end = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  return true;
}

// renderFixed for a normal value or zero with 0 to 12 decimals in a field
// wider than the decimals; nothing, and the field untouched, for any other
// value or format. A binary32 significand has 24 bits and 5^12 fewer than 29,
// so magnitude * 10^d is an exact double for d <= 12 and its rounding to an
// integer decides ties exactly. The digits of that integer go straight into
// the field, from the right. A product at or above 2^63 is declined too.
// Always inline, so that a field step's constant width and decimals reach
// it; before the exact rendering, it spares nearly every number of a
// topology that rendering (doc/benchmark.md, "Speed devices").
//   0.153f, F6.4 -> "0.1530";  1e30f, F10.1 -> nothing;  +inf, F10.1 -> nothing
[[gnu::always_inline]] inline std::optional<RenderStatus> renderFixedPlain(float value, int width,
                                                                           int decimals,
                                                                           char* field) {
  const Binary32 number{value};
  const bool normalOrZero = number.isZero() || number.isNormal();
  if (!(decimals >= 0 && decimals <= kMaxDecimals && decimals < width && normalOrZero))
    return std::nullopt;

  const double magnitude = static_cast<double>(number.magnitude());
  const double scaled = magnitude * kPowersOfTen[decimals];
  if (!(scaled < 0x1p63)) return std::nullopt;

  const auto truncated = static_cast<std::int64_t>(scaled);
  const double remainder = scaled - static_cast<double>(truncated);  // exact
  auto units = static_cast<std::uint64_t>(truncated);
  if (remainder > 0.5 || (remainder == 0.5 && (units & 1u) != 0)) ++units;

  // The text as the exact path builds it: a zero result has no sign, the
  // zero before the point gives way when the field is full without it. The
  // integer digits fit when `units` is below 10^(their room + decimals): a
  // comparison with the field's constants, and no count of the digits.
  const bool withSign = number.isNegative() && units != 0;
  const int room = width - decimals - 1 - (withSign ? 1 : 0);  // for integer digits
  const int fitting = room + decimals;
  if (room < 0 ||
      (fitting < kUnitsMaxDigits && units >= kUnitPowersOfTen[static_cast<std::size_t>(fitting)]))
    return fillWithAsterisks(field, width);

  // Blanks first, over the whole field: the text then takes its columns,
  // from the right: the decimals, the point, the integer digits as long as
  // any are left.
  fillBlanks(field, static_cast<std::size_t>(width));
  char* out = putDigits(field + width, units, decimals);
  *--out = '.';
  if (units == 0) {
    if (room > 0) *--out = '0';
  } else {
    while (units >= 100) out = putDigits(out, units, 2);
    out = putDigits(out, units, units >= 10 ? 2 : 1);
  }
  if (withSign) *--out = '-';
  return RenderStatus::fits;
}

}  // namespace recordio::detail
