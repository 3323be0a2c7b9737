// Units over the real system: records of real files, and the failures of
// opening real objects. A diagnostic ends the process, so those cases run
// as death tests in a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recordio/units.h"
#include "tests/support/process.h"

namespace {

using namespace recordio;
using testing_support::ScratchDirectory;

// Writes the bytes to a real file and reads them back through unit 10 until a diagnostic comes.
// The unit is closed at the end, so one test can call this repeatedly with the same directory.
std::vector<std::string> recordsOf(const ScratchDirectory& dir, const std::string& contents) {
  dir.write("in.itp", contents);
  std::string path = (dir.path() / "in.itp").string();
  openUnit(10, path, "old");
  std::vector<std::string> records;
  // The unit stays held for the whole loop and is released before the close.
  Unit& unit = acquireUnit(10, Direction::read);
  for (;;) {
    RecordFetch fetch = getRecord(unit);
    if (fetch.diagnostic) {
      // 24 is end-of-file, the expected way out. Another diagnostic fails the test but still
      // leaves the loop, so a read error cannot make it spin.
      EXPECT_EQ(fetch.diagnostic, 24);
      break;
    }
    // Each record becomes a string of its own, which stays valid through later reads and the
    // close.
    records.emplace_back(fetch.record);
  }
  releaseUnit(unit);
  closeUnit(10);
  return records;
}

TEST(SystemUnits, RecordsOfRealFiles) {
  ScratchDirectory dir;
  EXPECT_EQ(recordsOf(dir, "a\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(recordsOf(dir, "a\r\nb\r\n"), (std::vector<std::string>{"a", "b"}));
  // A line holding only control-Z (0x1A) ends the input, so the b after it is not returned.
  EXPECT_EQ(recordsOf(dir, "a\n\x1A\nb\n"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(recordsOf(dir, "a\nlast"), (std::vector<std::string>{"a", "last"}));
  // The unterminated last line ends exactly at the end of a full block.
  std::string tail(kBlockSize - 2, 't');
  // The a and its newline take 2 bytes, which brings the file to exactly kBlockSize.
  EXPECT_EQ(recordsOf(dir, "a\n" + tail), (std::vector<std::string>{"a", tail}));
}

TEST(SystemUnits, TwentyMegabyteLine) {
  ScratchDirectory dir;
  std::string line(20 * 1024 * 1024, 'w');
  // One different letter fixes a position in the line. With equal letters throughout, pieces
  // joined in the wrong order would go unnoticed.
  line[12345] = 'x';
  std::vector<std::string> records = recordsOf(dir, "first\n" + line + "\nlast\n");
  // Stops the test here on a wrong count, because the next lines index into the vector.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1], line);
  EXPECT_EQ(records[2], "last");
}

TEST(SystemUnits, ReplaceCreatesAndEmptiesAndWritesCrLf) {
  ScratchDirectory dir;
  dir.write("result.rtp", "an earlier, longer result\r\n");
  std::string path = (dir.path() / "result.rtp").string();
  openUnit(15, path, "replace");
  // The open itself empties the file, before any record is written.
  EXPECT_EQ(dir.read("result.rtp"), "");
  Unit& unit = beginStatement(15, Direction::write);
  // The caller puts the text in the unit's area and passes only its length to putRecord, which
  // supplies the line end: 5 bytes become 7 in the file.
  std::memcpy(unit.area.bytes, "entry", 5);
  EXPECT_EQ(putRecord(unit, 5), 0);
  endStatement(unit);
  closeUnit(15);
  // The old content had 27 bytes, so any remainder of it would show after the new 7.
  EXPECT_EQ(dir.read("result.rtp"), "entry\r\n");
}

TEST(SystemUnits, NamesAreMadeAbsoluteAsText) {
  std::string cwd = std::filesystem::current_path().string();
  // Outer blanks go, the single dot is dropped and the double dot cancels b. The test creates
  // neither a nor b, since only the text is worked on.
  ResolvedName resolved = resolveFileName("  a/./b/../c.itp  ");
  EXPECT_EQ(std::string(resolved.text, resolved.length), cwd + "/a/c.itp");
  EXPECT_TRUE(fileExists(" nul "));
  // A directory counts as existing here, although opening one is refused with diagnostic 9.
  EXPECT_TRUE(fileExists(cwd));
  EXPECT_FALSE(fileExists("surely-no-such-file.itp"));
}

using SystemUnitsDeathTest = ::testing::Test;

// Both opens happen in the child process, so the parent holds neither unit afterwards. The
// system's own error text comes on a line before the diagnostic.
TEST(SystemUnitsDeathTest, ASecondOpenOfAHeldFileIsASharingFailure) {
  ScratchDirectory dir;
  std::string path = (dir.path() / "result.rtp").string();
  EXPECT_EXIT(
      {
        openUnit(15, path, "replace");
        openUnit(10, path, "old");
      },
      ::testing::ExitedWithCode(30),
      "^rtpentry: Resource temporarily unavailable\r\r\nrtpentry: severe \\(30\\): open failure, "
      "unit 10, file .*result.rtp\r\r\nImage  ");
}

TEST(SystemUnitsDeathTest, ADirectoryIsRefused) {
  ScratchDirectory dir;
  std::string path = dir.path().string();
  EXPECT_EXIT(openUnit(10, path, "old"), ::testing::ExitedWithCode(9),
              "^rtpentry: severe \\(9\\): permission to access file denied, unit 10, file " + path +
                  "\r\r\n");
}

// The exit code is the low byte of the status word: 0xC0000018 for end-of-file gives 0x18, which
// is 24.
TEST(SystemUnitsDeathTest, AMissingFileAndTheNullDevice) {
  ScratchDirectory dir;
  std::string path = (dir.path() / "gone.itp").string();
  EXPECT_EXIT(openUnit(10, path, "old"), ::testing::ExitedWithCode(29),
              "^rtpentry: severe \\(29\\): file not found, unit 10, file " + path + "\r\r\n");
  // The null device opens as an old file, and its first read already meets the end. The message
  // shows the name as nul, with no directory in front.
  EXPECT_EXIT(
      {
        openUnit(10, "nul", "old");
        Unit& unit = acquireUnit(10, Direction::read);
        RecordFetch fetch = getRecord(unit);
        failStatement(unit, fetch.diagnostic);
      },
      ::testing::ExitedWithCode(24),
      "^rtpentry: severe \\(24\\): end-of-file during read, unit 10, file nul\r\r\n");
}

TEST(SystemUnitsDeathTest, AReadOnlyResultFileKeepsItsContent) {
  if (geteuid() == 0) GTEST_SKIP() << "permission bits refuse root nothing; the fake covers this";
  ScratchDirectory dir;
  dir.write("result.rtp", "kept\r\n");
  std::filesystem::permissions(dir.path() / "result.rtp", std::filesystem::perms::owner_read);
  std::string path = (dir.path() / "result.rtp").string();
  // Unlike the patterns above, this one has no leading anchor, so other text may come before the
  // diagnostic.
  EXPECT_EXIT(openUnit(15, path, "replace"), ::testing::ExitedWithCode(38),
              "rtpentry: severe \\(38\\): error during write, unit 15, file " + path);
  // Read in the parent after the child has ended: the refused open must not have emptied the file.
  // The owner's read permission is left on, which this needs.
  EXPECT_EQ(dir.read("result.rtp"), "kept\r\n");
}

}  // namespace
