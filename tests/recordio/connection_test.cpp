// Connection over the fake platform: opening files and devices, the console
// units, existence queries, closing, the end of the run, and every failure
// of opening and closing with its diagnostic.
#include "recordio/connection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake.h"
#include "recordio/connection_internal.h"
#include "recordio/records.h"
#include "tests/support/fake_session.h"
#include "tests/support/unit_records.h"

namespace {

using namespace recordio;
namespace fake = platform::fake;
using testing_support::diagnosticLine;
using testing_support::exitStatusOf;
using testing_support::firstErrorLine;
using testing_support::writeRecord;

// Adds nothing to the session it derives from. It gives the suite its name and is the base of the
// two parameterised fixtures below, so their tests start from the same session.
class Connection : public testing_support::FakeSession {};

// The status word is given in capitals with two trailing blanks, and still counts as "replace".
TEST_F(Connection, ReplaceEmptiesAnExistingFileAtOnce) {
  fake::addFile("/work/result.rtp", "old content\r\n");
  openUnit(15, "result.rtp", "REPLACE  ");
  // Checked before the first record is written, so the emptying has to be done by the open itself
  // and not by a later write or the close.
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), "");
  writeRecord(15, "new");
  closeUnit(15);
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), "new\r\n");
}

// Neither unit is opened here: the write to unit -1 and the statement begun on unit -4 make the
// connection themselves.
TEST_F(Connection, ConsoleUnitsConnectAtFirstUse) {
  fake::setStandardInput("typed\n");
  writeRecord(-1, " Input filename");
  EXPECT_EQ(fake::standardOutput(), " Input filename\r\n");
  Unit& input = beginStatement(-4, Direction::read);
  EXPECT_EQ(std::string(input.fileName), "CONIN$");
  EXPECT_EQ(getRecord(input).record, "typed");
  // The input holds one line, so the second call meets its end. getRecord hands that back as a
  // value and the run goes on, which leaves the caller to decide what the end means.
  EXPECT_EQ(getRecord(input).failure, Diagnostic::endOfFile);
  releaseUnit(input);
}

// One unit serves both directions: the read statement takes its line from standard input, and the
// later write on the same unit 7 goes to standard output.
TEST_F(Connection, TheConsoleDeviceReadsStandardInputAndWritesStandardOutput) {
  fake::setStandardInput("typed line\n");
  openUnit(7, "con", "old");
  Unit& unit = acquireUnit(7, Direction::read);
  EXPECT_TRUE(unit.directionalConsole);
  // The device keeps the name as it was typed. A disk file would show its full path, such as
  // /work/con.
  EXPECT_EQ(std::string(unit.fileName), "con");
  EXPECT_EQ(getRecord(unit).record, "typed line");
  releaseUnit(unit);
  writeRecord(7, "shown");
  EXPECT_EQ(fake::standardOutput(), "shown\r\n");
  closeUnit(7);
}

// Blanks around a name are dropped, a directory counts as existing, and "nul" is found although
// nothing of that name was added. Names of 80 blanks or 80 NULs, as from an unset fixed-length
// variable, give false.
TEST_F(Connection, ExistenceQueryNeedsNoOpen) {
  fake::addFile("/work/mol.itp", "x");
  fake::addDirectory("/work/dir");
  EXPECT_TRUE(fileExists("  mol.itp  "));
  EXPECT_TRUE(fileExists("dir"));
  EXPECT_TRUE(fileExists("nul"));
  EXPECT_FALSE(fileExists("missing.itp"));
  EXPECT_FALSE(fileExists(std::string(80, ' ')));
  EXPECT_FALSE(fileExists(std::string(80, '\0')));
  EXPECT_EQ(fake::openHandleCount(), 0u);
}

// One way for an open to fail: the errors to inject, and what the run must report for them.
struct OpenFailureCase {
  const char* name;
  platform::ErrorCode firstError;
  platform::ErrorCode secondError;  // of the read-only retry, 0 when none is made
  Diagnostic diagnostic;
  // True when the system's own text is printed as a line ahead of the diagnostic.
  bool systemLine;
};

class OpenFailures : public Connection, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailures, MapToTheirDiagnostics) {
  const OpenFailureCase& c = GetParam();
  fake::addFile("/work/in.itp", "x\n");
  // The last argument picks the call that fails: 1 is the first attempt, 2 the read-only retry.
  // The file does exist, so a retry that a case does not expect would succeed, the run would not
  // end, and the assertion on the status would stop the test.
  fake::failOperation("openFile", c.firstError, 1);
  if (c.secondError) fake::failOperation("openFile", c.secondError, 2);
  auto status = exitStatusOf([] { openUnit(10, "in.itp", "old"); });
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, severeStatus(c.diagnostic));
  std::string number = "(";  // not "(" + std::string: a false -Wrestrict of GCC 12 at -O3
  number += std::to_string(numberOf(c.diagnostic));
  number += "): ";
  // Only the number and the subject are compared, not the wording: openFailure, for example, must
  // show "(30): ".
  EXPECT_NE(diagnosticLine().find(number), std::string::npos);
  // The path is the resolved one, though "in.itp" was typed. Of the two CRs one ends the line's
  // text and the other is put before its LF, which the helper leaves off.
  EXPECT_NE(diagnosticLine().find("unit 10, file /work/in.itp\r\r"), std::string::npos)
      << diagnosticLine();
  // Without a system line the diagnostic is itself the first line, so both helpers return the same
  // text.
  bool hasSystemLine = firstErrorLine() != diagnosticLine();
  EXPECT_EQ(hasSystemLine, c.systemLine) << fake::standardError();
  EXPECT_EQ(fake::openHandleCount(), 0u);
  EXPECT_EQ(fake::outstandingAllocations(), 0u);
}

// Access denied and write protect are the two codes that lead to a retry, and the error of the
// retry decides: deniedThenGone ends as fileNotFound. The cases tooMany, sharing and other share
// openFailure, but tooMany prints no system line. The names become parts of test names, so they
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Errors, OpenFailures,
    ::testing::Values(
        OpenFailureCase{"notFound", fake::kFileNotFound, 0, Diagnostic::fileNotFound, false},
        OpenFailureCase{"pathNotFound", fake::kPathNotFound, 0, Diagnostic::fileNotFound, false},
        OpenFailureCase{"denied", fake::kAccessDenied, fake::kAccessDenied,
                        Diagnostic::permissionDenied, false},
        OpenFailureCase{"deniedThenGone", fake::kAccessDenied, fake::kFileNotFound,
                        Diagnostic::fileNotFound, false},
        OpenFailureCase{"protected", fake::kWriteProtect, fake::kWriteProtect,
                        Diagnostic::permissionDenied, false},
        OpenFailureCase{"drive", fake::kInvalidDrive, 0, Diagnostic::noSuchDevice, false},
        OpenFailureCase{"exists", fake::kFileExists, 0, Diagnostic::cannotOverwrite, false},
        OpenFailureCase{"badName", fake::kInvalidName, 0, Diagnostic::fileNameError, false},
        OpenFailureCase{"tooMany", fake::kTooManyOpenFiles, 0, Diagnostic::openFailure, false},
        OpenFailureCase{"sharing", fake::kSharingViolation, 0, Diagnostic::openFailure, true},
        OpenFailureCase{"other", fake::kDiskFull, 0, Diagnostic::openFailure, true}),
    [](const auto& info) { return std::string(info.param.name); });

// No error is injected here; the refusal comes from the path being a directory.
TEST_F(Connection, ADirectoryIsRefused) {
  fake::addDirectory("/work/dir");
  EXPECT_EQ(exitStatusOf([] { openUnit(10, "dir", "old"); }),
            severeStatus(Diagnostic::permissionDenied));
  EXPECT_EQ(diagnosticLine(),
            "rtpentry: severe (9): permission to access file denied, unit 10, file /work/dir\r\r");
}

TEST_F(Connection, AMissingFileIsNotFound) {
  EXPECT_EQ(exitStatusOf([] { openUnit(10, "gone.itp", "old"); }),
            severeStatus(Diagnostic::fileNotFound));
  // Comparing the first line, not just the diagnostic, also shows that no system line comes before
  // it.
  EXPECT_EQ(firstErrorLine(),
            "rtpentry: severe (29): file not found, unit 10, file /work/gone.itp\r\r");
}

// No file "x" exists either, yet the word is what gets reported, not a missing file.
TEST_F(Connection, AnUnknownStatusWordIsAKeywordError) {
  EXPECT_EQ(exitStatusOf([] { openUnit(10, "x", "fresh"); }),
            severeStatus(Diagnostic::keywordValueError));
}

TEST_F(Connection, TheResultFileTypedAsTheInputIsASharingConflict) {
  // Unit 15 holds it for writing.
  fake::addFile("/work/result.rtp", "earlier\r\n");
  openUnit(15, "result.rtp", "replace");
  EXPECT_EQ(exitStatusOf([] { openUnit(10, "result.rtp", "old"); }),
            severeStatus(Diagnostic::openFailure));
  EXPECT_EQ(firstErrorLine(), "rtpentry: Fake: sharing violation.\r\r");
  EXPECT_EQ(diagnosticLine(),
            "rtpentry: severe (30): open failure, unit 10, file /work/result.rtp\r\r");
  // The content was cut by unit 15's own open with "replace"; the refused open of unit 10 adds
  // nothing to it.
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), "");
}

class StandardStreamOnTheResult : public Connection,
                                  public ::testing::WithParamInterface<platform::StandardStream> {};

TEST_P(StandardStreamOnTheResult, HoldsItAgainstTheResultUnit) {
  // As "rtpentry > result.rtp" or "2> result.rtp" starts the program: the
  // open fails as a sharing conflict before anything is cut.
  const platform::StandardStream stream = GetParam();
  fake::redirectStandardStream(stream, "/work/result.rtp");
  // Puts text out before the failing open. When standard output is the result file, this text
  // would be lost if the open cut the file before noticing the conflict.
  writeRecord(-1, " Input filename");
  EXPECT_EQ(exitStatusOf([] { openUnit(15, "result.rtp", "replace"); }),
            severeStatus(Diagnostic::openFailure));
  std::string written = fake::fileContents("/work/result.rtp");
  // With standard error redirected, the diagnostics land in the result file itself and have to be
  // read from there.
  std::string diagnostics =
      stream == platform::StandardStream::error ? written : fake::standardError();
  EXPECT_TRUE(diagnostics.starts_with("rtpentry: Fake: sharing violation.\r\r\n")) << diagnostics;
  EXPECT_NE(
      diagnostics.find("rtpentry: severe (30): open failure, unit 15, file /work/result.rtp\r\r\n"),
      std::string::npos);
  if (stream == platform::StandardStream::output) {
    EXPECT_EQ(written, " Input filename\r\n");
  } else {
    EXPECT_EQ(fake::standardOutput(), " Input filename\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, StandardStreamOnTheResult,
                         ::testing::Values(platform::StandardStream::output,
                                           platform::StandardStream::error),
                         [](const auto& info) {
                           return std::string(
                               info.param == platform::StandardStream::output ? "output" : "error");
                         });

TEST_F(Connection, ReadOnlyFiles) {
  // A write-protected input is read through a read-only connection.
  fake::addFile("/work/in.itp", "data\n");
  fake::setWriteProtected("/work/in.itp", true);
  openUnit(10, "in.itp", "old");
  Unit& unit = acquireUnit(10, Direction::read);
  EXPECT_TRUE(unit.readOnly);
  EXPECT_EQ(getRecord(unit).record, "data");
  releaseUnit(unit);

  // A write-protected result file cannot be cut and keeps its content.
  fake::addFile("/work/result.rtp", "kept\r\n");
  fake::setWriteProtected("/work/result.rtp", true);
  // The failure is reported as an error during write (38), not as permission denied (9): "replace"
  // has to cut the file, while the "old" open above needed no change to it.
  EXPECT_EQ(exitStatusOf([] { openUnit(15, "result.rtp", "replace"); }),
            severeStatus(Diagnostic::writeError));
  EXPECT_EQ(firstErrorLine(), "rtpentry: Fake: access denied.\r\r");
  EXPECT_EQ(diagnosticLine(),
            "rtpentry: severe (38): error during write, unit 15, file /work/result.rtp\r\r");
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), "kept\r\n");
  // The test never closes unit 10, so this also shows that ending the run with a severe diagnostic
  // closes the units still connected.
  EXPECT_EQ(fake::openHandleCount(), 0u);
}

TEST_F(Connection, EndOfRunClosesUnitsInAscendingOrder) {
  fake::addFile("/work/a", "");
  fake::addFile("/work/b", "");
  openUnit(15, "b", "old");
  openUnit(10, "a", "old");
  // Connects a console unit as well, so that the closing has to deal with one beside the two
  // files.
  writeRecord(-1, "x");
  // The first close fails, and the diagnostic names the unit it was for:
  // unit 10 before unit 15, though 15 was opened first. The failure does not
  // keep the other units open.
  fake::failOperation("closeFile", fake::kWriteFault, 1);
  const std::optional<EndOfRunFailure> failure = closeAllUnits();
  // An assertion, since the lines below read through the optional.
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->diagnostic, Diagnostic::closeError);
  EXPECT_EQ(failure->subject.unitNumber, 10);
  EXPECT_STREQ(failure->subject.fileName, "/work/a");
  EXPECT_EQ(failure->subject.systemError, fake::kWriteFault);
  EXPECT_EQ(fake::standardError(), "");  // endRun reports it
  EXPECT_EQ(fake::openHandleCount(), 0u);
  EXPECT_EQ(fake::outstandingAllocations(), 0u);

  // It keeps no mark of having run (the claim of the end keeps a second
  // end away): a unit connected later is closed by a later call.
  openUnit(20, "a", "old");
  EXPECT_FALSE(closeAllUnits().has_value());
  EXPECT_EQ(fake::openHandleCount(), 0u);
}

TEST_F(Connection, CloseFailureIsDiagnostic28) {
  fake::addFile("/work/a", "");
  openUnit(10, "a", "old");
  fake::failOperation("closeFile", fake::kWriteFault);
  EXPECT_EQ(exitStatusOf([] { closeUnit(10); }), severeStatus(Diagnostic::closeError));
  EXPECT_EQ(diagnosticLine(), "rtpentry: severe (28): CLOSE error, unit 10, file /work/a\r\r");
  // The close failed, but the unit's memory must be given back all the same.
  EXPECT_EQ(fake::outstandingAllocations(), 0u);
}

TEST_F(Connection, ClosingAnUnconnectedUnitDoesNothing) {
  // The calls made before this point are subtracted, so that only those of closeUnit are counted.
  std::uint64_t before = fake::callCount();
  closeUnit(99);
  EXPECT_EQ(fake::outstandingAllocations(), 0u);
  EXPECT_LE(fake::callCount() - before, 2u);  // the entry's memory only
}

}  // namespace
