#include "recordio/field_layout.h"

#include <cstdlib>

namespace recordio {

void FieldLayout::tooManyFields() {
  std::abort();
}

void FieldLayout::tooWideAField() {
  std::abort();
}

}  // namespace recordio
