// Memory exhaustion for record areas over the fake platform: a topology
// line longer than the record area while the area cannot grow (22). Every
// other request for memory of a session is refused once by the
// fault-injection test (41).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "conversion/dialogue.h"
#include "platform/fake.h"
#include "recordio/connection.h"
#include "recordio/diagnostics.h"
#include "recordio/run.h"
#include "tests/support/fake_session.h"

namespace {

namespace fake = platform::fake;
using recordio::Diagnostic;
using recordio::severeStatus;
using testing_support::diagnosticLine;
using testing_support::exitStatusOf;

class Resources : public testing_support::FakeSession {};

// A small topology whose third atom record is `longLine`.
std::string topologyWithThirdAtom(const std::string& longLine) {
  std::string text;
  for (int i = 0; i < 18; ++i) text += ";\n";
  text += "MOL      3\n\n[ atoms ]\n;\n";
  text += "     1        OM     1  MOL      O1     1   -0.360  15.9994\n";
  text += "     2         C     1  MOL      C2     1    0.720  12.0110\n";
  text += longLine + "\n";
  text += "\n[ bonds ]\n;\n";
  text += "   2   1   2    0.125  13400000.0    0.125  13400000.0 ;    C2   O1\n";
  text += "\n[ pairs ]\n;\n\n[ angles ]\n;\n\n[ dihedrals ]\n;\n\n";
  return text;
}

// The name is relative, yet the run opens and reports /work/mol.itp. The empty second line answers
// the wait at the end of the dialogue. A severe diagnostic ends the run inside the dialogue with
// its own status, so endRun(0) counts only for a conversion that completes.
std::optional<std::uint32_t> runSession(const std::string& topology) {
  fake::addFile("/work/mol.itp", topology);
  fake::setStandardInput("mol.itp\n\n");
  return exitStatusOf([] {
    conversion::runConsoleDialogue();
    recordio::endRun(0);
  });
}

// 30000 columns need the area doubled twice, from 8192 to 32768 bytes.
struct LongLine {
  const char* name;
  // Counts from 1: growth 1 is 8192 to 16384 bytes, growth 2 is 16384 to 32768.
  int failingGrowth;  // 0: none fails
  std::uint32_t status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LongLine; otherwise failures print the raw bytes of the struct.
void PrintTo(const LongLine& c, std::ostream* out) {
  *out << c.name;
}

class LongLines : public Resources, public ::testing::WithParamInterface<LongLine> {};

TEST_P(LongLines, EndWith22WhenTheAreaCannotGrow) {
  const LongLine& c = GetParam();
  // The padding is all trailing blanks: the record is 30059 columns long, but its fields are those
  // of a short one, so a granted growth must give an ordinary O3 line.
  const std::string longAtom =
      "     3        OM     1  MOL      O3     1   -0.360  15.9994" + std::string(30000, ' ');
  // The two short atoms are written before the third record is read, so they stay in the file when
  // that read fails.
  const std::string before =
      " [ MOL   ]\r\n  [ atoms ]\r\n   O1    OM    -0.36000     1\r\n"
      "   C2     C     0.72000     1\r\n";
  const std::string complete =
      before +
      "   O3    OM    -0.36000     1\r\n  [ bonds ]\r\n  C2    O1     0.1250  13400000.0\r\n"
      "  [ angles ]\r\n  [ impropers ]\r\n  [ dihedrals ]\r\n";
  // Set before the session starts, since the growth happens while it reads; 0 leaves every growth
  // granted.
  if (c.failingGrowth) fake::failOperation("reallocate", fake::kNoText, c.failingGrowth);
  EXPECT_EQ(runSession(topologyWithThirdAtom(longAtom)), c.status);
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), c.status ? before : complete);
  if (c.status) {
    EXPECT_EQ(diagnosticLine(),
              "rtpentry: severe (22): input record too long, unit 10, file /work/mol.itp\r\r");
  }
  // Holds for the refused cases too: ending on the diagnostic must still release the record areas
  // and close both files.
  EXPECT_EQ(fake::outstandingAllocations(), 0u);
  EXPECT_EQ(fake::openHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Growths, LongLines,
                         ::testing::Values(LongLine{"bothGrowthsGranted", 0, 0},
                                           LongLine{"firstGrowthRefused", 1,
                                                    severeStatus(Diagnostic::inputRecordTooLong)},
                                           LongLine{"secondGrowthRefused", 2,
                                                    severeStatus(Diagnostic::inputRecordTooLong)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
