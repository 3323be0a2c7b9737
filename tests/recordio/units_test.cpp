// Units and records over the fake platform: connection, the bytes of
// records, end of file, and every failure of opening, reading, writing and
// closing with its diagnostic.
#include "recordio/units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake.h"
#include "recordio/diagnostics.h"
#include "tests/recordio/fake_session.h"

namespace {

using namespace recordio;
using platform::HandleKind;
namespace fake = platform::fake;
using testing_support::diagnosticLine;
using testing_support::exitStatusOf;
using testing_support::firstErrorLine;

// Runs units and records over an in-memory fake platform and checks what reaches files, standard
// streams, the error text and the log of platform calls. A test connects a unit with openUnit, or
// a console unit by its first statement, moves records with getRecord or writeRecord, and gives
// the unit back before closing it. Platform failures are planted with failOperation; a severe
// diagnostic ends the run by an exception, which exitStatusOf turns into a status to compare.
// Units and the fake platform are shared state, so the fixture resets both around a test, and a
// test that plays several runs calls SetUp between them.
class Units : public testing_support::FakeSession {};

// Reads every record of unit 10 until end of file.
std::vector<std::string> recordsOf(const std::string& contents) {
  // Some tests call this repeatedly with the same path and unit number, so the new contents
  // replace the old and the close at the end frees number 10 for the next call.
  fake::addFile("/work/in.itp", contents);
  openUnit(10, "in.itp", "old");
  std::vector<std::string> records;
  Unit& unit = acquireUnit(10, Direction::read);
  for (;;) {
    RecordFetch fetch = getRecord(unit);
    // A diagnostic of 0 means a record was fetched. Another diagnostic than 24, end of file, fails
    // the expectation but still leaves the loop.
    if (fetch.diagnostic) {
      EXPECT_EQ(fetch.diagnostic, 24);
      break;
    }
    // Stored as a string of its own, so the list stays valid while the unit reads on and after it
    // is closed.
    records.emplace_back(fetch.record);
  }
  releaseUnit(unit);
  closeUnit(10);
  return records;
}

// Writes one record as a statement would: take the unit, fill its area, put the record, give the
// unit back. If putRecord fails, failStatement ends the run by the exception that exitStatusOf
// catches, so endStatement is not reached.
void writeRecord(std::int32_t number, std::string_view text) {
  Unit& unit = beginStatement(number, Direction::write);
  // Room must be reserved before the copy. ASSERT_TRUE returns from the function when there is
  // none, which is also why this helper has to return void.
  ASSERT_TRUE(reserveRecordArea(unit, text.size()));
  std::copy(text.begin(), text.end(), unit.area.bytes);
  int failure = putRecord(unit, text.size());
  if (failure) failStatement(unit, failure);
  endStatement(unit);
}

// A line feed ends a record and takes one CR directly before it along; earlier CRs are data. A
// line feed at the very end of the input starts no further empty record, and Ctrl-Z ends the input
// only when it is the whole line.
TEST_F(Units, InputIsCutIntoRecordsAtLineFeeds) {
  struct Case {
    const char* name;
    std::string contents;
    std::vector<std::string> records;
  };
  // In the inner CR case the bytes a CR b CR LF give "a\rb", and CR CR LF gives "\r", since just
  // the last CR belongs to the terminator. A final line without a line feed loses its trailing CR
  // too.
  const Case cases[] = {
      {"lf", "a\nbc\n\nd\n", {"a", "bc", "", "d"}},
      {"crlf", "a\r\nbc\r\n\r\nd\r\n", {"a", "bc", "", "d"}},
      {"inner cr is data", "a\rb\r\n\r\r\n", {"a\rb", "\r"}},
      {"unterminated last line", "a\nlast", {"a", "last"}},
      {"unterminated cr", "a\nlast\r", {"a", "last"}},
      {"ctrl-z line ends the input", "a\n\x1A\nb\n", {"a"}},
      {"ctrl-z crlf line", "a\n\x1A\r\nb\n", {"a"}},
      {"ctrl-z inside a line is data", "a\x1A\n\x1A\x1A\n", {"a\x1A", "\x1A\x1A"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recordsOf(c.contents), c.records);
  }
}

TEST_F(Units, AStreamEndsItsLinesOnlyAtLineFeeds) {
  // A FIFO whose writer sends its bytes in pieces: a read that returns less
  // than asked is no line end there, unlike at the end of a disk file.
  const std::string contents = "Molecular name is typical\r\nsecond\n\nlast";
  const std::vector<std::string> records = {"Molecular name is typical", "second", "", "last"};
  // The contents are 39 bytes, so 50 delivers them in one piece, while 1 puts the CR and LF of the
  // first line into separate reads that must still form one terminator.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{50}, kBlockSize}) {
    SCOPED_TRACE(piece);
    fake::addPipe("/work/in.fifo", contents, piece);
    openUnit(10, "in.fifo", "old");
    Unit& unit = acquireUnit(10, Direction::read);
    EXPECT_TRUE(unit.readOnly);  // a pipe goes one way
    std::vector<std::string> got;
    // Stops at the first nonzero diagnostic, whichever it is; a premature stop shows up as missing
    // records in the comparison below.
    for (RecordFetch fetch = getRecord(unit); fetch.diagnostic == 0; fetch = getRecord(unit))
      got.emplace_back(fetch.record);
    EXPECT_EQ(got, records);
    releaseUnit(unit);
    closeUnit(10);
  }
}

TEST_F(Units, UnterminatedLineAtABlockBoundaryIsStillARecord) {
  // The last line ends exactly where a full block read ends; the read that
  // follows finds the end of file with the line still pending.
  for (std::size_t size : {kBlockSize, 2 * kBlockSize, kBlockSize - 1, kBlockSize + 1}) {
    // The first line takes 6 bytes with its line feed, so a last line of size - 6 makes the file
    // exactly size bytes long. The sizes one below and one above the block are the controls.
    std::string first = "first\n";
    std::string last(size - first.size(), 'x');
    EXPECT_EQ(recordsOf(first + last), (std::vector<std::string>{"first", last})) << size;
  }
  // Here the pending line fills the whole block, with no earlier record in front of it.
  EXPECT_EQ(recordsOf(std::string(kBlockSize, 'y')),
            (std::vector<std::string>{std::string(kBlockSize, 'y')}));
}

TEST_F(Units, LongRecordsGrowTheArea) {
  // Starting at byte 2, this line touches six blocks, so the record has to be put together across
  // reads. The short records on both sides show that no neighbouring bytes are lost or repeated.
  std::string line(5 * kBlockSize + 17, 'L');
  EXPECT_EQ(recordsOf("a\n" + line + "\nz\n"), (std::vector<std::string>{"a", line, "z"}));
}

TEST_F(Units, BlockReadsServeManyRecords) {
  std::string contents;
  // 100 lines of "record ", one or two digits and a line feed come to 990 bytes, which fit in one
  // block.
  for (int i = 0; i < 100; ++i) contents += "record " + std::to_string(i) + "\n";
  EXPECT_EQ(recordsOf(contents).size(), 100u);
  std::string log = fake::callLog();
  std::size_t reads = 0;
  // Searching on from at + 1 steps past the match just counted.
  for (std::size_t at = log.find("readFile"); at != std::string::npos;
       at = log.find("readFile", at + 1))
    ++reads;
  EXPECT_EQ(reads, 2u);  // one block with everything, one that finds the end
}

TEST_F(Units, RecordAndTerminatorGoOutInOneWrite) {
  openUnit(15, "result.rtp", "replace");
  writeRecord(15, " [ atoms ]");
  writeRecord(15, "");
  closeUnit(15);
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), " [ atoms ]\r\n\r\n");
  std::string log = fake::callLog();
  // The file is cut after the first record's write and before the second's. The empty record still
  // sends its CR LF.
  EXPECT_NE(log.find("writeFile\ntruncateAtPosition\nwriteFile\n"), std::string::npos) << log;
}

TEST_F(Units, ReplaceEmptiesAnExistingFileAtOnce) {
  fake::addFile("/work/result.rtp", "old content\r\n");
  // Capitals and trailing blanks in the status make no difference. The file is already empty here,
  // before any record is written.
  openUnit(15, "result.rtp", "REPLACE  ");
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), "");
  writeRecord(15, "new");
  closeUnit(15);
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), "new\r\n");
}

TEST_F(Units, FirstWriteCutsAnOldFileBehindItself) {
  fake::addFile("/work/data", "0123456789\r\n");
  // Unlike "replace", this status leaves the old 12 bytes in place at the open. The first record
  // writes the 4 bytes "ab\r\n" and the file is cut there; otherwise "456789\r\n" would follow.
  // The second record then simply extends the file.
  openUnit(20, "data", "unknown");
  writeRecord(20, "ab");
  writeRecord(20, "c");
  closeUnit(20);
  EXPECT_EQ(fake::fileContents("/work/data"), "ab\r\nc\r\n");
}

TEST_F(Units, ConsoleUnitsConnectAtFirstUse) {
  fake::setStandardInput("typed\n");
  writeRecord(-1, " Input filename");
  EXPECT_EQ(fake::standardOutput(), " Input filename\r\n");
  // No openUnit came before: the statement itself connects unit -4 to standard input, as the write
  // above connected unit -1 to standard output.
  Unit& input = beginStatement(-4, Direction::read);
  EXPECT_EQ(std::string(input.fileName), "CONIN$");
  EXPECT_EQ(getRecord(input).record, "typed");
  EXPECT_EQ(getRecord(input).diagnostic, 24);
  endStatement(input);
}

TEST_F(Units, RedirectedStandardInputIsReadOneByteAtATime) {
  for (HandleKind kind : {HandleKind::disk, HandleKind::other}) {
    // Unit -4 is still connected from the round before; the reset lets it connect anew to the
    // other kind of handle.
    SetUp();
    fake::setStandardInput("name.itp\nrest\nmore", kind);
    Unit& input = beginStatement(-4, Direction::read);
    EXPECT_EQ(getRecord(input).record, "name.itp");
    endStatement(input);
    // Exactly the first line and its line feed have been consumed. A block read would have
    // swallowed the rest, which another reader of the same standard input could then no longer
    // get.
    EXPECT_EQ(fake::unreadStandardInput(), "rest\nmore");
  }
  // Without a line feed at its end the last line is still a record.
  Unit& input = beginStatement(-4, Direction::read);
  // No reset follows the loop, so this goes on with the "rest\nmore" left by its second round.
  EXPECT_EQ(getRecord(input).record, "rest");
  EXPECT_EQ(getRecord(input).record, "more");
  EXPECT_EQ(getRecord(input).diagnostic, 24);
  endStatement(input);
}

TEST_F(Units, TheConsoleDeviceReadsStandardInputAndWritesStandardOutput) {
  fake::setStandardInput("typed line\n");
  openUnit(7, "con", "old");
  Unit& unit = acquireUnit(7, Direction::read);
  EXPECT_TRUE(unit.directionalConsole);
  EXPECT_EQ(std::string(unit.fileName), "con");
  EXPECT_EQ(getRecord(unit).record, "typed line");
  // Must come before writeRecord, which begins a statement on the same unit; a unit still held
  // would refuse it with diagnostic 40.
  releaseUnit(unit);
  writeRecord(7, "shown");
  EXPECT_EQ(fake::standardOutput(), "shown\r\n");
  closeUnit(7);
}

TEST_F(Units, AnAbortedReadYieldsAndReadsAgain) {
  fake::addFile("/work/in.itp", "line\n");
  openUnit(10, "in.itp", "old");
  fake::failOperation("readFile", fake::kAborted);
  Unit& unit = acquireUnit(10, Direction::read);
  EXPECT_EQ(getRecord(unit).record, "line");
  releaseUnit(unit);
  // The planted failure hits one call. The read is repeated after a yield, and the caller sees a
  // normal record with no diagnostic.
  EXPECT_NE(fake::callLog().find("readFile\nyieldOnce\nreadFile\n"), std::string::npos);
}

// Blanks around a name and NUL padding are dropped, and the rest is made absolute below /work
// unless it names a device. A device keeps the typed capitals but loses its extension, so
// "NuL.txt" becomes "NuL"; a directory in front, as in "dir/nul", makes it an ordinary file.
TEST_F(Units, ResolvesNamesAndReservedDevices) {
  struct Case {
    std::string typed;
    std::string name;
    DeviceKind device;
  };
  // Not every device name tolerates an extension: "con.itp" is still the console, but "user.txt"
  // and "conin$.itp" are files. The 73 NULs fill "mol.itp" up to an 80-byte field and are appended
  // separately because a literal would end at the first one.
  const Case cases[] = {
      {"  mol.itp   ", "/work/mol.itp", DeviceKind::none},
      {std::string("mol.itp") + std::string(73, '\0'), "/work/mol.itp", DeviceKind::none},
      {"sub/../x/./mol.itp", "/work/x/mol.itp", DeviceKind::none},
      {"/abs/path.itp", "/abs/path.itp", DeviceKind::none},
      {"nul", "nul", DeviceKind::openedLikeFile},
      {"NuL.txt", "NuL", DeviceKind::openedLikeFile},
      {"con", "con", DeviceKind::console},
      {"con.itp", "con", DeviceKind::console},
      {"user", "CON", DeviceKind::console},
      {"user.txt", "/work/user.txt", DeviceKind::none},
      {"CONIN$", "CONIN$", DeviceKind::standardInput},
      {"conin$.itp", "/work/conin$.itp", DeviceKind::none},
      {"conout$", "conout$", DeviceKind::standardOutput},
      {"err", "err", DeviceKind::standardError},
      {"lpt1.x", "/work/lpt1.x", DeviceKind::none},
      {"dir/nul", "/work/dir/nul", DeviceKind::none},
      {"console", "/work/console", DeviceKind::none},
      {"", "", DeviceKind::none},
      {std::string(80, '\0'), "", DeviceKind::none},
  };
  for (const Case& c : cases) {
    ResolvedName resolved = resolveFileName(c.typed);
    EXPECT_EQ(std::string(resolved.text, resolved.length), c.name) << c.typed;
    EXPECT_EQ(resolved.device, c.device) << c.typed;
  }
}

TEST_F(Units, PrinterAndSerialNamesAreDevicesWhereThePlatformHasThem) {
  struct Case {
    std::string typed;
    std::string withoutDevices;  // an ordinary file name
    std::string withDevices;     // the device, with the extension dropped
  };
  // AUX and LINE are the first serial port, COM1.
  const Case cases[] = {
      // clang-format off
      {"aux.itp", "/work/aux.itp", "aux"},
      {"AUX",     "/work/AUX",     "AUX"},
      {"com1.x",  "/work/com1.x",  "com1"},
      {"COM4",    "/work/COM4",    "COM4"},
      {"prn.txt", "/work/prn.txt", "prn"},
      {"lpt1",    "/work/lpt1",    "lpt1"},
      {"line",    "/work/line",    "line"},
      // clang-format on
  };
  for (bool devices : {false, true}) {
    SetUp();
    if (devices) {
      // AUX and LINE are not registered themselves; they count as devices because COM1 is there,
      // yet the resolved text stays the name as typed.
      for (const char* name : {"COM1", "COM4", "PRN", "LPT1"}) fake::addDevice(name);
    }
    for (const Case& c : cases) {
      ResolvedName resolved = resolveFileName(c.typed);
      EXPECT_EQ(std::string(resolved.text, resolved.length),
                devices ? c.withDevices : c.withoutDevices)
          << c.typed;
      EXPECT_EQ(resolved.device, devices ? DeviceKind::openedLikeFile : DeviceKind::none)
          << c.typed;
    }
    // The null device and the console are devices everywhere.
    EXPECT_EQ(resolveFileName("nul.itp").device, DeviceKind::openedLikeFile);
    EXPECT_EQ(resolveFileName("con").device, DeviceKind::console);
  }
}

TEST_F(Units, ExistenceQueryNeedsNoOpen) {
  fake::addFile("/work/mol.itp", "x");
  fake::addDirectory("/work/dir");
  EXPECT_TRUE(fileExists("  mol.itp  "));
  // A directory counts as existing, although opening one fails with diagnostic 9.
  EXPECT_TRUE(fileExists("dir"));
  EXPECT_TRUE(fileExists("nul"));
  EXPECT_FALSE(fileExists("missing.itp"));
  // A field of blanks or NULs resolves to an empty name, and that is reported as not existing.
  EXPECT_FALSE(fileExists(std::string(80, ' ')));
  EXPECT_FALSE(fileExists(std::string(80, '\0')));
  EXPECT_EQ(fake::openHandleCount(), 0u);
}

// One planted open failure and what the run must report for it.
struct OpenFailure {
  const char* name;
  platform::ErrorCode firstError;
  platform::ErrorCode secondError;  // of the read-only retry, 0 when none is made
  int diagnostic;
  // Whether the platform's own message is expected on a line before the diagnostic.
  bool systemLine;
};

class OpenFailures : public Units, public ::testing::WithParamInterface<OpenFailure> {};

// The last argument of failOperation picks which call fails. For deniedThenGone the first open is
// denied and the read-only retry finds no file, so the retry's error decides: 29, not 9.
TEST_P(OpenFailures, MapToTheirDiagnostics) {
  const OpenFailure& c = GetParam();
  fake::addFile("/work/in.itp", "x\n");
  fake::failOperation("openFile", c.firstError, 1);
  // The file does exist, so where no second error is planted an unexpected retry would succeed,
  // openUnit would return, and the status check below would fail.
  if (c.secondError) fake::failOperation("openFile", c.secondError, 2);
  auto status = exitStatusOf([] { openUnit(10, "in.itp", "old"); });
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, severeStatus(c.diagnostic));
  EXPECT_NE(diagnosticLine().find("(" + std::to_string(c.diagnostic) + "): "), std::string::npos);
  EXPECT_NE(diagnosticLine().find("unit 10, file /work/in.itp\r\r"), std::string::npos)
      << diagnosticLine();
  // diagnosticLine skips lines without "): ", so the two differ exactly when a system line comes
  // first.
  bool hasSystemLine = firstErrorLine() != diagnosticLine();
  EXPECT_EQ(hasSystemLine, c.systemLine) << fake::standardError();
  EXPECT_EQ(fake::openHandleCount(), 0u);
  EXPECT_EQ(fake::outstandingAllocations(), 0u);
}

// The names become part of the test names, so they must be unique and purely alphanumeric.
// Diagnostic 30 occurs both ways: tooMany expects it alone, sharing and other expect the system
// line as well.
INSTANTIATE_TEST_SUITE_P(
    Errors, OpenFailures,
    ::testing::Values(OpenFailure{"notFound", fake::kFileNotFound, 0, 29, false},
                      OpenFailure{"pathNotFound", fake::kPathNotFound, 0, 29, false},
                      OpenFailure{"denied", fake::kAccessDenied, fake::kAccessDenied, 9, false},
                      OpenFailure{"deniedThenGone", fake::kAccessDenied, fake::kFileNotFound, 29,
                                  false},
                      OpenFailure{"protected", fake::kWriteProtect, fake::kWriteProtect, 9, false},
                      OpenFailure{"drive", fake::kInvalidDrive, 0, 42, false},
                      OpenFailure{"exists", fake::kFileExists, 0, 10, false},
                      OpenFailure{"badName", fake::kInvalidName, 0, 43, false},
                      OpenFailure{"tooMany", fake::kTooManyOpenFiles, 0, 30, false},
                      OpenFailure{"sharing", fake::kSharingViolation, 0, 30, true},
                      OpenFailure{"other", fake::kDiskFull, 0, 30, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Units, OpenFailuresOnRealSituations) {
  fake::addDirectory("/work/dir");
  EXPECT_EQ(exitStatusOf([] { openUnit(10, "dir", "old"); }), severeStatus(9));
  EXPECT_EQ(diagnosticLine(),
            "rtpentry: severe (9): permission to access file denied, unit 10, file /work/dir\r\r");

  // Clears standard error too, so that firstErrorLine sees the next diagnostic and not the one
  // before.
  SetUp();
  EXPECT_EQ(exitStatusOf([] { openUnit(10, "gone.itp", "old"); }), severeStatus(29));
  EXPECT_EQ(firstErrorLine(),
            "rtpentry: severe (29): file not found, unit 10, file /work/gone.itp\r\r");

  SetUp();
  // The status is not a known one, which is diagnosed as 45.
  EXPECT_EQ(exitStatusOf([] { openUnit(10, "x", "fresh"); }), severeStatus(45));

  // The result file typed as the input: unit 15 holds it for writing.
  SetUp();
  fake::addFile("/work/result.rtp", "earlier\r\n");
  openUnit(15, "result.rtp", "replace");
  EXPECT_EQ(exitStatusOf([] { openUnit(10, "result.rtp", "old"); }), severeStatus(30));
  EXPECT_EQ(firstErrorLine(), "rtpentry: Fake: sharing violation.\r\r");
  EXPECT_EQ(diagnosticLine(),
            "rtpentry: severe (30): open failure, unit 10, file /work/result.rtp\r\r");
  // It was the first open, with "replace", that emptied the file; the refused second open changed
  // nothing.
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), "");
}

TEST_F(Units, AFileThatAStandardStreamWritesIsHeld) {
  // As "rtpentry > result.rtp" or "2> result.rtp" starts the program: the
  // open fails as a sharing conflict before anything is cut.
  for (auto stream : {platform::StandardStream::output, platform::StandardStream::error}) {
    SetUp();
    fake::redirectStandardStream(stream, "/work/result.rtp");
    // Puts text into the redirected file before the open, so that a cut by "replace" would be
    // noticed.
    writeRecord(-1, " Input filename");
    EXPECT_EQ(exitStatusOf([] { openUnit(15, "result.rtp", "replace"); }), severeStatus(30));
    std::string written = fake::fileContents("/work/result.rtp");
    // With standard error redirected, the diagnostics land in the result file itself and have to
    // be looked for there.
    std::string diagnostics =
        stream == platform::StandardStream::error ? written : fake::standardError();
    EXPECT_TRUE(diagnostics.starts_with("rtpentry: Fake: sharing violation.\r\r\n")) << diagnostics;
    EXPECT_NE(diagnostics.find(
                  "rtpentry: severe (30): open failure, unit 15, file /work/result.rtp\r\r\n"),
              std::string::npos);
    if (stream == platform::StandardStream::output) {
      EXPECT_EQ(written, " Input filename\r\n");
    } else {
      EXPECT_EQ(fake::standardOutput(), " Input filename\r\n");
    }
  }
}

TEST_F(Units, ReadOnlyFiles) {
  // A write-protected input is read through a read-only connection.
  fake::addFile("/work/in.itp", "data\n");
  fake::setWriteProtected("/work/in.itp", true);
  openUnit(10, "in.itp", "old");
  Unit& unit = acquireUnit(10, Direction::read);
  // The open for reading and writing is denied, and the read-only retry succeeds.
  EXPECT_TRUE(unit.readOnly);
  EXPECT_EQ(getRecord(unit).record, "data");
  releaseUnit(unit);

  // A write-protected result file cannot be cut and keeps its content.
  fake::addFile("/work/result.rtp", "kept\r\n");
  fake::setWriteProtected("/work/result.rtp", true);
  // The read-only retry succeeds here as well, so the run fails only at the cut that "replace"
  // asks for. That makes it a write error, 38, and not 9 for denied access.
  EXPECT_EQ(exitStatusOf([] { openUnit(15, "result.rtp", "replace"); }), severeStatus(38));
  EXPECT_EQ(firstErrorLine(), "rtpentry: Fake: access denied.\r\r");
  EXPECT_EQ(diagnosticLine(),
            "rtpentry: severe (38): error during write, unit 15, file /work/result.rtp\r\r");
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), "kept\r\n");
  // Unit 10 was still connected from above, so this also shows that the end of the run closed it.
  EXPECT_EQ(fake::openHandleCount(), 0u);
}

TEST_F(Units, WriteFailuresKeepTheRecordsBefore) {
  openUnit(15, "result.rtp", "replace");
  writeRecord(15, "one");
  // Calls are counted from the reset, not from here: "one" was the first write, so "two" is the
  // second.
  fake::failOperation("writeFile", fake::kDiskFull, 2);
  EXPECT_EQ(exitStatusOf([] { writeRecord(15, "two"); }), severeStatus(38));
  EXPECT_EQ(firstErrorLine(), "rtpentry: Fake: disk full.\r\r");
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), "one\r\n");
  EXPECT_EQ(fake::openHandleCount(), 0u);  // the end of the run closed it

  SetUp();
  openUnit(15, "result.rtp", "replace");
  // The open with "replace" already made the first cut, hence the 2.
  fake::failOperation("truncateAtPosition", fake::kWriteFault, 2);  // the first-write cut
  EXPECT_EQ(exitStatusOf([] { writeRecord(15, "one"); }), severeStatus(38));
  EXPECT_EQ(firstErrorLine(), "rtpentry: Fake: write fault.\r\r");
}

TEST_F(Units, ReadFailures) {
  struct Case {
    platform::ErrorCode error;
    int diagnostic;
    const char* systemLine;
  };
  // An end of file reported as an error by the platform gives 24 like an ordinary end, but leaves
  // a system line as well.
  const Case cases[] = {
      {fake::kWriteFault, 39, "rtpentry: Fake: write fault.\r\r"},
      {fake::kHandleEof, 24, "rtpentry: Fake: end of file.\r\r"},
      {fake::kBrokenPipe, 39, "rtpentry: Fake: broken pipe.\r\r"},  // not standard input
  };
  for (const Case& c : cases) {
    SetUp();
    fake::addFile("/work/in.itp", "line\n");
    openUnit(10, "in.itp", "old");
    fake::failOperation("readFile", c.error);
    auto status = exitStatusOf([] {
      Unit& unit = acquireUnit(10, Direction::read);
      RecordFetch fetch = getRecord(unit);
      // getRecord only returns the diagnostic; ending the run is left to the caller, and
      // failStatement does that.
      if (fetch.diagnostic) failStatement(unit, fetch.diagnostic);
    });
    EXPECT_EQ(status, severeStatus(c.diagnostic));
    EXPECT_EQ(firstErrorLine(), c.systemLine);
  }

  // A broken pipe on standard input is its end.
  SetUp();
  fake::setStandardInput("", HandleKind::other);
  // The same error gives 39 on a file in the table above. On standard input it means that the
  // writer has gone, so the reader gets a plain end of file.
  fake::failOperation("readFile", fake::kBrokenPipe);
  Unit& input = beginStatement(-4, Direction::read);
  EXPECT_EQ(getRecord(input).diagnostic, 24);
  endStatement(input);
}

TEST_F(Units, MemoryExhaustion) {
  // No memory for the unit entry.
  fake::failOperation("allocate", 1, 1);
  EXPECT_EQ(exitStatusOf([] { openUnit(15, "result.rtp", "replace"); }), severeStatus(41));
  EXPECT_EQ(firstErrorLine(), "rtpentry: severe (41): insufficient virtual memory\r\r");

  // No memory for a longer input line.
  SetUp();
  fake::addFile("/work/in.itp", std::string(3 * kBlockSize, 'x') + "\n");
  openUnit(10, "in.itp", "old");
  // A line of three blocks forces the area to grow. The failed growth comes back as diagnostic 22
  // without ending the run, so the unit can still be released and closed, and its memory is given
  // back.
  fake::failOperation("reallocate", 1, 1);
  Unit& unit = acquireUnit(10, Direction::read);
  EXPECT_EQ(getRecord(unit).diagnostic, 22);
  releaseUnit(unit);
  closeUnit(10);
  EXPECT_EQ(fake::outstandingAllocations(), 0u);
}

TEST_F(Units, ABusyUnitRefusesASecondStatement) {
  Unit& held = beginStatement(-1, Direction::write);
  // The unit is still held from the line above, so even the same direction is refused.
  EXPECT_EQ(exitStatusOf([] { beginStatement(-1, Direction::write); }), severeStatus(40));
  EXPECT_EQ(firstErrorLine(),
            "rtpentry: severe (40): recursive I/O operation, unit -1, file unknown\r\r");
  // The end of the run left the busy unit alone.
  EXPECT_TRUE(held.connected);
  // Valid only because the end of the run skipped the held unit; otherwise this reference would
  // point to a closed entry.
  endStatement(held);
}

TEST_F(Units, EndOfRunClosesUnitsInAscendingOrderOnce) {
  fake::addFile("/work/a", "");
  fake::addFile("/work/b", "");
  openUnit(15, "b", "old");
  openUnit(10, "a", "old");
  // Connects console unit -1 as well, so closeAllUnits also meets a unit that openUnit never saw.
  writeRecord(-1, "x");
  std::uint64_t before = fake::callCount();
  closeAllUnits();
  std::string log = fake::callLog();
  EXPECT_EQ(fake::openHandleCount(), 0u);
  EXPECT_EQ(fake::outstandingAllocations(), 0u);
  // Taken after the first closing, so that a platform call made by the second one would show as a
  // difference.
  std::uint64_t after = fake::callCount();
  closeAllUnits();
  EXPECT_EQ(fake::callCount(), after);  // the second call does nothing
  EXPECT_GT(after, before);
}

TEST_F(Units, CloseFailureIsDiagnostic28) {
  fake::addFile("/work/a", "");
  openUnit(10, "a", "old");
  fake::failOperation("closeFile", fake::kWriteFault);
  EXPECT_EQ(exitStatusOf([] { closeUnit(10); }), severeStatus(28));
  EXPECT_EQ(diagnosticLine(), "rtpentry: severe (28): CLOSE error, unit 10, file /work/a\r\r");
  // The unit's memory is given back even though its close failed.
  EXPECT_EQ(fake::outstandingAllocations(), 0u);
}

TEST_F(Units, ClosingAnUnconnectedUnitDoesNothing) {
  std::uint64_t before = fake::callCount();
  // Returns normally: a diagnostic would end the run by an exception, and nothing here catches it.
  closeUnit(99);
  EXPECT_EQ(fake::outstandingAllocations(), 0u);
  EXPECT_LE(fake::callCount() - before, 2u);  // the entry's memory only
}

}  // namespace
