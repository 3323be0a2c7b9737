/*
 * Aborts a layout's construction before a step past the fixed array is stored.
 */
#include "recordio/field_layout.h"

#include <cstdlib>

namespace recordio {

void FieldLayout::tooManyFields() {
  std::abort();
}

}  // namespace recordio
