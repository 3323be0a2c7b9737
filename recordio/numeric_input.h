// The values of integer and real input fields.
//
// Pure functions on the field text as extracted from a record (exactly w
// characters, or fewer when a comma ended the field). Blanks inside the
// field are ignored, never read as zeros. They report an invalid field
// through `valid`; turning that into a diagnostic is the caller's business.
#pragma once

#include <cstdint>
#include <string_view>

// The usual integer and real fields read inline, for the field steps.
#include "recordio/detail/integer_reading_fast.h"  // IWYU pragma: export
#include "recordio/detail/real_reading_fast.h"     // IWYU pragma: export

namespace recordio {

struct IntegerField {
  std::int32_t value = 0;
  bool valid = false;
};

// I w: leading blanks, an optional sign, digits; blanks after the sign and
// among the digits are ignored. Any other byte (a tab too), a second sign or
// a value outside the 32-bit range makes the field invalid. No digits: 0.
//   "  1 2" -> 12;  " -  7" -> -7;  "    -" -> 0;  "  1.0" -> invalid
//   "-2147483648" -> -2147483648;  "2147483648" -> invalid
IntegerField readIntegerField(std::string_view text);

struct RealField {
  float value = 0.0f;
  bool valid = false;
};

// F w.d, with `decimals` the implied decimal places when the text has no
// point. White space (bytes 32 and 9 to 13) may lead; then an optional sign,
// digits with at most one point, and an optional exponent introduced by
// E, e, D, d, Q, q or by a sign right after the mantissa. INF, INFINITY and
// NAN (any case) count only when nothing follows them; the NaN is always
// the bit pattern FFC00000.
//
// The value is N * 10^(x - f) for the first 27 significant digits N, the
// exponent x and f digits after the point (or `decimals`), computed as
// N times the double nearest to the power of ten, rounded to double and then
// to float. Out of range (exponent of more than four digits, leading digit's
// decimal exponent outside -46 .. 38, or a float result that would be
// infinity or zero) gives a signed zero when the exponent is negative and is
// invalid otherwise.
//   "  1234", d=3 -> 1.234;  " 15-1 ", d=3 -> 0.0015;  "-0.000" -> -0.0
//   "  Inf" -> +infinity;  "Inf  " -> invalid;  "1.0E39" -> invalid
//   "-1.0E-50" -> -0.0;  "1.5D2" -> 150.0
RealField readRealField(std::string_view text, int decimals);

namespace detail {

// readRealField by the full reading alone, for every text. readRealField
// tries the usual-form reading (detail/real_reading_fast.h) once and hands
// what it declines to this; a field step does the same, so that no field
// meets either twice.
RealField readRealFieldExact(std::string_view text, int decimals);

}  // namespace detail

}  // namespace recordio
