#include "recordio/fixed_field.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "recordio/numeric_input.h"
#include "recordio/rendering.h"
#include "recordio/units.h"

namespace recordio {
namespace {

constexpr int kInputConversionError = 64;
constexpr int kOutputOverflowsRecord = 66;

// The smallest step by which a record area grows for a field that does not
// fit.
constexpr std::size_t kMinimumGrowth = 512;

std::size_t widthOf(const EditItem& item) {
  return static_cast<std::size_t>(item.width);
}

// Walks the layout with repeat counts expanded: onSkip(n) for every nX,
// onField(item, k) for data positions k = 0 .. count - 1. The walk ends at the
// first data position without an item; the skips before it are applied.
template <typename OnSkip, typename OnField>
void walkLayout(const FieldLayout& layout, std::size_t count, OnSkip onSkip, OnField onField) {
  std::size_t position = 0;
  for (const EditItem& item : layout.items) {
    if (item.kind == EditKind::skip) {
      onSkip(widthOf(item));
      continue;
    }
    for (std::int32_t copy = 0; copy < item.repeat; ++copy) {
      if (position == count) return;
      onField(item, position++);
    }
  }
}

// --- Reading ----------------------------------------------------------------

// Numeric fields that a short record cuts off are padded in `padded`; fields
// wider than that (the program has none) in `widePadded`.
struct InputRecord {
  InputRecord(Unit& from, std::string_view record) : unit(from), bytes(record) {}

  Unit& unit;
  std::string_view bytes;
  std::size_t column = 0;  // index of the current column; at most bytes.size()
  char padded[128];
  std::string widePadded;
};

// A w into a target of L bytes: the field is the bytes taken followed by
// blanks up to w; L >= w gets the whole field and blanks, L < w the
// rightmost L bytes of the field.
void readText(InputRecord& in, std::size_t width, std::span<char> target) {
  const std::size_t taken = std::min(width, in.bytes.size() - in.column);
  const char* field = in.bytes.data() + in.column;
  in.column += taken;

  const std::size_t length = target.size();
  const std::size_t first = length < width ? width - length : 0;  // field index of target[0]
  const std::size_t copied = taken > first ? taken - first : 0;
  if (copied > 0) std::memcpy(target.data(), field + first, copied);
  if (length > copied) std::memset(target.data() + copied, ' ', length - copied);
}

// I w and F w.d: at most w bytes, ended early by a comma, which is consumed
// but not part of the text; blanks up to w when the record ends first (they
// matter: nothing may follow INF or NAN).
std::string_view numericFieldText(InputRecord& in, std::size_t width) {
  const std::size_t available = std::min(width, in.bytes.size() - in.column);
  const std::string_view taken = in.bytes.substr(in.column, available);
  const std::size_t comma = taken.find(',');
  if (comma != std::string_view::npos) {
    in.column += comma + 1;
    return taken.substr(0, comma);
  }
  in.column += available;
  if (available == width) return taken;

  if (width <= sizeof in.padded) {
    if (available > 0) std::memcpy(in.padded, taken.data(), available);
    std::memset(in.padded + available, ' ', width - available);
    return {in.padded, width};
  }
  in.widePadded.assign(taken);
  in.widePadded.resize(width, ' ');
  return in.widePadded;
}

void readField(InputRecord& in, const EditItem& item, const DataTarget& target) {
  const std::size_t width = widthOf(item);
  switch (item.kind) {
    case EditKind::text:
      readText(in, width, target.text);
      return;
    case EditKind::integer: {
      const IntegerField field = readIntegerField(numericFieldText(in, width));
      if (!field.valid) failStatement(in.unit, kInputConversionError);
      if (target.integer) *target.integer = field.value;
      return;
    }
    case EditKind::real: {
      const RealField field = readRealField(numericFieldText(in, width), item.decimals);
      if (!field.valid) failStatement(in.unit, kInputConversionError);
      if (target.real) *target.real = field.value;
      return;
    }
    case EditKind::skip:
      return;
  }
}

// --- Writing ----------------------------------------------------------------

// The record is built in the unit's record area from index 0. Fields only
// move to the right, so every column below highWater has been written, and a
// field needs only the columns skipped since the last one blanked: the
// record comes out as if the whole area had been blanked first.
struct OutputRecord {
  Unit& unit;
  std::size_t column = 0;     // index of the current column
  std::size_t highWater = 0;  // columns written so far: the record's length
};

// Where a field of `width` bytes goes, the area made larger if it would run
// past the end and the skipped columns before it blank.
char* placeField(OutputRecord& out, std::size_t width) {
  RecordArea& area = out.unit.area;
  while (out.column + width > area.capacity) {
    const std::size_t growth = std::max({width, kMinimumGrowth, area.capacity / 8});
    if (!reserveRecordArea(out.unit, area.capacity + growth)) {
      failStatement(out.unit, kOutputOverflowsRecord);
    }
  }
  std::memset(area.bytes + out.highWater, ' ', out.column - out.highWater);
  char* field = area.bytes + out.column;
  out.column += width;
  out.highWater = out.column;
  return field;
}

// A w with a text of L bytes: L >= w gives its first w bytes, L < w gives
// w - L blanks and then the text.
void writeText(char* field, std::size_t width, std::string_view text) {
  if (text.size() >= width) {
    std::memcpy(field, text.data(), width);
    return;
  }
  const std::size_t lead = width - text.size();
  std::memset(field, ' ', lead);
  if (!text.empty()) std::memcpy(field + lead, text.data(), text.size());
}

void writeField(OutputRecord& out, const EditItem& item, const DataItem& value) {
  const std::size_t width = widthOf(item);
  char* field = placeField(out, width);
  // A number too wide for its field leaves asterisks there; that is no error.
  switch (item.kind) {
    case EditKind::text:
      writeText(field, width, value.text);
      return;
    case EditKind::integer:
      renderInteger(value.integer, item.width, 1, field);
      return;
    case EditKind::real:
      renderFixed(value.real, item.width, item.decimals, field);
      return;
    case EditKind::skip:
      return;
  }
}

}  // namespace

void readFixedRecord(std::int32_t unit, const FieldLayout& layout,
                     std::initializer_list<DataTarget> targets) {
  Unit& source = beginStatement(unit, Direction::read);
  // The record comes first: at end of file no target has changed.
  const RecordFetch fetched = getRecord(source);
  if (fetched.diagnostic != 0) failStatement(source, fetched.diagnostic);

  InputRecord in{source, fetched.record};
  const DataTarget* const target = targets.begin();
  walkLayout(
      layout, targets.size(),
      [&](std::size_t columns) { in.column = std::min(in.column + columns, in.bytes.size()); },
      [&](const EditItem& item, std::size_t k) { readField(in, item, target[k]); });
  endStatement(source);
}

void writeFixedRecord(std::int32_t unit, const FieldLayout& layout,
                      std::initializer_list<DataItem> values) {
  Unit& target = beginStatement(unit, Direction::write);
  OutputRecord out{target};
  const DataItem* const value = values.begin();
  walkLayout(
      layout, values.size(), [&](std::size_t columns) { out.column += columns; },
      [&](const EditItem& item, std::size_t k) { writeField(out, item, value[k]); });
  if (int failure = putRecord(target, out.highWater)) failStatement(target, failure);
  endStatement(target);
}

}  // namespace recordio
