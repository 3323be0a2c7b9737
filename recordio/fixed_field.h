// The fixed-field statements: one record read into typed targets, or built
// from typed values and written, through a field layout (field_layout.h:
// the notation, and the plan each layout has).
//
// The layout is a template argument: a constant layout such as the
// program's own (conversion/layouts.h), whose plan is compiled into the
// caller with each step's kind, columns and width as constants.
//   inline constexpr EditItem kPairItems[] = {F(5, 3), X(2), F(10, 1)};
//   inline constexpr FieldLayout kPair{kPairItems};
//   readFixedRecord<kPair>(10, {DataTarget::ofReal(length), DataTarget::ofReal(constant)});
#pragma once

#include <cstdint>
#include <initializer_list>

#include "recordio/data_item.h"
#include "recordio/field_layout.h"

namespace recordio {

// Fetches exactly one record of the unit and stores a value into every
// target, target k from data position k. A short record reads as if padded
// with blanks; a comma ends an I or F field early and shifts the later
// fields left; the rest of the record is dropped. End of file ends the run
// with diagnostic 24 before any target changes, an invalid numeric field
// with 64. A target of L bytes for an A w field gets the w bytes and blanks
// when L >= w, else the rightmost L bytes of the field.
//   (11X,A5,14X,A5,1X,I5,3X,F6.3) on ""   -> "     ", "     ", 0, 0.0
//   (A5) on "ab"                          -> "ab   "
//   (I5,3X,F6.3) on "12,34   2500"        -> 12, 2.5 (the comma shifts the F field)
//   (F6.3) on "  1234"                    -> 1.234 (implied decimal point)
//   (I5) on "  1.0"                       -> diagnostic 64
template <const FieldLayout& layout>
void readFixedRecord(std::int32_t unit, std::initializer_list<DataTarget> targets);

// Builds one record from the values, value k into data position k, and
// writes it: columns 1 up to the last column of the last field written, so
// skips behind the last field add nothing. A text of L bytes in A w gives
// its first w bytes when L >= w, else w - L blanks and the text. A number
// too wide for its field is written as asterisks, without a diagnostic.
// The record is built in the layout's standing record, one for the layout
// and shared by every unit that writes it: blanks and CR LF that stay, the
// fields written over them. A layout wider than 256 columns does not
// compile here.
//   (A5,1X,A5) with "C1   ", "C2   "     -> "C1    C2   "
//   (A5,3X,I5) with "ab", 7              -> "   ab       7"
//   (F6.1,9X,I1) with 180.0 only         -> " 180.0"
//   (I5) with 123456                     -> "*****"
// The values are a braced list, or a std::span<const DataItem> of an array:
// as many as the record takes.
template <const FieldLayout& layout, typename Values = std::initializer_list<DataItem>>
void writeFixedRecord(std::int32_t unit, Values values);

}  // namespace recordio

// The statements' bodies, inline in every caller.
#include "recordio/fixed_statement.h"  // IWYU pragma: export
