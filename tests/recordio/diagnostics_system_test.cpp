// A diagnostic over the system's platform with every allocation of the
// process failing: the system's line, from fixed areas, and the number
// alone still reach the error stream.
#include <errno.h>
#include <gtest/gtest.h>

#include "recordio/diagnostics.h"
#include "recordio/run_internal.h"
#include "tests/support/heap_refusal.h"

namespace {

TEST(DiagnosticsWithoutMemory, TheSystemLineAndTheNumberGetOut) {
  if (!testing_support::heapRefusalAvailable())
    GTEST_SKIP() << "the heap cannot be refused here (a sanitizer's, or not glibc's)";
  // The severe status C000001E ends the process with its low byte, 30.
  EXPECT_EXIT(
      {
        testing_support::refuseHeap();
        recordio::raiseSevere(recordio::Diagnostic::openFailure,
                              recordio::DiagnosticSubject{10, "/work/result.rtp", EACCES});
      },
      testing::ExitedWithCode(30), "^rtpentry: Permission denied\r\r\n30\r\n$");
}

}  // namespace
