// The bodies of the fixed-field statements (fixed_field.h): the record,
// then the layout's plan step by step into the targets or from the values.
//
// The plan is a constant, so the loops over it run a known number of times
// over known steps. Unrolled (the pragma: 16 is kMaxLayoutFields), each step
// is compiled into the caller with its kind, columns and width as
// constants, and the switch on the kind goes away.
//
// The compiled plan saves the most of any device against the same steps run
// by a loop over the plan at run time (doc/benchmark.md, "Speed devices",
// which holds the pair of each device these comments name).
//
// Both are always inline: the compiler weighs the loop before it unrolls
// it and would otherwise keep each statement out of line, so that the
// caller has to build its targets and values in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

#include "recordio/data_item.h"
#include "recordio/field_layout.h"
#include "recordio/field_steps.h"
#include "recordio/records.h"

namespace recordio {
namespace detail {

// The widest output layout. Each output layout's standing record is an
// array in the program's data for the whole run, so the bound keeps every
// one small; the program's widest output layout has 50 columns (the proper
// dihedral's).
inline constexpr std::size_t kMaxStandingExtent = 256;

// The standing record of an output layout: blanks over its extent and the
// CR LF behind it, one for the layout, shared by every unit that writes
// it. A record writes its fields into it and nothing else, and every field
// it writes it writes whole, so the blank columns never change; a record
// that ends before the extent puts its CR LF there for its write and the
// blanks back after it. One thread writes records, each to the end of its
// write before the next begins.
template <std::size_t kExtent>
constexpr std::array<char, kExtent + 2> blankRecord() {
  std::array<char, kExtent + 2> record{};
  for (char& c : record) c = ' ';
  record[kExtent] = '\r';
  record[kExtent + 1] = '\n';
  return record;
}
template <const FieldLayout& layout>
constinit inline std::array<char, layout.extent() + 2> standingRecord =
    blankRecord<layout.extent()>();

// The index of each step's first column.
template <const FieldLayout& layout>
constexpr auto stepColumns() {
  std::array<std::size_t, layout.steps().size()> columns{};
  std::size_t column = 0;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    column += layout.steps()[k].skip;
    columns[k] = column;
    column += layout.steps()[k].width;
  }
  return columns;
}

}  // namespace detail

template <const FieldLayout& layout>
[[gnu::always_inline]] inline void readFixedRecord(std::int32_t number,
                                                   std::initializer_list<DataTarget> targets) {
  Unit& unit = beginStatement(number, Direction::read);
  // The record comes first: at end of file no target has changed.
  const RecordFetch fetched = getRecord(unit);
  if (fetched.failure) failStatement(unit, *fetched.failure);
  static_assert(layout.extent() <= detail::kMaxInputExtent,
                "a short record is padded to at most kMaxInputExtent columns");
  constexpr std::size_t kSteps = layout.steps().size();
  constexpr auto kColumns = detail::stepColumns<layout>();
  // A record that reaches the layout's extent is read at the fields' own
  // columns while every field is in its usual form: no column to carry, no
  // short record to test at each step. A short record is read step by step
  // from its first field; a record with a field in another form from that
  // field on, at its own column (no field before it held a comma): that
  // field by the full reading, which takes what the usual reading declined,
  // and the rest step by step (doc/benchmark.md, "Speed devices").
  const bool whole = fetched.record.size() >= layout.extent();
  std::size_t declined = 0;  // the first step not read at its own column
  if (whole) {
#pragma GCC unroll 16
    for (; declined < kSteps; ++declined) {
      if (declined == targets.size())
        break;  // no target for this data position and those behind it
      if (!detail::readStepInPlace(fetched.record, kColumns[declined], layout.steps()[declined],
                                   targets.begin()[declined]))
        break;
    }
  }
  if (declined < kSteps && declined < targets.size()) [[unlikely]] {
    detail::InputRecord in{fetched.record, whole ? kColumns[declined] : 0};
#pragma GCC unroll 16
    for (std::size_t k = 0; k < kSteps; ++k) {
      if (k == targets.size()) break;
      if (k < declined) continue;
      if (k == declined && whole) {
        detail::readFieldFully(unit, in, layout.steps()[k], targets.begin()[k]);
      } else {
        detail::readStep(unit, in, layout.steps()[k], targets.begin()[k]);
      }
    }
  }
  releaseUnit(unit);
}

template <const FieldLayout& layout, typename Values>
[[gnu::always_inline]] inline void writeFixedRecord(std::int32_t number, Values values) {
  Unit& unit = beginStatement(number, Direction::write);
  constexpr std::size_t kSteps = layout.steps().size();
  constexpr std::size_t kExtent = layout.extent();
  static_assert(kExtent <= detail::kMaxStandingExtent,
                "an output layout's standing record stays in the program's data for the "
                "whole run: at most kMaxStandingExtent columns");
  // The fields into the layout's standing record, which goes out as it is:
  // no blanks to put, no room to check (doc/benchmark.md, "Speed devices").
  constexpr auto kColumns = detail::stepColumns<layout>();
  char* const record = detail::standingRecord<layout>.data();
  std::size_t length = 0;
#pragma GCC unroll 16
  for (std::size_t k = 0; k < kSteps; ++k) {
    if (k == values.size()) break;  // the record ends with the last field written
    detail::writeField(unit, record + kColumns[k], layout.steps()[k], std::data(values)[k]);
    length = kColumns[k] + layout.steps()[k].width;
  }
  std::optional<Diagnostic> failure;
  if (length == kExtent) {
    failure = writeRecordBytes(unit, record, kExtent + 2);
  } else {
    record[length] = '\r';
    record[length + 1] = '\n';
    failure = writeRecordBytes(unit, record, length + 2);
    record[length] = ' ';
    record[length + 1] = ' ';
  }
  if (failure) failStatement(unit, *failure);
  releaseUnit(unit);
}

}  // namespace recordio
