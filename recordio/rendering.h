// The text of numbers in output fields.
//
// Both functions fill exactly `width` characters at `field` and report
// whether the number fitted; a number that does not fit leaves the field full
// of asterisks. They allocate nothing for fields of up to 61 columns; wider
// fields with more than 62 decimals use a heap area of platform memory freed
// before returning, and report noMemory, the field left as it was, when the
// platform refuses it.
#pragma once

#include <cstdint>

// The usual case of renderFixed inline, for the field steps.
#include "recordio/detail/rendering_plain.h"  // IWYU pragma: export
#include "recordio/render_status.h"

namespace recordio {

// A decimal integer right-aligned in `width` columns with at least
// `minimumDigits` digits and a minus sign for negative values (a minimum below 1 counts as 1).
//   24, I12          -> "          24"
//   -2147483648, I12 -> " -2147483648"
//   0, I5            -> "    0"
//   123456, I5       -> "*****"
RenderStatus renderInteger(std::int32_t value, int width, int minimumDigits, char* field);

// The exact value of `value` rounded to `decimals` places (ties to even),
// right-aligned in `width` columns. A zero result has no sign; the zero in
// front of the point is left out when the text without it fills the field
// exactly. Digit positions after the 37th significant digit are written as
// "0". A subnormal value is written as a zero in exponent form, infinities
// and NaN as a word after one blank; asterisks when the text does not fit.
//   0.153f, F6.4   -> "0.1530"
//   -0.25f, F8.5   -> "-0.25000"
//   0.5f, F4.3     -> ".500"
//   -0.0004f, F6.3 -> " 0.000"
//   subnormal, F10.3 -> " 0.000E+00";  +inf, F10.1 -> " Infinity "
RenderStatus renderFixed(float value, int width, int decimals, char* field);

namespace detail {

// renderFixed by its exact path alone, for every value: what a field step
// calls when the usual-case path (detail/rendering_plain.h) declines, so
// that no value meets that path twice.
RenderStatus renderFixedExact(float value, int width, int decimals, char* field);

}  // namespace detail

}  // namespace recordio
