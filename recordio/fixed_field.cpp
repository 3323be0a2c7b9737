#include "recordio/fixed_field.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "recordio/bytes.h"
#include "recordio/numeric_input.h"
#include "recordio/records.h"
#include "recordio/rendering.h"

namespace recordio {
namespace {

// The smallest step by which a record area grows for a field that does not
// fit.
constexpr std::size_t kMinimumGrowth = 512;

// --- Reading ----------------------------------------------------------------

// The record being read and the index of the current column (at most the
// record's size). Passed by value to what runs out of line, so that the
// column of the usual path stays in a register.
struct InputRecord {
  std::string_view bytes;
  std::size_t column = 0;
};

// A w into a target of L bytes: the field is the bytes taken followed by
// blanks up to w; L >= w gets the whole field and blanks, L < w the
// rightmost L bytes of the field.
inline void readText(InputRecord& in, std::size_t width, std::span<char> target) {
  const std::size_t taken = std::min(width, in.bytes.size() - in.column);
  const char* field = in.bytes.data() + in.column;
  in.column += taken;

  const std::size_t length = target.size();
  if (taken == width && length == width) {  // the usual case: all of it, as it is
    copyBytes(target.data(), field, width);
    return;
  }
  const std::size_t first = length < width ? width - length : 0;  // field index of target[0]
  const std::size_t copied = taken > first ? taken - first : 0;
  copyBytes(target.data(), field + first, copied);
  if (length > copied) fillBlanks(target.data() + copied, length - copied);
}

// The bytes of an I or F field that the record holds: at most w, without
// regard to a comma.
inline std::string_view heldBytes(const InputRecord& in, std::size_t width) {
  return {in.bytes.data() + in.column, std::min(width, in.bytes.size() - in.column)};
}

// A short record's numeric field padded with blanks, in `bytes` or, for
// fields wider than that (the program has none), in `wide`.
struct PaddedText {
  char bytes[128];
  std::string wide;
};

// I w and F w.d as the full readings take them: at most w bytes, ended early
// by a comma, which is consumed but not part of the text; blanks up to w when
// the record ends first (they matter: nothing may follow INF or NAN).
std::string_view numericFieldText(InputRecord& in, std::size_t width, PaddedText& padded) {
  const std::string_view taken = heldBytes(in, width);
  const std::size_t comma = taken.find(',');
  if (comma != std::string_view::npos) {
    in.column += comma + 1;
    return taken.substr(0, comma);
  }
  in.column += taken.size();
  if (taken.size() == width) return taken;

  if (width <= sizeof padded.bytes) {
    copyBytes(padded.bytes, taken.data(), taken.size());
    fillBlanks(padded.bytes + taken.size(), width - taken.size());
    return {padded.bytes, width};
  }
  padded.wide.assign(taken);
  padded.wide.resize(width, ' ');
  return padded.wide;
}

// The full reading of a numeric field whose held bytes the quick reading
// turned down: stores the value or ends the run with diagnostic 64. Returns
// the column after the field. Rare, and kept out of the usual path.
[[gnu::cold]] std::size_t readIntegerFully(Unit& unit, InputRecord in, std::size_t width,
                                           std::int32_t* target) {
  PaddedText padded;
  const IntegerField field = readIntegerField(numericFieldText(in, width, padded));
  if (!field.valid) failStatement(unit, Diagnostic::inputConversion);
  if (target) *target = field.value;
  return in.column;
}

[[gnu::cold]] std::size_t readRealFully(Unit& unit, InputRecord in, std::size_t width, int decimals,
                                        float* target) {
  PaddedText padded;
  const RealField field = readRealField(numericFieldText(in, width, padded), decimals);
  if (!field.valid) failStatement(unit, Diagnostic::inputConversion);
  if (target) *target = field.value;
  return in.column;
}

// The held bytes are read in place first. A comma makes them invalid as an
// integer, and the blanks that would pad a short record change no integer:
// a valid reading of them is the field's.
inline void readInteger(Unit& unit, InputRecord& in, std::size_t width, std::int32_t* target) {
  const std::string_view held = heldBytes(in, width);
  const IntegerField field = readIntegerField(held);
  if (!field.valid) {
    in.column = readIntegerFully(unit, in, width, target);
    return;
  }
  in.column += held.size();
  if (target) *target = field.value;
}

// As for integers, with the plain fast path: it declines a comma and ignores
// the blanks that would pad a short record.
inline void readReal(Unit& unit, InputRecord& in, std::size_t width, int decimals, float* target) {
  const std::string_view held = heldBytes(in, width);
  const std::optional<RealField> plain = readPlainRealField(held, decimals);
  if (!plain || !plain->valid) {
    in.column = readRealFully(unit, in, width, decimals, target);
    return;
  }
  in.column += held.size();
  if (target) *target = plain->value;
}

// Step k of the plan into target k, up to the first data position without a
// target.
void readFields(Unit& unit, std::string_view record, std::span<const FieldStep> steps,
                const DataTarget* target, const DataTarget* const lastTarget) {
  InputRecord in{record};
  const std::size_t count = std::min(steps.size(), static_cast<std::size_t>(lastTarget - target));
  for (const FieldStep& step : steps.first(count)) {
    in.column = std::min(in.column + step.skip, record.size());
    switch (step.kind) {
      case EditKind::text:
        readText(in, step.width, target->text);
        break;
      case EditKind::integer:
        readInteger(unit, in, step.width, target->integer);
        break;
      case EditKind::real:
        readReal(unit, in, step.width, step.decimals, target->real);
        break;
      case EditKind::skip:
        break;
    }
    ++target;
  }
}

// --- Writing ----------------------------------------------------------------

// The record is built in the unit's record area from index 0. Fields only
// move to the right, so every column below highWater has been written, and a
// field needs only the columns skipped since the last one blanked: the
// record comes out as if the whole area had been blanked first.

// Makes the area hold a field of `width` bytes at index `column`.
[[gnu::cold]] void growForField(Unit& unit, std::size_t column, std::size_t width) {
  RecordArea& area = unit.area;
  while (column + width > area.capacity()) {
    const std::size_t growth = std::max({width, kMinimumGrowth, area.capacity() / 8});
    if (!area.reserve(area.capacity() + growth)) {
      failStatement(unit, Diagnostic::outputOverflowsRecord);
    }
  }
}

// A w with a text of L bytes: L >= w gives its first w bytes, L < w gives
// w - L blanks and then the text.
inline void writeText(char* field, std::size_t width, std::string_view text) {
  if (text.size() >= width) {
    copyBytes(field, text.data(), width);
    return;
  }
  const std::size_t lead = width - text.size();
  fillBlanks(field, lead);
  copyBytes(field + lead, text.data(), text.size());
}

// Value k goes to step k of the plan, up to the first data position without
// a value; returns the record's length. A number too wide for its field
// leaves asterisks there; that is no error.
std::size_t writeFields(Unit& unit, std::span<const FieldStep> steps, const DataItem* value,
                        const DataItem* const lastValue) {
  std::size_t column = 0;     // index of the current column
  std::size_t highWater = 0;  // columns written so far
  // Kept here: only growForField changes the area.
  char* bytes = unit.area.bytes();
  std::size_t capacity = unit.area.capacity();
  const std::size_t count = std::min(steps.size(), static_cast<std::size_t>(lastValue - value));
  for (const FieldStep& step : steps.first(count)) {
    const std::size_t width = step.width;
    column += step.skip;
    if (column + width > capacity) {
      growForField(unit, column, width);
      bytes = unit.area.bytes();
      capacity = unit.area.capacity();
    }
    fillBlanks(bytes + highWater, column - highWater);
    char* const field = bytes + column;
    column += width;
    highWater = column;
    switch (step.kind) {
      case EditKind::text:
        writeText(field, width, value->text);
        break;
      case EditKind::integer:
        renderInteger(value->integer, static_cast<int>(width), 1, field);
        break;
      case EditKind::real:
        renderFixed(value->real, static_cast<int>(width), step.decimals, field);
        break;
      case EditKind::skip:
        break;
    }
    ++value;
  }
  return highWater;
}

}  // namespace

void FieldLayout::tooManyFields() {
  std::abort();
}

void readFixedRecord(std::int32_t unit, const FieldLayout& layout,
                     std::initializer_list<DataTarget> targets) {
  Unit& source = beginStatement(unit, Direction::read);
  // The record comes first: at end of file no target has changed.
  const RecordFetch fetched = getRecord(source);
  if (fetched.failure) failStatement(source, *fetched.failure);
  readFields(source, fetched.record, layout.steps(), targets.begin(), targets.end());
  endStatement(source);
}

void writeFixedRecord(std::int32_t unit, const FieldLayout& layout,
                      std::initializer_list<DataItem> values) {
  Unit& target = beginStatement(unit, Direction::write);
  const std::size_t length = writeFields(target, layout.steps(), values.begin(), values.end());
  if (auto failure = putRecord(target, length)) failStatement(target, *failure);
  endStatement(target);
}

}  // namespace recordio
