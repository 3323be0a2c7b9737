// Records over the real system: real files cut into records, long lines,
// and the bytes a replaced file receives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recordio/connection.h"
#include "recordio/records.h"
#include "tests/support/process.h"
#include "tests/support/unit_records.h"

namespace {

using namespace recordio;
using testing_support::ScratchDirectory;

// Each call overwrites in.itp and connects unit 10 to it anew, so the calls of one test do not see
// each other's records. The file is written first, since "old" connects one that exists.
std::vector<std::string> recordsOf(const ScratchDirectory& dir, const std::string& contents) {
  dir.write("in.itp", contents);
  openUnit(10, (dir.path() / "in.itp").string(), "old");
  return testing_support::remainingRecords(10);
}

TEST(SystemRecords, RecordsOfRealFiles) {
  ScratchDirectory dir;
  EXPECT_EQ(recordsOf(dir, "a\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(recordsOf(dir, "a\r\nb\r\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(recordsOf(dir, "a\n\x1A\nb\n"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(recordsOf(dir, "a\nlast"), (std::vector<std::string>{"a", "last"}));
  // The unterminated last line ends exactly at the end of a full block.
  std::string tail(kBlockSize - 2, 't');
  // "a\n" takes the other 2 bytes, so the file is kBlockSize bytes long and the first block read
  // holds all of it.
  EXPECT_EQ(recordsOf(dir, "a\n" + tail), (std::vector<std::string>{"a", tail}));
}

TEST(SystemRecords, TwentyMegabyteLine) {
  ScratchDirectory dir;
  std::string line(20 * 1024 * 1024, 'w');
  // The one differing byte would betray a piece put back at the wrong offset, which equal bytes
  // hide.
  line[12345] = 'x';
  std::vector<std::string> records = recordsOf(dir, "first\n" + line + "\nlast\n");
  // Stops here on a wrong count, since the lines below index the records.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1], line);
  EXPECT_EQ(records[2], "last");
}

TEST(SystemRecords, ReplaceCreatesAndEmptiesAndWritesCrLf) {
  ScratchDirectory dir;
  dir.write("result.rtp", "an earlier, longer result\r\n");
  std::string path = (dir.path() / "result.rtp").string();
  openUnit(15, path, "replace");
  EXPECT_EQ(dir.read("result.rtp"), "");
  Unit& unit = beginStatement(15, Direction::write);
  std::memcpy(unit.area.bytes(), "entry", 5);
  // The 5 counts the text alone; putRecord adds CR and LF, so 7 bytes reach the file.
  EXPECT_EQ(putRecord(unit, 5), std::nullopt);
  releaseUnit(unit);
  closeUnit(15);
  EXPECT_EQ(dir.read("result.rtp"), "entry\r\n");
}

}  // namespace
