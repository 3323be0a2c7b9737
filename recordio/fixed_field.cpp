#include "recordio/fixed_field.h"

#include <algorithm>
#include <cstdlib>
#include <span>

namespace recordio {
namespace {

using field_steps::InputRecord;
using field_steps::OutputRecord;

// Step k of the plan into target k, up to the first data position without a
// target.
void readFields(Unit& unit, std::string_view record, std::span<const FieldStep> steps,
                std::initializer_list<DataTarget> targets) {
  InputRecord in{record};
  const DataTarget* target = targets.begin();
  for (const FieldStep& step : steps.first(std::min(steps.size(), targets.size())))
    field_steps::readStep(unit, in, step, *target++);
}

// Value k into step k of the plan, up to the first data position without a
// value; returns the record's length.
std::size_t writeFields(Unit& unit, std::span<const FieldStep> steps,
                        std::initializer_list<DataItem> values) {
  OutputRecord out(unit);
  const DataItem* value = values.begin();
  for (const FieldStep& step : steps.first(std::min(steps.size(), values.size())))
    field_steps::writeStep(out, step, *value++);
  return out.highWater;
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
  readFields(source, fetched.record, layout.steps(), targets);
  endStatement(source);
}

void writeFixedRecord(std::int32_t unit, const FieldLayout& layout,
                      std::initializer_list<DataItem> values) {
  Unit& target = beginStatement(unit, Direction::write);
  const std::size_t length = writeFields(target, layout.steps(), values);
  if (auto failure = putRecord(target, length)) failStatement(target, *failure);
  endStatement(target);
}

}  // namespace recordio
