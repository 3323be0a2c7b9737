// The heap of the C library, for every platform but the fake (which can
// refuse a block). A request for no bytes still gets a block of its own, so
// that a null pointer always means that memory ran out.
#include <cstdlib>

#include "platform/platform.h"

namespace platform {

void* allocate(std::size_t size) {
  return std::malloc(size ? size : 1);
}
void* reallocate(void* block, std::size_t size) {
  return std::realloc(block, size ? size : 1);
}
void release(void* block) {
  std::free(block);
}

}  // namespace platform
