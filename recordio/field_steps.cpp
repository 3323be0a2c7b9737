#include "recordio/field_steps.h"

#include "recordio/diagnostics.h"

namespace recordio::detail {
namespace {

// I w and F w.d as the full readings take them: w bytes, ended early by a
// comma, which is consumed but not part of the text. A short record's
// blanks are there (they matter: nothing may follow INF or NAN).
std::string_view numericFieldText(InputRecord& in, std::size_t width) {
  const std::string_view taken = heldBytes(in, width);
  const std::size_t comma = taken.find(',');
  if (comma != std::string_view::npos) {
    in.column += comma + 1;
    return taken.substr(0, comma);
  }
  in.column += width;
  return taken;
}

}  // namespace

std::string_view padRecord(std::string_view record) {
  static char area[kMaxInputExtent];
  copyBytes(area, record.data(), record.size());
  fillBlanks(area + record.size(), kMaxInputExtent - record.size());
  return {area, kMaxInputExtent};
}

void readTextPadded(InputRecord in, std::size_t width, std::span<char> target) {
  const char* field = in.bytes.data() + in.column;

  const std::size_t length = target.size();
  if (length >= width) {
    copyBytes(target.data(), field, width);
    fillBlanks(target.data() + width, length - width);
  } else {
    copyBytes(target.data(), field + (width - length), length);
  }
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
  const RealField field = readRealFieldExact(numericFieldText(in, width), decimals);
  if (!field.valid) failStatement(unit, Diagnostic::inputConversion);
  if (target) *target = field.value;
  return in.column;
}

}  // namespace recordio::detail
