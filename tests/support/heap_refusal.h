// Every allocation of the process failing on request: malloc, calloc and
// realloc answer null, and so operator new throws. For a death test's
// child, to show that a line gets out when memory has run out. Built into
// system_tests; not where a sanitizer owns the heap, nor off glibc.
#pragma once

namespace testing_support {

// False where the refusal is not built: the test skips.
bool heapRefusalAvailable();

// From now on every allocation fails, for the rest of the process.
void refuseHeap();

}  // namespace testing_support
