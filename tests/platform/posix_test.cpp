// The end of the process on POSIX while another thread writes: the write in
// progress is not cut short. The interrupt thread and the descriptor table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/process.h"

namespace {

TEST(PosixEnd, AnEndOnAnotherThreadWaitsForTheWriteInProgress) {
  // A 64 MiB request takes some milliseconds; the kernel would stop it at a
  // page boundary if the process ended in between. The child ends only once
  // it has seen a part of the request in the file, so the end always finds
  // the write under way; a write already over at the first look is tried
  // again.
  constexpr std::size_t kSize = 64u << 20;
  constexpr int kAttempts = 5;
  // How the child came to its end.
  constexpr int kEndedMidWrite = 7;  // the status it ends with
  constexpr int kCannotOpen = 100;
  constexpr int kWriteWasOver = 101;     // the whole request was in the file at the first look
  constexpr int kWriteNeverBegan = 102;  // nothing reached the file in time
  testing_support::ScratchDirectory dir;
  const std::string path = (dir.path() / "written").string();
  int code = -1;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::filesystem::remove(path);
    const pid_t child = fork();
    if (child == 0) {
      const platform::OpenResult opened =
          platform::openFile(path, platform::Access::readWrite, platform::Disposition::openAlways);
      if (opened.error) _exit(kCannotOpen);
      std::string bytes(kSize, 'w');
      std::thread writer([&] { platform::writeFile(opened.handle, bytes.data(), bytes.size()); });
      writer.detach();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      std::error_code error;
      for (;;) {
        const auto size = std::filesystem::file_size(path, error);
        if (!error && size == kSize) _exit(kWriteWasOver);
        if (!error && size > 0) platform::exitProcess(kEndedMidWrite);
        if (std::chrono::steady_clock::now() > deadline) _exit(kWriteNeverBegan);
      }
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    code = WEXITSTATUS(status);
    if (code != kWriteWasOver) break;
  }
  ASSERT_EQ(code, kEndedMidWrite) << "the end never came while the write was under way";
  const auto size = std::filesystem::file_size(path);
  EXPECT_EQ(size, kSize) << size << " bytes: the write was cut short";
}

// The interrupt thread works on a descriptor table of its own, so that the
// main thread's system calls go as in a process of one thread: a file the
// main thread opens is not in the other thread's table. Skipped where the
// process has threads before the interrupt thread (an emulator's own, under
// qemu-user), which share the table whatever the program does.
TEST(PosixInterruptThread, HasADescriptorTableOfItsOwn) {
  if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no /proc";
  constexpr int kOtherThreadsBefore = 77;
  testing_support::ScratchDirectory dir;
  const pid_t child = fork();
  if (child == 0) {
    const auto tasks = [] {
      std::vector<std::filesystem::path> found;
      std::error_code error;
      for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
        found.push_back(task.path());
      return found;
    };
    if (tasks().size() != 1) _exit(kOtherThreadsBefore);
    const std::filesystem::path self = tasks().front();
    platform::registerInterruptHandler([](platform::InterruptEvent) { return false; });
    // The other thread makes its copy when it starts: until then a file
    // opened here is in both tables. Numbers are compared by what they
    // stand for: the same number may be another file in the other table.
    const auto inOtherTable = [&](int opened, const std::string& path) {
      int others = 0;
      bool found = false;
      for (const std::filesystem::path& task : tasks()) {
        if (task == self) continue;
        ++others;
        std::error_code error;
        found |= std::filesystem::read_symlink(task / "fd" / std::to_string(opened), error) == path;
      }
      return others != 1 || found;
    };
    // A file opened before the copy stays open in it: each try opens a
    // file of its own.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int attempt = 0; std::chrono::steady_clock::now() < deadline; ++attempt) {
      std::string path = (dir.path() / "opened").string();
      path += std::to_string(attempt);
      const int opened = open(path.c_str(), O_RDWR | O_CREAT, 0644);
      if (opened < 0) _exit(100);
      const bool shared = inOtherTable(opened, path);
      close(opened);
      if (!shared) _exit(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kOtherThreadsBefore) GTEST_SKIP() << "threads before ours";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the interrupt thread shares the main thread's table";
}

TEST(PosixEnd, AnInterruptAfterTheEndIsClaimedWaitsToBeEnded) {
  // A diagnostic claims the end, then an interrupt comes while its line is
  // written: the interrupt's handler must not run, and the status is the
  // diagnostic's.
  constexpr int kDiagnosticStatus = 38;
  constexpr int kInterruptStatus = 55;
  const pid_t child = fork();
  if (child == 0) {
    platform::registerInterruptHandler(
        [](platform::InterruptEvent) -> bool { platform::exitProcess(kInterruptStatus); });
    platform::claimEndOfRun();
    kill(getpid(), SIGINT);
    // Time enough for the interrupt thread to take the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    platform::exitProcess(kDiagnosticStatus);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kDiagnosticStatus);
}

}  // namespace
