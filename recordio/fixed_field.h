// Records read into and written from typed items through a field layout
// (field_layout.h: the notation, and the plan each layout has).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "recordio/data_item.h"
#include "recordio/field_layout.h"
#include "recordio/field_steps.h"
#include "recordio/records.h"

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
void readFixedRecord(std::int32_t unit, const FieldLayout& layout,
                     std::initializer_list<DataTarget> targets);

// Builds one record from the values, value k into data position k, and
// writes it: columns 1 up to the last column of the last field written, so
// skips behind the last field add nothing. A text of L bytes in A w gives
// its first w bytes when L >= w, else w - L blanks and the text. A number
// too wide for its field is written as asterisks, without a diagnostic. No
// memory for a wide record ends the run with diagnostic 66.
//   (A5,1X,A5) with "C1   ", "C2   "     -> "C1    C2   "
//   (A5,3X,I5) with "ab", 7              -> "   ab       7"
//   (F6.1,9X,I1) with 180.0 only         -> " 180.0"
//   (I5) with 123456                     -> "*****"
void writeFixedRecord(std::int32_t unit, const FieldLayout& layout,
                      std::initializer_list<DataItem> values);

// The same two statements for a layout that the compiler knows, such as the
// program's own: the layout is a template argument, and its plan's straight
// run is compiled into the caller with each step's kind, columns and width
// as constants. Same records, same values, same diagnostics as above.
//   readFixedRecord<kBondInput>(10, {...})  reads as  readFixedRecord(10, kBondInput, {...})
template <const FieldLayout& layout>
void readFixedRecord(std::int32_t unit, std::initializer_list<DataTarget> targets);
template <const FieldLayout& layout>
void writeFixedRecord(std::int32_t unit, std::initializer_list<DataItem> values);

// --- Implementation ---------------------------------------------------------

template <const FieldLayout& layout>
void readFixedRecord(std::int32_t unit, std::initializer_list<DataTarget> targets) {
  Unit& source = beginStatement(unit, Direction::read);
  // The record comes first: at end of file no target has changed.
  const RecordFetch fetched = getRecord(source);
  if (fetched.failure) failStatement(source, *fetched.failure);
  field_steps::InputRecord in{fetched.record};
  const DataTarget* const target = targets.begin();
  const std::size_t count = targets.size();
  [&]<std::size_t... k>(std::index_sequence<k...>) {
    // Step k while it has a target, in order.
    static_cast<void>(
        ((k < count && (field_steps::readStep(source, in, layout.steps()[k], target[k]), true)) &&
         ...));
  }
  (std::make_index_sequence<layout.steps().size()>{});
  endStatement(source);
}

template <const FieldLayout& layout>
void writeFixedRecord(std::int32_t unit, std::initializer_list<DataItem> values) {
  Unit& target = beginStatement(unit, Direction::write);
  field_steps::OutputRecord out(target);
  const DataItem* const value = values.begin();
  const std::size_t count = values.size();
  [&]<std::size_t... k>(std::index_sequence<k...>) {
    // Step k while it has a value, in order.
    static_cast<void>(
        ((k < count && (field_steps::writeStep(out, layout.steps()[k], value[k]), true)) && ...));
  }
  (std::make_index_sequence<layout.steps().size()>{});
  if (auto failure = putRecord(target, out.highWater)) failStatement(target, *failure);
  endStatement(target);
}

}  // namespace recordio
