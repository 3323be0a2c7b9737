// Records over the fake platform: the bytes of records, end of file, and
// the failures of reading and writing with their diagnostics.
#include "recordio/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake.h"
#include "recordio/connection.h"
#include "tests/support/fake_session.h"
#include "tests/support/unit_records.h"

namespace {

using namespace recordio;
using platform::HandleKind;
namespace fake = platform::fake;
using testing_support::exitStatusOf;
using testing_support::firstErrorLine;
using testing_support::writeRecord;

// Adds nothing to the session but a name for the suite; the parameterised fixtures below derive
// from it and so run over the same fake platform.
class Records : public testing_support::FakeSession {};

// Every record of a topology with these contents, read through unit 10.
std::vector<std::string> recordsOf(const std::string& contents) {
  fake::addFile("/work/in.itp", contents);
  // The relative name finds the file under /work, where the fake file was put.
  openUnit(10, "in.itp", "old");
  return testing_support::remainingRecords(10);
}

TEST_F(Records, InputIsCutIntoRecordsAtLineFeeds) {
  struct Case {
    const char* name;
    std::string contents;
    std::vector<std::string> records;
  };
  // One CR directly before the line feed goes with it, and no other: "\r\r\n" leaves "\r", and the
  // CR inside "a\rb" stays. At the end of the file a last CR is dropped even without a line feed.
  // Ctrl-Z ends the input only when it is the whole line; "\x1A\x1A" is an ordinary record.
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

TEST_F(Records, AStreamEndsItsLinesOnlyAtLineFeeds) {
  // A FIFO whose writer sends its bytes in pieces: a read that returns less
  // than asked is no line end there, unlike at the end of a disk file.
  const std::string contents = "Molecular name is typical\r\nsecond\n\nlast";
  const std::vector<std::string> records = {"Molecular name is typical", "second", "", "last"};
  // Pieces of 1 byte part the CR from its line feed and make each read short; 50 exceeds the 39
  // bytes of the text, so everything can come in one read that still fills no block.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{50}, kBlockSize}) {
    SCOPED_TRACE(piece);
    fake::addPipe("/work/in.fifo", contents, piece);
    openUnit(10, "in.fifo", "old");
    // Taken only to look at the connection, and released before the records are read through it.
    Unit& unit = acquireUnit(10, Direction::read);
    EXPECT_TRUE(unit.readOnly);  // a pipe goes one way
    releaseUnit(unit);
    EXPECT_EQ(testing_support::remainingRecords(10), records);
  }
}

TEST_F(Records, UnterminatedLineAtABlockBoundaryIsStillARecord) {
  // The last line ends exactly where a full block read ends; the read that
  // follows finds the end of file with the line still pending.
  for (std::size_t size : {kBlockSize, 2 * kBlockSize, kBlockSize - 1, kBlockSize + 1}) {
    // These 6 bytes count towards the size: for kBlockSize the last line has kBlockSize - 6 bytes,
    // and the two together fill one block exactly.
    std::string first = "first\n";
    std::string last(size - first.size(), 'x');
    EXPECT_EQ(recordsOf(first + last), (std::vector<std::string>{"first", last})) << size;
  }
  // Here the pending line is the whole block, with no line feed before it.
  EXPECT_EQ(recordsOf(std::string(kBlockSize, 'y')),
            (std::vector<std::string>{std::string(kBlockSize, 'y')}));
}

// The records of unit 10 after requireTerminatedLines, then 'E' where a
// read ended the run with diagnostic 24. `piece` > 0 reads a FIFO whose
// writer sends pieces of that size.
std::vector<std::string> terminatedRecordsOf(const std::string& contents, std::size_t piece = 0) {
  // Each call starts from fresh units and a fresh fake platform, because the call before it ended
  // its run and used the same unit and path.
  recordio::resetUnitsForTesting();
  fake::reset();
  if (piece) {
    fake::addPipe("/work/in.itp", contents, piece);
  } else {
    fake::addFile("/work/in.itp", contents);
  }
  openUnit(10, "in.itp", "old");
  // Must follow openUnit, since opening the unit again drops the requirement.
  requireTerminatedLines(10);
  std::vector<std::string> records;
  for (;;) {
    // Lives outside the lambda so that the record outlasts the statement; a failed read leaves
    // through failStatement and does not set it.
    std::string record;
    const auto status = exitStatusOf([&record] {
      Unit& unit = beginStatement(10, Direction::read);
      const RecordFetch fetched = getRecord(unit);
      if (fetched.failure) failStatement(unit, *fetched.failure);
      record = fetched.record;
      releaseUnit(unit);
    });
    // A status means that the run ended inside the lambda, which is the only way out of this loop.
    // Its low byte 0x18 is 24, the number in the message.
    if (status) {
      EXPECT_EQ(*status, 0xC0000018u);
      EXPECT_EQ(firstErrorLine(),
                "rtpentry: severe (24): end-of-file during read, unit 10, file /work/in.itp\r\r");
      // None of the texts has a line "E", so the mark cannot pass for a record.
      records.push_back("E");
      return records;
    }
    records.push_back(record);
  }
}

// Where an ordinary unit delivers an unterminated last line, this one reports the end of file in
// its place. Only a line feed completes a line: the last "b\r" of the cut case is dropped although
// its CR has arrived. Within this test the name Records means the list type and hides the fixture.
TEST_F(Records, AUnitOfTerminatedLinesTakesALastLineWithoutLineFeedForACut) {
  using Records = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string contents;
    Records records;
  };
  // "first\n" adds 6 bytes, which brings the contents to one full block.
  const std::string block(kBlockSize - 6, 'x');
  const Case cases[] = {
      {"lf", "a\nb\n", {"a", "b", "E"}},
      {"crlf", "a\r\nb\r\n", {"a", "b", "E"}},
      {"empty last line", "a\n\n", {"a", "", "E"}},
      {"last line without lf", "a\nb", {"a", "E"}},
      {"cut between cr and lf", "a\r\nb\r", {"a", "E"}},
      {"a lone cr", "a\n\r", {"a", "E"}},
      {"blanks", "a\n   ", {"a", "E"}},
      {"one line without lf", "b", {"E"}},
      {"nothing", "", {"E"}},
      // The read after a full block finds the end behind the line.
      {"at a block boundary", "first\n" + block, {"first", "E"}},
      {"whole lines up to a block boundary", "first\n" + block + "\nlast", {"first", block, "E"}},
      {"longer than a block", std::string(2 * kBlockSize + 5, 'x'), {"E"}},
      {"ctrl-z ends the input", "a\n\x1A", {"a", "E"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminatedRecordsOf(c.contents), c.records);
  }
  // A stream likewise, whatever its pieces.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, kBlockSize}) {
    SCOPED_TRACE(piece);
    // In pieces of 1 byte the line feed arrives in a read of its own, so "b" must wait as pending
    // and not be taken for cut too early.
    EXPECT_EQ(terminatedRecordsOf("a\nb\n", piece), (Records{"a", "b", "E"}));
    EXPECT_EQ(terminatedRecordsOf("a\nb", piece), (Records{"a", "E"}));
  }
}

// The requirement belongs to the connection, not to the unit number: opening the unit again,
// without closing it first, clears it, and the unterminated "b" is a record once more.
TEST_F(Records, AConnectionAnewDeliversALastLineWithoutLineFeedAgain) {
  fake::addFile("/work/in.itp", "a\nb");
  openUnit(10, "in.itp", "old");
  requireTerminatedLines(10);
  openUnit(10, "in.itp", "old");
  EXPECT_EQ(testing_support::remainingRecords(10), (std::vector<std::string>{"a", "b"}));
}

// The line spans more than five blocks, so the area has to grow while keeping the text gathered so
// far; "z" shows that cutting goes on correctly behind it.
TEST_F(Records, LongRecordsGrowTheArea) {
  std::string line(5 * kBlockSize + 17, 'L');
  EXPECT_EQ(recordsOf("a\n" + line + "\nz\n"), (std::vector<std::string>{"a", line, "z"}));
}

TEST_F(Records, BlockReadsServeManyRecords) {
  std::string contents;
  // These are 990 bytes in all, few enough for one block.
  for (int i = 0; i < 100; ++i) contents += "record " + std::to_string(i) + "\n";
  EXPECT_EQ(recordsOf(contents).size(), 100u);
  std::string log = fake::callLog();
  std::size_t reads = 0;
  for (std::size_t at = log.find("readFile"); at != std::string::npos;
       at = log.find("readFile", at + 1))
    ++reads;
  EXPECT_EQ(reads, 2u);  // one block with everything, one that finds the end
}

TEST_F(Records, RecordAndTerminatorGoOutInOneWrite) {
  openUnit(15, "result.rtp", "replace");
  writeRecord(15, " [ atoms ]");
  writeRecord(15, "");
  closeUnit(15);
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), " [ atoms ]\r\n\r\n");
  std::string log = fake::callLog();
  // A separate write for CR and LF would show as a further writeFile before the cut. The second
  // record follows without a cut of its own.
  EXPECT_NE(log.find("writeFile\ntruncateAtPosition\nwriteFile\n"), std::string::npos) << log;
}

TEST_F(Records, FirstWriteCutsAnOldFileBehindItself) {
  fake::addFile("/work/data", "0123456789\r\n");
  openUnit(20, "data", "unknown");
  writeRecord(20, "ab");
  writeRecord(20, "c");
  closeUnit(20);
  // Without the cut the old tail would stay: 7 new bytes over 12 old ones would give
  // "ab\r\nc\r\n789\r\n".
  EXPECT_EQ(fake::fileContents("/work/data"), "ab\r\nc\r\n");
}

TEST_F(Records, StandardOutputAppendedToAnAppendOnlyFileKeepsWhatWasThere) {
  // "rtpentry >> log" on a log that may only be appended to: the first
  // write's cut has nothing to cut, and must not fail for the refusal.
  fake::addFile("/work/log", "earlier\r\n");
  fake::setAppendOnly("/work/log", true);
  fake::appendStandardStream(platform::StandardStream::output, "/work/log");
  // Unit -1 is standard output and is written here without an openUnit.
  writeRecord(-1, "one");
  writeRecord(-1, "two");
  EXPECT_EQ(fake::fileContents("/work/log"), "earlier\r\none\r\ntwo\r\n");
  EXPECT_EQ(fake::standardError(), "");
}

class RedirectedStandardInput : public Records, public ::testing::WithParamInterface<HandleKind> {};

// Standard input gives up nothing behind the line feed of the record asked for, whereas unit 10
// reads whole blocks ahead.
TEST_P(RedirectedStandardInput, IsReadOneByteAtATime) {
  fake::setStandardInput("name.itp\nrest\nmore", GetParam());
  Unit& input = beginStatement(-4, Direction::read);
  EXPECT_EQ(getRecord(input).record, "name.itp");
  releaseUnit(input);
  // A block read would have taken these bytes too, even from a disk file.
  EXPECT_EQ(fake::unreadStandardInput(), "rest\nmore");
  // Without a line feed at its end the last line is still a record.
  Unit& again = beginStatement(-4, Direction::read);
  // One statement can fetch several records: the unterminated "more" counts as one, and only the
  // call after it reports the end.
  EXPECT_EQ(getRecord(again).record, "rest");
  EXPECT_EQ(getRecord(again).record, "more");
  EXPECT_EQ(getRecord(again).failure, Diagnostic::endOfFile);
  releaseUnit(again);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RedirectedStandardInput,
                         ::testing::Values(HandleKind::disk, HandleKind::other),
                         [](const auto& info) {
                           // GoogleTest builds the test names from this text, so it must differ
                           // for each value and hold no blanks or punctuation.
                           return std::string(info.param == HandleKind::disk ? "disk" : "pipe");
                         });

TEST_F(Records, AnAbortedReadYieldsAndReadsAgain) {
  fake::addFile("/work/in.itp", "line\n");
  openUnit(10, "in.itp", "old");
  // getRecord yields and repeats the aborted read itself, so its caller sees the record and no
  // failure.
  fake::failOperation("readFile", fake::kAborted);
  Unit& unit = acquireUnit(10, Direction::read);
  EXPECT_EQ(getRecord(unit).record, "line");
  releaseUnit(unit);
  EXPECT_NE(fake::callLog().find("readFile\nyieldOnce\nreadFile\n"), std::string::npos);
}

TEST_F(Records, WriteFailuresKeepTheRecordsBefore) {
  openUnit(15, "result.rtp", "replace");
  writeRecord(15, "one");
  // "one" took the first writeFile call, so the failure meets the write of "two", of which nothing
  // may reach the file.
  fake::failOperation("writeFile", fake::kDiskFull, 2);
  EXPECT_EQ(exitStatusOf([] { writeRecord(15, "two"); }), severeStatus(Diagnostic::writeError));
  EXPECT_EQ(firstErrorLine(), "rtpentry: Fake: disk full.\r\r");
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), "one\r\n");
  EXPECT_EQ(fake::openHandleCount(), 0u);  // the end of the run closed it
}

TEST_F(Records, AFailedCutAfterTheFirstWriteIsAWriteError) {
  openUnit(15, "result.rtp", "replace");
  fake::failOperation("truncateAtPosition", fake::kWriteFault, 2);  // the first-write cut
  // The record's own write succeeds here; a refused cut behind it still ends the run as a write
  // error, with the system's text on the first line.
  EXPECT_EQ(exitStatusOf([] { writeRecord(15, "one"); }), severeStatus(Diagnostic::writeError));
  EXPECT_EQ(firstErrorLine(), "rtpentry: Fake: write fault.\r\r");
}

// One way for a read to fail: `error` is what the fake readFile fails with, `diagnostic` decides
// the exit status, and `systemLine` is the text expected first on standard error. `name` becomes
// part of the test name.
struct ReadFailure {
  const char* name;
  platform::ErrorCode error;
  Diagnostic diagnostic;
  const char* systemLine;
};

class ReadFailures : public Records, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(ReadFailures, MapToTheirDiagnostics) {
  const ReadFailure& c = GetParam();
  fake::addFile("/work/in.itp", "line\n");
  openUnit(10, "in.itp", "old");
  fake::failOperation("readFile", c.error);
  auto status = exitStatusOf([] {
    Unit& unit = acquireUnit(10, Direction::read);
    RecordFetch fetch = getRecord(unit);
    // Ends the run, so no release of the unit follows; the status compared below exists only
    // because of this call.
    if (fetch.failure) failStatement(unit, *fetch.failure);
  });
  EXPECT_EQ(status, severeStatus(c.diagnostic));
  EXPECT_EQ(firstErrorLine(), c.systemLine);
}

// An end of file that arrives as a platform error gets the same diagnostic as a plain end, but the
// system's line is printed first. At a plain end, as in terminatedRecordsOf, the first line is
// that of the diagnostic itself.
INSTANTIATE_TEST_SUITE_P(
    Errors, ReadFailures,
    ::testing::Values(ReadFailure{"fault", fake::kWriteFault, Diagnostic::readError,
                                  "rtpentry: Fake: write fault.\r\r"},
                      ReadFailure{"endOfFile", fake::kHandleEof, Diagnostic::endOfFile,
                                  "rtpentry: Fake: end of file.\r\r"},
                      // A broken pipe is the end only on standard input.
                      ReadFailure{"brokenPipe", fake::kBrokenPipe, Diagnostic::readError,
                                  "rtpentry: Fake: broken pipe.\r\r"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Records, ABrokenPipeOnStandardInputIsItsEnd) {
  fake::setStandardInput("", HandleKind::other);
  // The same error is a readError on unit 10 above. A pipe whose writer has gone reports its end
  // this way, so on standard input it counts as the end of file.
  fake::failOperation("readFile", fake::kBrokenPipe);
  Unit& input = beginStatement(-4, Direction::read);
  EXPECT_EQ(getRecord(input).failure, Diagnostic::endOfFile);
  releaseUnit(input);
}

TEST_F(Records, NoMemoryForALongerLine) {
  fake::addFile("/work/in.itp", std::string(3 * kBlockSize, 'x') + "\n");
  openUnit(10, "in.itp", "old");
  // The line fills three blocks, so the area has to grow, and its first growth is refused.
  fake::failOperation("reallocate", 1, 1);
  Unit& unit = acquireUnit(10, Direction::read);
  // The lack of memory comes back as a failure of this record and does not end the run by itself,
  // so the unit can still be released and closed.
  EXPECT_EQ(getRecord(unit).failure, Diagnostic::inputRecordTooLong);
  releaseUnit(unit);
  closeUnit(10);
  // A refused growth must leave the old area with the unit, or closing could not free it.
  EXPECT_EQ(fake::outstandingAllocations(), 0u);
}

}  // namespace
