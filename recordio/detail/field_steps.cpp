#include "recordio/detail/field_steps.h"

#include "recordio/diagnostics.h"

namespace recordio::detail {
namespace {

// The smallest step by which a record area grows for a field that does not
// fit.
constexpr std::size_t kMinimumGrowth = 512;

// A short record's numeric field padded with blanks: no layout has a wider
// one.
using PaddedText = char[kMaxNumericFieldWidth];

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

  copyBytes(padded, taken.data(), taken.size());
  fillBlanks(padded + taken.size(), width - taken.size());
  return {padded, width};
}

}  // namespace

void readTextPadded(InputRecord& in, std::size_t width, std::span<char> target) {
  const std::size_t taken = std::min(width, in.bytes.size() - in.column);
  const char* field = in.bytes.data() + in.column;
  in.column += taken;

  const std::size_t length = target.size();
  const std::size_t first = length < width ? width - length : 0;  // field index of target[0]
  const std::size_t copied = taken > first ? taken - first : 0;
  copyBytes(target.data(), field + first, copied);
  if (length > copied) fillBlanks(target.data() + copied, length - copied);
}

[[gnu::cold]] std::size_t readIntegerFully(Unit& unit, InputRecord in, std::size_t width,
                                           std::int32_t* target) {
  // Without a comma the held bytes were the field, and they were invalid.
  const std::string_view held = heldBytes(in, width);
  const std::size_t comma = held.find(',');
  if (comma == std::string_view::npos) failStatement(unit, Diagnostic::inputConversion);
  in.column += comma + 1;
  const IntegerField field = readIntegerField(held.substr(0, comma));
  if (!field.valid) failStatement(unit, Diagnostic::inputConversion);
  if (target) *target = field.value;
  return in.column;
}

[[gnu::cold]] std::size_t readRealFully(Unit& unit, InputRecord in, std::size_t width, int decimals,
                                        float* target) {
  PaddedText padded;
  const RealField field = readRealFieldExact(numericFieldText(in, width, padded), decimals);
  if (!field.valid) failStatement(unit, Diagnostic::inputConversion);
  if (target) *target = field.value;
  return in.column;
}

[[gnu::cold]] void growForField(Unit& unit, std::size_t column, std::size_t width) {
  RecordArea& area = unit.area;
  while (column + width > area.capacity()) {
    const std::size_t growth = std::max({width, kMinimumGrowth, area.capacity() / 8});
    if (!area.reserve(area.capacity() + growth)) {
      failStatement(unit, Diagnostic::outputOverflowsRecord);
    }
  }
}

}  // namespace recordio::detail
