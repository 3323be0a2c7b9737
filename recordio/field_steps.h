// The steps of a layout's plan, one field read from a record or written
// into one: the bodies of the fixed-field statements (fixed_field.h) run
// them one after another, with the layout's kinds, columns and widths as
// constants (fixed_statement.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "recordio/bytes.h"
#include "recordio/data_item.h"
#include "recordio/field_layout.h"
#include "recordio/numeric_input.h"
#include "recordio/rendering.h"
#include "recordio/unit_table.h"

namespace recordio::detail {

// --- Reading ----------------------------------------------------------------

// The record being read and the index of the current column. A step whose
// field the record does not reach pads the record with blanks first
// (padRecord), so that the fields read as a short record must. A comma
// only moves the later fields to the left. Passed by value to what runs out
// of line, so that the column of the usual path stays in a register.
struct InputRecord {
  std::string_view bytes;
  std::size_t column = 0;
};

// The widest input layout that a record is padded for; the program's
// widest has 83 columns.
inline constexpr std::size_t kMaxInputExtent = 256;

// A record shorter than kMaxInputExtent, copied into an area of the
// program's data and padded with blanks to that length: a short record
// reads as if so padded. The area serves one statement at a time, on the
// one thread that reads records. Out of line: records of a topology's
// sections hold their layouts whole.
[[gnu::cold]] std::string_view padRecord(std::string_view record);

// A w into a target of L bytes: L >= w gets the whole field and blanks,
// L < w the rightmost L bytes of the field. readTextPadded does all but the
// usual case, out of line; it takes the record by value, as the full
// readings below do.
void readTextPadded(InputRecord in, std::size_t width, std::span<char> target);

inline void readText(InputRecord& in, std::size_t width, std::span<char> target) {
  if (target.size() == width) {
    // The usual case: all of it, as it is.
    copyBytes(target.data(), in.bytes.data() + in.column, width);
  } else {
    readTextPadded(in, width, target);
  }
  in.column += width;
}

// The w bytes of an I or F field, without regard to a comma.
inline std::string_view heldBytes(const InputRecord& in, std::size_t width) {
  return {in.bytes.data() + in.column, width};
}

// The full reading of a numeric field that the reading in place turned
// down: an integer field ended early by a comma, or invalid; a real field
// with a comma, a short record's padding, anything but the usual form.
// Stores the value or ends the run with diagnostic 64. Returns the column
// after the field. Rare, and kept out of line.
std::size_t readIntegerFully(Unit& unit, InputRecord in, std::size_t width, std::int32_t* target);
std::size_t readRealFully(Unit& unit, InputRecord in, std::size_t width, int decimals,
                          float* target);

// The held bytes are read in place, as they are: only a comma can make a
// field valid that they are not (it ends the field early); readIntegerFully
// takes that case, and the invalid field.
inline void readInteger(Unit& unit, InputRecord& in, std::size_t width, std::int32_t* target) {
  if (std::int32_t usual = 0; readUsualIntegerField(in.bytes.data() + in.column, width, usual)) {
    in.column += width;
    if (target) *target = usual;
    return;
  }
  const std::string_view held = heldBytes(in, width);
  const IntegerField field = readIntegerField(held);
  if (!field.valid) {
    in.column = readIntegerFully(unit, in, width, target);
    return;
  }
  in.column += width;
  if (target) *target = field.value;
}

// The field goes to the usual-form reading; the full reading takes what it
// declines.
inline void readReal(Unit& unit, InputRecord& in, std::size_t width, int decimals, float* target) {
  float usual = 0.0f;
  if (readUsualRealField(in.bytes.data() + in.column, width, decimals, usual)) {
    in.column += width;
    if (target) *target = usual;
    return;
  }
  in.column = readRealFully(unit, in, width, decimals, target);
}

// One step: the columns it skips, then its field into the target; the
// steps of a record that the reading at the fields' own columns does not
// take (fixed_statement.h). Always inline: a step called out of line takes
// its target by address, and the statement then builds every target in
// memory, on the usual path too (doc/benchmark.md, "Speed devices"). The
// functions it calls are left to the compiler.
[[gnu::always_inline]] inline void readStep(Unit& unit, InputRecord& in, const FieldStep& step,
                                            const DataTarget& target) {
  if (in.bytes.size() < in.column + step.skip + step.width) [[unlikely]]
    in.bytes = padRecord(in.bytes);
  in.column += step.skip;
  switch (step.kind) {
    case EditKind::text:
      readText(in, step.width, target.text);
      break;
    case EditKind::integer:
      readInteger(unit, in, step.width, target.integer);
      break;
    case EditKind::real:
      readReal(unit, in, step.width, step.decimals, target.real);
      break;
    case EditKind::skip:
      break;
  }
}

// A step of a record that reaches its layout's extent, whose fields so far
// were all in their usual form: the field at its own column, `column`, a
// constant of the compiled plan. False, and the target untouched, when the
// field is not in its usual form (a comma in it, a real the usual reading
// declines, an invalid integer): readFieldFully then reads the field, and
// the steps one by one (readStep) those behind it. Always inline, so that the plan's step loses its
// switch and keeps its width and decimals as constants (doc/benchmark.md, "Speed devices").
[[gnu::always_inline]] inline bool readStepInPlace(std::string_view record, std::size_t column,
                                                   const FieldStep& step,
                                                   const DataTarget& target) {
  const char* const field = record.data() + column;
  switch (step.kind) {
    case EditKind::text:
      if (target.text.size() == step.width) {
        copyBytes(target.text.data(), field, step.width);
      } else {
        readTextPadded({record, column}, step.width, target.text);
      }
      return true;
    case EditKind::integer: {
      std::int32_t value = 0;
      if (!readUsualIntegerField(field, step.width, value)) {
        const IntegerField full = readIntegerField({field, step.width});
        if (!full.valid) return false;
        value = full.value;
      }
      if (target.integer) *target.integer = value;
      return true;
    }
    case EditKind::real: {
      float value = 0.0f;
      if (!readUsualRealField(field, step.width, step.decimals, value)) return false;
      if (target.real) *target.real = value;
      return true;
    }
    case EditKind::skip:
      return true;
  }
  return true;
}

// The field of a step that readStepInPlace declined, at `in`'s column, by
// the full reading: an integer field with a comma or invalid, a real field
// in any form but the usual one. Text and skip steps are never declined.
inline void readFieldFully(Unit& unit, InputRecord& in, const FieldStep& step,
                           const DataTarget& target) {
  if (step.kind == EditKind::integer) {
    in.column = readIntegerFully(unit, in, step.width, target.integer);
  } else if (step.kind == EditKind::real) {
    in.column = readRealFully(unit, in, step.width, step.decimals, target.real);
  }
}

// --- Writing ----------------------------------------------------------------

// A w with a text of L bytes: L >= w gives its first w bytes, L < w gives
// w - L blanks and then the text.
inline void writeTextField(char* field, std::size_t width, std::string_view text) {
  if (text.size() >= width) {
    copyBytes(field, text.data(), width);
    return;
  }
  const std::size_t lead = width - text.size();
  fillBlanks(field, lead);
  copyBytes(field + lead, text.data(), text.size());
}

// The step's field from the value, at `field`. A number too wide for its
// field leaves asterisks there; that is no error. Always inline, so that a
// compiled plan's step loses its switch here too (doc/benchmark.md, "Speed
// devices").
[[gnu::always_inline]] inline void writeField(Unit& unit, char* field, const FieldStep& step,
                                              const DataItem& value) {
  const std::size_t width = step.width;
  switch (step.kind) {
    case EditKind::text:
      writeTextField(field, width, value.text);
      break;
    case EditKind::integer:
      if (!renderSmallInteger(value.integer, static_cast<int>(width), field))
        renderInteger(value.integer, static_cast<int>(width), 1, field);
      break;
    case EditKind::real:
      // The usual case inline, with this step's width and decimals, and
      // what it declines to the exact rendering alone: renderFixed called
      // instead would try the usual case out of line, with the width and
      // decimals as variables (doc/benchmark.md, "Speed devices").
      if (!renderFixedPlain(value.real, static_cast<int>(width), step.decimals, field) &&
          renderFixedExact(value.real, static_cast<int>(width), step.decimals, field) ==
              RenderStatus::noMemory) {
        failStatement(unit, Diagnostic::insufficientMemory);
      }
      break;
    case EditKind::skip:
      break;
  }
}

}  // namespace recordio::detail
