#include "recordio/rendering.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>

#include "recordio/bytes.h"

namespace recordio {
namespace {

// A single-precision value seen through its bit fields.
struct Binary32 {
  std::uint32_t bits;

  bool isNegative() const { return (bits >> 31) != 0; }
  std::uint32_t exponentField() const { return (bits >> 23) & 0xFFu; }
  std::uint32_t fraction() const { return bits & 0x7FFFFFu; }
  bool isSubnormal() const { return exponentField() == 0 && fraction() != 0; }
  bool isInfinity() const { return exponentField() == 0xFF && fraction() == 0; }
  bool isNaN() const { return exponentField() == 0xFF && fraction() != 0; }
  bool isNormalOrZero() const {
    return (bits & 0x7FFFFFFFu) == 0 || (exponentField() != 0 && exponentField() != 0xFF);
  }
};

// The longest fixed text of a magnitude is 39 integer digits (the largest
// binary32 is about 3.4e38), the point and the decimals. Texts with up to 62
// decimals are built here; longer ones take a heap area.
constexpr int kMaxIntegerDigits = 39;
constexpr int kWorkAreaDecimals = 62;
constexpr int kWorkAreaSize = kMaxIntegerDigits + 1 + kWorkAreaDecimals;

// Digits beyond this many significant ones are written as zeros.
constexpr int kMaxSignificantDigits = 37;

// The powers of ten the fast path multiplies by; all are exact doubles.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3,  1e4,  1e5, 1e6,
                                   1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
constexpr int kFastPathMaxDecimals = 12;

// 10^0 .. 10^18: a positive integer below 2^63 has as many digits as the
// entries it reaches; zero reaches none.
constexpr int kUnitsMaxDigits = 19;
constexpr auto kUnitPowersOfTen = [] {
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
int decimalDigitCount(std::uint64_t value) {
  const auto guess = static_cast<int>((std::bit_width(value) * 1233) >> 12);
  return guess + (value >= kUnitPowersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// "00", "01", .. "99": two digits per division.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the `count` lowest digits of `rest` so that they end just before
// `end`, takes them off `rest`, and returns where they start. Most values
// fit in 32 bits, where the divisions by constants are cheaper.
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

// The decimals, the point and the integer digits of `units`, ending at `end`;
// returns where they start.
template <typename Unsigned>
inline char* putFixedDigits(char* end, Unsigned units, int decimals, int integerDigits) {
  char* out = putDigits(end, units, decimals);
  *--out = '.';
  return putDigits(out, units, integerDigits);
}

// The rounded magnitude: `integerDigits` digits of the integer part without
// leading zeros (none below 1), then exactly `decimals` digits, no point.
struct RoundedDigits {
  const char* digits;
  int integerDigits;
  bool isZero;
};

RenderStatus fillWithAsterisks(char* field, int width) {
  std::memset(field, '*', static_cast<std::size_t>(width));
  return RenderStatus::overflow;
}

// Places `text` right-aligned with blanks in front. The caller checked that
// it fits.
char* blanksBefore(char* field, int width, int textLength) {
  std::memset(field, ' ', static_cast<std::size_t>(width - textLength));
  return field + (width - textLength);
}

// Replaces the digits of a text with more than 37 significant digits by the
// magnitude rounded to 37 significant digits, zeros in the positions after.
// `area` holds room for 39 integer digits and the decimals.
void limitSignificantDigits(double magnitude, int decimals, char* area, RoundedDigits& result) {
  // "d.ddd...de+XX": the 37 digits correctly rounded, ties to even.
  char scientific[48];
  const auto written = std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                                     std::chars_format::scientific, kMaxSignificantDigits - 1);
  const char* exponentText = written.ptr;
  while (exponentText[-1] != 'e') --exponentText;
  const bool negativeExponent = *exponentText == '-';
  int exponent = 0;
  std::from_chars(exponentText + 1, written.ptr, exponent);
  if (negativeExponent) exponent = -exponent;

  // Digit k of the 37 stands for the position 10^(exponent - k).
  const auto significantDigit = [&](int k) { return scientific[k == 0 ? 0 : k + 1]; };
  const int integerDigits = exponent >= 0 ? exponent + 1 : 0;
  const int length = integerDigits + decimals;
  for (int i = 0; i < length; ++i) {
    const int position = integerDigits - 1 - i;
    const int k = exponent - position;
    area[i] = (k >= 0 && k < kMaxSignificantDigits) ? significantDigit(k) : '0';
  }
  result = {area, integerDigits, false};
}

// Exact path for any normal magnitude or zero and any decimals; `area` holds
// at least 39 + 1 + decimals characters.
RoundedDigits roundDigitsExact(double magnitude, int decimals, char* area, int areaSize) {
  const auto written =
      std::to_chars(area, area + areaSize, magnitude, std::chars_format::fixed, decimals);
  char* end = written.ptr;

  // Take the point out, then the lone zero of an integer part below 1.
  char* point = static_cast<char*>(std::memchr(area, '.', static_cast<std::size_t>(end - area)));
  int integerDigits = static_cast<int>((point != nullptr ? point : end) - area);
  if (point != nullptr) {
    std::memmove(point, point + 1, static_cast<std::size_t>(end - point - 1));
    --end;
  }
  char* digits = area;
  if (integerDigits == 1 && area[0] == '0') {
    ++digits;
    integerDigits = 0;
  }

  const char* firstSignificant = digits;
  while (firstSignificant != end && *firstSignificant == '0') ++firstSignificant;
  RoundedDigits result{digits, integerDigits, firstSignificant == end};
  if (end - firstSignificant > kMaxSignificantDigits) {
    limitSignificantDigits(magnitude, decimals, area, result);
  }
  return result;
}

RenderStatus renderInfinityOrNaN(Binary32 number, int width, char* field) {
  const char* text = number.isNaN() ? "NaN" : number.isNegative() ? "-Infinity" : "Infinity";
  const int length = static_cast<int>(std::strlen(text));
  if (width < length + 1) return fillWithAsterisks(field, width);
  std::memset(field, ' ', static_cast<std::size_t>(width));
  std::memcpy(field + 1, text, static_cast<std::size_t>(length));
  return RenderStatus::fits;
}

// A subnormal value is written as an unsigned zero in exponent form.
RenderStatus renderSubnormal(int width, int decimals, char* field) {
  const int lengthWithoutZero = 1 + decimals + 4;  // ".ddd" "E+00"
  if (decimals == 0 || lengthWithoutZero > width) return fillWithAsterisks(field, width);
  const bool withZero = lengthWithoutZero < width;
  char* out = blanksBefore(field, width, lengthWithoutZero + (withZero ? 1 : 0));
  if (withZero) *out++ = '0';
  *out++ = '.';
  std::memset(out, '0', static_cast<std::size_t>(decimals));
  std::memcpy(out + decimals, "E+00", 4);
  return RenderStatus::fits;
}

// Out of line, so that its work area and heap fallback do not weigh on the
// fast path's frame.
[[gnu::noinline]] RenderStatus renderFiniteExact(Binary32 number, int width, int decimals,
                                                 char* field) {
  const double magnitude = static_cast<double>(std::bit_cast<float>(number.bits & 0x7FFFFFFFu));

  char workArea[kWorkAreaSize];
  std::unique_ptr<char[]> heapArea;
  char* area = workArea;
  int areaSize = kWorkAreaSize;
  if (decimals > kWorkAreaDecimals) {
    areaSize = kMaxIntegerDigits + 1 + decimals;
    heapArea = std::make_unique<char[]>(static_cast<std::size_t>(areaSize));
    area = heapArea.get();
  }

  const RoundedDigits rounded = roundDigitsExact(magnitude, decimals, area, areaSize);

  // A zero result carries no sign; the zero before the point gives way to
  // the sign when the field is exactly full without it.
  const bool withSign = number.isNegative() && !rounded.isZero;
  const int lengthWithoutZero = (withSign ? 1 : 0) + rounded.integerDigits + 1 + decimals;
  if (lengthWithoutZero > width) return fillWithAsterisks(field, width);
  const bool withZero = rounded.integerDigits == 0 && lengthWithoutZero < width;

  char* out = blanksBefore(field, width, lengthWithoutZero + (withZero ? 1 : 0));
  if (withSign) *out++ = '-';
  if (withZero) *out++ = '0';
  std::memcpy(out, rounded.digits, static_cast<std::size_t>(rounded.integerDigits));
  out += rounded.integerDigits;
  *out++ = '.';
  std::memcpy(out, rounded.digits + rounded.integerDigits, static_cast<std::size_t>(decimals));
  return RenderStatus::fits;
}

// Fast path for a normal value or zero with 0 to 12 decimals in a field
// wider than the decimals: a binary32 significand has 24 bits and 5^12 fewer
// than 29, so magnitude * 10^d is an exact double for d <= 12 and its
// rounding to an integer decides ties exactly. The digits of that integer go
// straight into the field, from the right. A product at or above 2^63 goes
// to the exact path.
RenderStatus renderFinitePlain(Binary32 number, int width, int decimals, char* field) {
  const double magnitude = static_cast<double>(std::bit_cast<float>(number.bits & 0x7FFFFFFFu));
  const double scaled = magnitude * kPowersOfTen[decimals];
  if (!(scaled < 0x1p63)) return renderFiniteExact(number, width, decimals, field);

  const auto truncated = static_cast<std::int64_t>(scaled);
  const double remainder = scaled - static_cast<double>(truncated);  // exact
  auto units = static_cast<std::uint64_t>(truncated);
  if (remainder > 0.5 || (remainder == 0.5 && (units & 1u) != 0)) ++units;

  // The digits of `units` fill `decimals` positions (zeros in front) and
  // make the integer part with what is left.
  const int count = decimalDigitCount(units);
  const int integerDigits = count > decimals ? count - decimals : 0;

  // The text as renderFiniteExact builds it.
  const bool withSign = number.isNegative() && units != 0;
  const int lengthWithoutZero = (withSign ? 1 : 0) + integerDigits + 1 + decimals;
  if (lengthWithoutZero > width) return fillWithAsterisks(field, width);
  const bool withZero = integerDigits == 0 && lengthWithoutZero < width;

  // Blanks first, over the whole field: the text then takes its columns.
  fillBlanks(field, static_cast<std::size_t>(width));
  char* out = units <= UINT32_MAX ? putFixedDigits(field + width, static_cast<std::uint32_t>(units),
                                                   decimals, integerDigits)
                                  : putFixedDigits(field + width, units, decimals, integerDigits);
  if (withZero) *--out = '0';
  if (withSign) *--out = '-';
  return RenderStatus::fits;
}

// Every case but the usual one, decided in this order.
[[gnu::noinline]] RenderStatus renderUnusual(Binary32 number, int width, int decimals,
                                             char* field) {
  if (width < 1) return RenderStatus::overflow;
  if (decimals < 0) return fillWithAsterisks(field, width);
  if (number.isInfinity() || number.isNaN()) return renderInfinityOrNaN(number, width, field);
  if (number.isSubnormal()) return renderSubnormal(width, decimals, field);
  // Even a value below 1 needs the point and all decimals.
  if (decimals + 1 > width) return fillWithAsterisks(field, width);
  if (decimals <= kFastPathMaxDecimals) return renderFinitePlain(number, width, decimals, field);
  return renderFiniteExact(number, width, decimals, field);
}

}  // namespace

RenderStatus renderInteger(std::int32_t value, int width, int minimumDigits, char* field) {
  if (width < 1) return RenderStatus::overflow;
  const int leastDigits = minimumDigits > 1 ? minimumDigits : 1;
  if (leastDigits > width) return fillWithAsterisks(field, width);

  // The magnitude of -2147483648 does not fit in 32 bits.
  const bool negative = value < 0;
  std::uint32_t rest =
      negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  const int count = decimalDigitCount(rest);
  const int digitColumns = count > leastDigits ? count : leastDigits;
  const int length = digitColumns + (negative ? 1 : 0);
  if (length > width) return fillWithAsterisks(field, width);

  // Zeros fill the digit columns that the value leaves.
  fillBlanks(field, static_cast<std::size_t>(width - length));
  char* out = putDigits(field + width, rest, digitColumns);
  if (negative) *--out = '-';
  return RenderStatus::fits;
}

RenderStatus renderFixed(float value, int width, int decimals, char* field) {
  const Binary32 number{std::bit_cast<std::uint32_t>(value)};
  // The usual case, checked at once: a normal value or zero with the point
  // and 0 to 12 decimals inside the field.
  if (decimals >= 0 && decimals <= kFastPathMaxDecimals && decimals < width &&
      number.isNormalOrZero()) {
    return renderFinitePlain(number, width, decimals, field);
  }
  return renderUnusual(number, width, decimals, field);
}

}  // namespace recordio
