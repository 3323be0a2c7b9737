// The fixed-field statements as a plain loop over a layout's plan, for a
// layout made at run time: the oracle that the tests and the fuzz targets
// hold the program's statements (recordio/fixed_field.h, which compile the
// plan in) against. Same records, same values, same diagnostics.
//   readFixedRecordByLoop(10, layouts::kBondInput, {...})  reads as
//   recordio::readFixedRecord<layouts::kBondInput>(10, {...})
#pragma once

#include <cstdint>
#include <initializer_list>

#include "recordio/data_item.h"
#include "recordio/field_layout.h"

namespace testing_support {

void readFixedRecordByLoop(std::int32_t unit, const recordio::FieldLayout& layout,
                           std::initializer_list<recordio::DataTarget> targets);
void writeFixedRecordByLoop(std::int32_t unit, const recordio::FieldLayout& layout,
                            std::initializer_list<recordio::DataItem> values);

}  // namespace testing_support
