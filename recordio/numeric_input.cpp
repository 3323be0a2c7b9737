#include "recordio/numeric_input.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "recordio/ascii.h"
#include "recordio/detail/real_reading_fast.h"

namespace recordio {
namespace {

// Only this many significant digits enter N; each further digit raises the
// power of ten by one instead.
constexpr std::int64_t kMaxSignificantDigits = 27;
// N is formed from groups of this many digits, each exact in 32 bits.
constexpr int kGroupDigits = 9;
// An exponent with more significant digits than this is out of range.
constexpr int kMaxExponentDigits = 4;
// The decimal exponent of the leading significant digit must lie in here.
constexpr std::int64_t kMinLeadingExponent = -46;
constexpr std::int64_t kMaxLeadingExponent = 38;

// Doubles at or above the midpoint between the largest float and 2^128 round
// to infinity; doubles at or below 2^-150 (half the smallest subnormal float)
// round to zero.
constexpr double kFloatOverflowThreshold = 0x1.ffffffp+127;
constexpr double kFloatUnderflowThreshold = 0x1p-150;

constexpr std::uint32_t kFieldNaNBits = 0xFFC00000u;

constexpr RealField kInvalidReal{0.0f, false};
constexpr IntegerField kInvalidInteger{0, false};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isSign(char c) {
  return c == '+' || c == '-';
}
std::uint32_t digitValue(char c) {
  return static_cast<std::uint32_t>(c - '0');
}

// Blank, tab, line feed, vertical tab, form feed, carriage return.
bool isLeadingSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isExponentLetter(char c) {
  switch (c) {
    case 'E':
    case 'e':
    case 'D':
    case 'd':
    case 'Q':
    case 'q':
      return true;
    default:
      return false;
  }
}

std::size_t skipBlanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return pos;
}

RealField signedZero(bool negative) {
  return {negative ? -0.0f : 0.0f, true};
}

using detail::kMinPowerOfTen;
using detail::nearestPowerOfTen;

double powerOfTen(std::int64_t exponent) {
  return nearestPowerOfTen(static_cast<int>(exponent));
}

// N * 10^power for N > 0 with `digitsInN` digits, or `outOfRange` when its
// leading digit or the float result lies outside the range. One rounding to
// double, then one to float (ties to even): not always the float nearest to
// the decimal value, and meant to be so.
RealField scaleSignificand(double n, std::int64_t digitsInN, std::int64_t power, bool negative,
                           RealField outOfRange) {
  const std::int64_t leadingExponent = power + digitsInN - 1;
  if (leadingExponent < kMinLeadingExponent || leadingExponent > kMaxLeadingExponent) {
    return outOfRange;
  }
  // With 1 to 27 digits in N the power lies in -72 .. 38, inside the table.
  const double magnitude = n * powerOfTen(power);
  if (magnitude >= kFloatOverflowThreshold || magnitude <= kFloatUnderflowThreshold) {
    return outOfRange;
  }
  const float value = static_cast<float>(magnitude);
  return {negative ? -value : value, true};
}

}  // namespace

IntegerField readIntegerField(std::string_view text) {
  std::size_t pos = skipBlanks(text, 0);
  bool negative = false;
  if (pos < text.size() && isSign(text[pos])) {
    negative = text[pos] == '-';
    ++pos;
  }
  constexpr std::int64_t kLargestMagnitude = 2147483648;  // of -2147483648
  std::int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == ' ') continue;
    if (!isDigit(c)) return kInvalidInteger;
    magnitude = magnitude * 10 + digitValue(c);
    if (magnitude > kLargestMagnitude) return kInvalidInteger;
  }
  if (!negative && magnitude == kLargestMagnitude) return kInvalidInteger;
  return {static_cast<std::int32_t>(negative ? -magnitude : magnitude), true};
}

RealField readRealField(std::string_view text, int decimals) {
  if (float usual = 0.0f; detail::readUsualRealField(text.data(), text.size(), decimals, usual)) {
    return {usual, true};
  }
  return detail::readRealFieldExact(text, decimals);
}

RealField detail::readRealFieldExact(std::string_view text, int decimals) {
  const std::size_t end = text.size();
  std::size_t pos = 0;
  while (pos < end && isLeadingSpace(text[pos])) ++pos;

  bool negative = false;
  if (pos < end && isSign(text[pos])) {
    negative = text[pos] == '-';
    ++pos;
  }
  pos = skipBlanks(text, pos);

  // A word counts only when it is all that is left, not even a blank after it.
  const std::string_view rest = text.substr(pos);
  if (equalsIgnoringAsciiCase(rest, "INF") || equalsIgnoringAsciiCase(rest, "INFINITY")) {
    const float infinity = std::bit_cast<float>(0x7F800000u);
    return {negative ? -infinity : infinity, true};
  }
  if (equalsIgnoringAsciiCase(rest, "NAN")) return {std::bit_cast<float>(kFieldNaNBits), true};

  // Mantissa: N gathers up to 27 significant digits, nine at a time.
  bool pointSeen = false;
  bool mantissaSeen = false;  // a digit or the point
  bool zeroDigitSeen = false;
  std::int64_t significantDigits = 0;
  std::int64_t droppedDigits = 0;
  std::int64_t digitsAfterPoint = 0;
  double n = 0.0;
  std::uint32_t group = 0;
  int groupDigits = 0;
  for (; pos < end; ++pos) {
    const char c = text[pos];
    if (c == ' ') continue;
    if (c == '.') {
      if (pointSeen) return kInvalidReal;
      pointSeen = true;
      mantissaSeen = true;
      continue;
    }
    if (!isDigit(c)) break;
    mantissaSeen = true;
    if (pointSeen) ++digitsAfterPoint;
    if (c == '0' && significantDigits == 0) {
      zeroDigitSeen = true;
      continue;
    }
    ++significantDigits;
    if (significantDigits > kMaxSignificantDigits) {
      ++droppedDigits;
      continue;
    }
    group = group * 10 + digitValue(c);
    if (++groupDigits == kGroupDigits) {
      n = n * 1e9 + static_cast<double>(group);
      group = 0;
      groupDigits = 0;
    }
  }
  if (groupDigits > 0) n = n * nearestPowerOfTen(groupDigits) + static_cast<double>(group);

  // Exponent: a letter with an optional sign, or a sign right after the
  // mantissa. A sign with no mantissa before it would be a second sign.
  bool exponentNegative = false;
  std::int64_t exponent = 0;
  int exponentDigits = 0;  // significant ones: leading zeros do not count
  if (pos < end) {
    const char c = text[pos];
    if (isExponentLetter(c)) {
      pos = skipBlanks(text, pos + 1);
      if (pos < end && isSign(text[pos])) {
        exponentNegative = text[pos] == '-';
        ++pos;
      }
    } else if (isSign(c) && mantissaSeen) {
      exponentNegative = c == '-';
      ++pos;
    } else {
      return kInvalidReal;
    }
    for (; pos < end; ++pos) {
      const char e = text[pos];
      if (e == ' ') continue;
      if (!isDigit(e)) return kInvalidReal;
      if (e == '0' && exponentDigits == 0) continue;
      if (++exponentDigits <= kMaxExponentDigits) exponent = exponent * 10 + digitValue(e);
    }
  }

  if (significantDigits == 0) return signedZero(negative && zeroDigitSeen);

  // Out of range: zero when the exponent is negative, else invalid.
  const RealField outOfRange = exponentNegative ? signedZero(negative) : kInvalidReal;
  if (exponentDigits > kMaxExponentDigits) return outOfRange;
  const std::int64_t scale = pointSeen ? digitsAfterPoint : decimals;
  const std::int64_t power = (exponentNegative ? -exponent : exponent) - scale + droppedDigits;
  return scaleSignificand(n, significantDigits - droppedDigits, power, negative, outOfRange);
}

}  // namespace recordio
