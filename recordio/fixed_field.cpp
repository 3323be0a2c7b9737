#include "recordio/fixed_field.h"

#include "recordio/records.h"

namespace recordio {

void requireTerminatedRecord(std::int32_t number) {
  Unit& unit = beginStatement(number, Direction::read);
  // The input stopped inside the line, perhaps before what the reader
  // needed of it: the run ends as at any other end of the input.
  if (unit.area.lastLineHadNoLineFeed()) failStatement(unit, Diagnostic::endOfFile);
  endStatement(unit);
}

}  // namespace recordio
