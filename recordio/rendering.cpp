#include "recordio/rendering.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/platform.h"
#include "recordio/bytes.h"
#include "recordio/detail/rendering_plain.h"

namespace recordio {
namespace {

using detail::Binary32;
using detail::fillWithAsterisks;

// The longest fixed text of a magnitude is 39 integer digits (the largest
// binary32 is about 3.4e38), the point and the decimals. Texts with up to 62
// decimals are built here; longer ones take a heap area.
constexpr int kMaxIntegerDigits = 39;
constexpr int kWorkAreaDecimals = 62;
constexpr int kWorkAreaSize = kMaxIntegerDigits + 1 + kWorkAreaDecimals;

// Digits beyond this many significant ones are written as zeros.
constexpr int kMaxSignificantDigits = 37;

using detail::decimalDigitCount;
using detail::putDigits;

// The rounded magnitude: `integerDigits` digits of the integer part without
// leading zeros (none below 1), then exactly `decimals` digits, no point.
struct RoundedDigits {
  const char* digits;
  int integerDigits;
  bool isZero;
};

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

// The field from the rounded digits of the magnitude.
RenderStatus renderRounded(Binary32 number, int width, int decimals, char* field,
                           const RoundedDigits& rounded) {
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

// Out of line, so that its work area and heap fallback do not weigh on the
// fast path's frame.
[[gnu::noinline]] RenderStatus renderFiniteExact(Binary32 number, int width, int decimals,
                                                 char* field) {
  const double magnitude = static_cast<double>(number.magnitude());

  // The heap area is platform memory, so that running out of it is the
  // statement's diagnostic 41 on every platform.
  char workArea[kWorkAreaSize];
  char* area = workArea;
  int areaSize = kWorkAreaSize;
  if (decimals > kWorkAreaDecimals) {
    areaSize = kMaxIntegerDigits + 1 + decimals;
    area = static_cast<char*>(platform::allocate(static_cast<std::size_t>(areaSize)));
    if (!area) return RenderStatus::noMemory;
  }
  const RenderStatus status = renderRounded(number, width, decimals, field,
                                            roundDigitsExact(magnitude, decimals, area, areaSize));
  if (area != workArea) platform::release(area);
  return status;
}

}  // namespace

// Every case, decided in this order; the usual one comes last, by the
// library's exact digits.
RenderStatus detail::renderFixedExact(float value, int width, int decimals, char* field) {
  const Binary32 number{value};
  if (width < 1) return RenderStatus::overflow;
  if (decimals < 0) return fillWithAsterisks(field, width);
  if (number.isInfinity() || number.isNaN()) return renderInfinityOrNaN(number, width, field);
  if (number.isSubnormal()) return renderSubnormal(width, decimals, field);
  // Even a value below 1 needs the point and all decimals.
  if (decimals + 1 > width) return fillWithAsterisks(field, width);
  // What is left: a normal value or zero with its point and decimals inside
  // the field, the plain path's values among them.
  return renderFiniteExact(number, width, decimals, field);
}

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
  // The usual case first: a normal value or zero with the point and 0 to 12
  // decimals inside the field.
  if (const std::optional<RenderStatus> plain =
          detail::renderFixedPlain(value, width, decimals, field)) {
    return *plain;
  }
  return detail::renderFixedExact(value, width, decimals, field);
}

}  // namespace recordio
