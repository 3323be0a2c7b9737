// A write of result.rtp that the file system fails after storing part of
// the record: the file must be cut back to where the record began, whatever
// count the system reported. A network or FUSE file system stores part of
// a stalled write and then answers the interrupted request with EINTR, 0
// bytes reported; a full disk or an I/O error can come the same way.
//
// The record layer runs over the real POSIX platform in a child process,
// with the platform's write of result.rtp replaced by a stand-in that
// stores half of a record as such a file system does. As the system does
// for a call that fails, the stand-in leaves the position where the call
// began; for a call that reports a count, it moves it by that count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix_seam.h"
#include "recordio/connection.h"
#include "recordio/data_item.h"
#include "recordio/free_form.h"
#include "recordio/run.h"
#include "tests/support/process.h"

namespace {

using testing_support::ScratchDirectory;

int calls = 0;

// Stores the first half of the request at the position, which stays where
// it is, and fails with `error`.
ssize_t storeHalfAndFail(int descriptor, const void* bytes, std::size_t size, int error) {
  const off_t at = lseek(descriptor, 0, SEEK_CUR);
  if (pwrite(descriptor, bytes, size / 2, at) < 0) _exit(120);
  errno = error;
  return -1;
}

// A stalled write that Ctrl+C interrupts: the file system has stored half.
ssize_t halfThenInterrupted(int descriptor, const void* bytes, std::size_t size) {
  if (calls++ > 0) return write(descriptor, bytes, size);
  raise(SIGINT);
  return storeHalfAndFail(descriptor, bytes, size, EINTR);
}

// The file system answers EINTR on its own after storing half, and the
// request, tried again, finds the disk full.
ssize_t halfThenEintrThenFull(int descriptor, const void* bytes, std::size_t size) {
  return storeHalfAndFail(descriptor, bytes, size, calls++ == 0 ? EINTR : ENOSPC);
}

ssize_t halfThenInputOutputError(int descriptor, const void* bytes, std::size_t size) {
  return storeHalfAndFail(descriptor, bytes, size, EIO);
}

// Stores the whole request but reports half of it, then finds the disk full.
ssize_t allButHalfReportedThenFull(int descriptor, const void* bytes, std::size_t size) {
  if (calls++ > 0) {
    errno = ENOSPC;
    return -1;
  }
  const off_t at = lseek(descriptor, 0, SEEK_CUR);
  if (pwrite(descriptor, bytes, size, at) < 0) _exit(120);
  lseek(descriptor, at + static_cast<off_t>(size / 2), SEEK_SET);
  return static_cast<ssize_t>(size / 2);
}

struct Case {
  const char* name;
  platform::posix_seam::ImmediateWrite write;
  int exitCode;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class AFailedWrite : public ::testing::TestWithParam<Case> {};

TEST_P(AFailedWrite, IsCutBackToWhereTheRecordBegan) {
  const Case& c = GetParam();
  ScratchDirectory dir;
  const std::string path = (dir.path() / "result.rtp").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDERR_FILENO);
    recordio::beginRun();
    recordio::openUnit(15, path, "replace");
    recordio::writeFreeFormRecord(15, {recordio::DataItem::ofText("first")});
    platform::posix_seam::setImmediateCalls(nullptr, c.write);
    recordio::writeFreeFormRecord(15, {recordio::DataItem::ofText("a record that the disk tears")});
    platform::posix_seam::setImmediateCalls(nullptr, nullptr);
    recordio::endRun(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
  EXPECT_EQ(dir.read("result.rtp"), " first\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    StoredInPart, AFailedWrite,
    ::testing::Values(Case{"halfStoredThenCtrlC", halfThenInterrupted, 0},
                      Case{"halfStoredThenEintrThenDiskFull", halfThenEintrThenFull, 38},
                      Case{"halfStoredThenInputOutputError", halfThenInputOutputError, 38},
                      Case{"allStoredHalfReportedThenDiskFull", allButHalfReportedThenFull, 38}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
