// Connection over the real system: names made absolute, sharing between
// openers, and the failures of opening real objects. A diagnostic ends the
// process, so those cases run as death tests in a child process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "recordio/connection.h"
#include "recordio/file_names.h"
#include "recordio/records.h"
#include "tests/support/process.h"

namespace {

using namespace recordio;
using testing_support::ScratchDirectory;

// Runs name resolution, existence queries and openings against real files. Each death test builds
// its scratch directory and path in the parent, then does the opening in a child process, whose
// exit status must equal the number of the diagnostic and whose error stream must match the
// pattern. A pattern that starts with ^ also rules out any text ahead of the expected one. What
// the child does to a file stays on disk, so the parent can still check it afterwards.
TEST(SystemConnection, NamesAreMadeAbsoluteAsText) {
  std::string cwd = std::filesystem::current_path().string();
  ResolvedName resolved = resolveFileName("  a/./b/../c.itp  ");
  EXPECT_EQ(std::string(resolved.name()), cwd + "/a/c.itp");
  EXPECT_TRUE(fileExists(" nul "));
  EXPECT_TRUE(fileExists(cwd));
  EXPECT_FALSE(fileExists("surely-no-such-file.itp"));
}

using SystemUnitsDeathTest = ::testing::Test;

using SystemConnectionDeathTest = ::testing::Test;

// Both openings happen in the same child: unit 15 already holds the file when unit 10 asks for it.
// The system's own line comes first, then the severe line.
TEST(SystemConnectionDeathTest, ASecondOpenOfAHeldFileIsASharingFailure) {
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

TEST(SystemConnectionDeathTest, ADirectoryIsRefused) {
  ScratchDirectory dir;
  std::string path = dir.path().string();
  EXPECT_EXIT(openUnit(10, path, "old"), ::testing::ExitedWithCode(9),
              "^rtpentry: severe \\(9\\): permission to access file denied, unit 10, file " + path +
                  "\r\r\n");
}

TEST(SystemConnectionDeathTest, AMissingFileAndTheNullDevice) {
  ScratchDirectory dir;
  std::string path = (dir.path() / "gone.itp").string();
  EXPECT_EXIT(openUnit(10, path, "old"), ::testing::ExitedWithCode(29),
              "^rtpentry: severe \\(29\\): file not found, unit 10, file " + path + "\r\r\n");
  // Opening the null device succeeds; the failure comes from the first getRecord, which returns it
  // as a value, and failStatement turns it into the diagnostic. The message shows nul as given,
  // without a directory.
  EXPECT_EXIT(
      {
        openUnit(10, "nul", "old");
        Unit& unit = acquireUnit(10, Direction::read);
        RecordFetch fetch = getRecord(unit);
        failStatement(unit, *fetch.failure);
      },
      ::testing::ExitedWithCode(24),
      "^rtpentry: severe \\(24\\): end-of-file during read, unit 10, file nul\r\r\n");
}

TEST(SystemConnectionDeathTest, AReadOnlyResultFileKeepsItsContent) {
  if (geteuid() == 0) GTEST_SKIP() << "permission bits refuse root nothing; the fake covers this";
  ScratchDirectory dir;
  dir.write("result.rtp", "kept\r\n");
  std::filesystem::permissions(dir.path() / "result.rtp", std::filesystem::perms::owner_read);
  std::string path = (dir.path() / "result.rtp").string();
  // No ^ here, so other text may precede the severe line.
  EXPECT_EXIT(openUnit(15, path, "replace"), ::testing::ExitedWithCode(38),
              "rtpentry: severe \\(38\\): error during write, unit 15, file " + path);
  EXPECT_EQ(dir.read("result.rtp"), "kept\r\n");
}

}  // namespace
