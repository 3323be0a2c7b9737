// The end of the process on POSIX while another thread writes: the write in
// progress is not cut short.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/support/process.h"

namespace {

TEST(PosixEnd, AnEndOnAnotherThreadWaitsForTheWriteInProgress) {
  // A 64 MiB request takes some milliseconds; the kernel would stop it at a
  // page boundary if the process ended in between.
  constexpr std::size_t kSize = 64u << 20;
  testing_support::ScratchDirectory dir;
  const std::string path = (dir.path() / "written").string();
  const pid_t child = fork();
  if (child == 0) {
    const platform::OpenResult opened =
        platform::openFile(path, platform::Access::readWrite, platform::Disposition::openAlways);
    if (opened.error) _exit(100);
    std::string bytes(kSize, 'w');
    std::atomic<bool> writing{false};
    std::thread writer([&] {
      writing = true;
      platform::writeFile(opened.handle, bytes.data(), bytes.size());
    });
    while (!writing) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    platform::exitProcess(7);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  const auto size = std::filesystem::file_size(path);
  EXPECT_TRUE(size == 0 || size == kSize) << size << " bytes: the write was cut short";
}

}  // namespace
