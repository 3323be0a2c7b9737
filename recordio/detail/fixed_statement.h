// Owned by recordio/fixed_field: the bodies of the fixed-field statements,
// the record, then the layout's plan step by step into the targets or from
// the values.
//
// The plan is a constant, so the loops over it run a known number of times
// over known steps. Unrolled (the pragma: 16 is kMaxLayoutFields), each step
// is compiled into the caller with its kind, columns and width as
// constants, and the switch on the kind goes away.
//
// What the compiled plans buy, in instructions per result record beyond
// the I/O floor (doc/benchmark.md, "Speed devices", where every figure of
// these comments comes from): 730, against 1428 for the same steps run by
// a loop over the plan at run time.
//
// Both are always inline: the compiler weighs the loop before it unrolls
// it and would otherwise keep each statement out of line, so that the
// caller has to build its targets and values in memory: 935 then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "recordio/data_item.h"
#include "recordio/detail/field_steps.h"
#include "recordio/field_layout.h"
#include "recordio/records.h"

namespace recordio {

template <const FieldLayout& layout>
[[gnu::always_inline]] inline void readFixedRecord(std::int32_t number,
                                                   std::initializer_list<DataTarget> targets) {
  Unit& unit = beginStatement(number, Direction::read);
  // The record comes first: at end of file no target has changed.
  const RecordFetch fetched = getRecord(unit);
  if (fetched.failure) failStatement(unit, *fetched.failure);
  // A record shorter than the layout, padded once: the steps then never
  // test its length. 645 instructions per result record beyond the floor,
  // 692 with each step testing it (doc/benchmark.md, "Speed devices").
  constexpr std::size_t kExtent = layout.extent();
  char padded[kExtent > 0 ? kExtent : 1];
  detail::InputRecord in{fetched.record};
  if (in.bytes.size() < kExtent) [[unlikely]]
    in.bytes = detail::padRecord(in.bytes, padded, kExtent);
  constexpr std::size_t kSteps = layout.steps().size();
#pragma GCC unroll 16
  for (std::size_t k = 0; k < kSteps; ++k) {
    if (k == targets.size()) break;  // no target for this data position and those behind it
    detail::readStep(unit, in, layout.steps()[k], targets.begin()[k]);
  }
  endStatement(unit);
}

template <const FieldLayout& layout>
[[gnu::always_inline]] inline void writeFixedRecord(std::int32_t number,
                                                    std::initializer_list<DataItem> values) {
  Unit& unit = beginStatement(number, Direction::write);
  detail::OutputRecord out(unit);
  constexpr std::size_t kSteps = layout.steps().size();
#pragma GCC unroll 16
  for (std::size_t k = 0; k < kSteps; ++k) {
    if (k == values.size()) break;  // the record ends with the last field written
    detail::writeStep(out, layout.steps()[k], values.begin()[k]);
  }
  if (auto failure = putRecord(unit, out.highWater)) failStatement(unit, *failure);
  endStatement(unit);
}

}  // namespace recordio
