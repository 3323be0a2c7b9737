#include "tests/support/plan_loop.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>

#include "recordio/field_steps.h"
#include "recordio/records.h"

namespace testing_support {

using namespace recordio;

// Step k of the plan into target k, up to the first data position without
// a target.
void readFixedRecordByLoop(std::int32_t unit, const FieldLayout& layout,
                           std::initializer_list<DataTarget> targets) {
  Unit& source = beginStatement(unit, Direction::read);
  const RecordFetch fetched = getRecord(source);
  if (fetched.failure) failStatement(source, *fetched.failure);
  // Padded to the layout's extent, as the compiled statement pads it.
  std::string padded(fetched.record);
  if (padded.size() < layout.extent()) padded.resize(layout.extent(), ' ');
  detail::InputRecord in{padded};
  const std::span<const FieldStep> steps = layout.steps();
  const DataTarget* target = targets.begin();
  for (const FieldStep& step : steps.first(std::min(steps.size(), targets.size())))
    detail::readStep(source, in, step, *target++);
  releaseUnit(source);
}

// Value k into step k of the plan, up to the first data position without a
// value, in a record of blanks made for this one write.
void writeFixedRecordByLoop(std::int32_t unit, const FieldLayout& layout,
                            std::initializer_list<DataItem> values) {
  Unit& target = beginStatement(unit, Direction::write);
  std::string record(layout.extent(), ' ');
  std::size_t column = 0;
  const std::span<const FieldStep> steps = layout.steps();
  const DataItem* value = values.begin();
  for (const FieldStep& step : steps.first(std::min(steps.size(), values.size()))) {
    column += step.skip;
    detail::writeField(target, record.data() + column, step, *value++);
    column += step.width;
  }
  record.resize(column);
  record += "\r\n";
  if (auto failure = writeRecordBytes(target, record.data(), record.size()))
    failStatement(target, *failure);
  releaseUnit(target);
}

}  // namespace testing_support
