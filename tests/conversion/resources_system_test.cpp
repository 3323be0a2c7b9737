// The real program when the system runs out of room or hands over less
// than asked: a disk that fills up while result.rtp is written, a file-size
// limit, an address space too small for one topology line, and a line
// longer than one read returns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/generated_topology.h"
#include "tests/support/process.h"

namespace {

using testing_support::firstLine;
using testing_support::RunOptions;
using testing_support::runProgram;
using testing_support::RunResult;
using testing_support::ScratchDirectory;

// Copies a file with system calls only: it runs in a forked child.
void copyFile(const char* from, const char* to) {
  int in = open(from, O_RDONLY);
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char buffer[4096];
  for (ssize_t n; in >= 0 && out >= 0 && (n = read(in, buffer, sizeof buffer)) > 0;)
    if (write(out, buffer, static_cast<std::size_t>(n)) != n) break;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
}

// The options of a run of the program in `dir` on its mol.itp.
RunOptions conversionIn(const ScratchDirectory& dir) {
  RunOptions options;
  options.program = RTPENTRY_BINARY;
  options.directory = dir.path();
  options.input = "mol.itp\n\n";
  return options;
}

// A run whose writes of result.rtp (at `resultPath`) the system refused once
// `room` bytes were written, with `text`: diagnostic 38 after the system's
// text, and `written` holds the whole records of `complete` before the
// refusal.
void expectWholeRecordsBeforeTheRefusal(const RunResult& result, const std::string& text,
                                        const std::string& resultPath, const std::string& written,
                                        const std::string& complete, std::size_t room) {
  EXPECT_EQ(result.termSignal, 0) << "ended by a signal";
  EXPECT_EQ(result.exitCode, 38);
  EXPECT_EQ(firstLine(result.error), "rtpentry: " + text + "\r\r");
  EXPECT_NE(result.error.find("rtpentry: severe (38): error during write, unit 15, file " +
                              resultPath + "\r\r\n"),
            std::string::npos)
      << result.error;
  EXPECT_GT(written.size(), room / 2);
  EXPECT_LE(written.size(), room);
  EXPECT_EQ(written, complete.substr(0, written.size()));
  EXPECT_TRUE(written.ends_with("\r\n")) << "a record cut short";
}

TEST(Resources, AFullDiskKeepsTheWholeRecordsBeforeIt) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  ScratchDirectory dir;
  dir.write("mol.itp", testing_support::generatedTopology(400));
  std::filesystem::create_directory(dir.path() / "full");

  // The complete result, on a disk with room for it.
  RunOptions options = conversionIn(dir);
  ASSERT_EQ(runProgram(options).exitCode, 0);
  const std::string complete = dir.read("result.rtp");
  constexpr std::size_t kDiskSize = 16384;
  ASSERT_GT(complete.size(), kDiskSize);

  // The result goes to a 16 KiB file system of the child's own mount
  // namespace. The program runs in a grandchild; the child copies what it
  // left there to the scratch directory once it has ended.
  const std::string full = (dir.path() / "full").string();
  const std::string seen = (dir.path() / "seen.rtp").string();
  options.input = "'../mol.itp'\n\n";  // quoted: a slash would end the name
  options.beforeExec = [full, seen] {
    if (unshare(CLONE_NEWNS) != 0) _exit(200);
    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=16k") != 0) _exit(201);
    if (chdir(full.c_str()) != 0) _exit(202);
    const pid_t program = fork();
    if (program == 0) return;  // on to exec
    int status = 0;
    waitpid(program, &status, 0);
    copyFile((full + "/result.rtp").c_str(), seen.c_str());
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 203);
  };
  const RunResult result = runProgram(options);
  ASSERT_LT(result.exitCode, 200) << "could not set up the small file system";
  expectWholeRecordsBeforeTheRefusal(result, "No space left on device", full + "/result.rtp",
                                     testing_support::readFile(seen), complete, kDiskSize);
}

TEST(Resources, AFileSizeLimitKeepsTheWholeRecordsBeforeIt) {
  // As under "ulimit -f 4": the system refuses every byte beyond 4096.
  ScratchDirectory dir;
  dir.write("mol.itp", testing_support::generatedTopology(400));
  RunOptions options = conversionIn(dir);
  ASSERT_EQ(runProgram(options).exitCode, 0);
  const std::string complete = dir.read("result.rtp");
  constexpr std::size_t kLimit = 4096;
  ASSERT_GT(complete.size(), kLimit);

  options.beforeExec = [] {
    const rlimit limit{kLimit, kLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(200);
  };
  const RunResult result = runProgram(options);
  expectWholeRecordsBeforeTheRefusal(result, "File too large", (dir.path() / "result.rtp").string(),
                                     dir.read("result.rtp"), complete, kLimit);
}

TEST(Resources, AnAddressSpaceTooSmallForOneLineEndsWith22) {
  // One atom record of 64 MiB in a process limited to 48 MiB of address
  // space: the record area cannot double far enough.
  ScratchDirectory dir;
  std::string itp = testing_support::generatedTopology(3);
  const std::size_t thirdAtom = itp.find("\n     3 ") + 1;
  itp.insert(itp.find('\n', thirdAtom), std::string(64 << 20, ' '));
  dir.write("mol.itp", itp);
  RunOptions options = conversionIn(dir);
  // An emulator (qemu-aarch64) needs the address space for itself: it takes
  // the limit without applying it, and the limit reads back unchanged.
  constexpr int kLimitIgnored = 201;
  options.beforeExec = [] {
    const rlimit limit{48 << 20, 48 << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(200);
    rlimit applied{};
    if (getrlimit(RLIMIT_AS, &applied) != 0 || applied.rlim_cur != limit.rlim_cur)
      _exit(kLimitIgnored);
  };
  const RunResult result = runProgram(options);
  if (result.error.find("Sanitizer") != std::string::npos)
    GTEST_SKIP() << "a sanitized program cannot start in a small address space";
  if (result.exitCode == kLimitIgnored) GTEST_SKIP() << "the address-space limit is not applied";
  EXPECT_EQ(result.exitCode, 22) << result.error;
  EXPECT_EQ(firstLine(result.error),
            "rtpentry: severe (22): input record too long, unit 10, file " +
                (dir.path() / "mol.itp").string() + "\r\r");
  // The header and the two atoms before the long line.
  EXPECT_EQ(dir.read("result.rtp"),
            " [ GEN   ]\r\n  [ atoms ]\r\n   A1     C     0.00100     2\r\n"
            "   A2     C     0.00200     3\r\n");
}

TEST(Resources, ALineLongerThanOneReadIsOneRecord) {
  // Linux hands over at most 0x7ffff000 bytes per read. The first header
  // line here is a little over 4 GiB long (a hole in a sparse file, read as
  // NUL bytes): once the record area holds 2 GiB of it, it asks for 2 GiB
  // more at once and gets less, with most of the line still to come. The
  // line must still end only at its LF, and every later record stay in its
  // place.
  constexpr std::uint64_t kLine = (4ull << 30) + (1ull << 20);
  ScratchDirectory dir;
  struct statvfs disk {};
  if (statvfs(dir.path().c_str(), &disk) != 0 ||
      static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < (1ull << 30))
    GTEST_SKIP() << "less than 1 GiB of disk";
  // The line itself, and room for the record area to double around it.
  if (static_cast<std::uint64_t>(sysconf(_SC_AVPHYS_PAGES)) *
          static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) <
      2 * kLine + (2ull << 30))
    GTEST_SKIP() << "less than 10 GiB of free memory for the record area";
  const std::string topology = testing_support::generatedTopology(20);
  dir.write("mol.itp", topology);
  RunOptions options = conversionIn(dir);
  ASSERT_EQ(runProgram(options).exitCode, 0);
  const std::string complete = dir.read("result.rtp");

  {
    const std::string path = (dir.path() / "mol.itp").string();
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, topology.data(), topology.size(), static_cast<off_t>(kLine)),
              static_cast<ssize_t>(topology.size()));
    close(fd);
  }
  options.timeout = std::chrono::minutes(5);
  const RunResult result = runProgram(options);
  EXPECT_EQ(result.exitCode, 0) << result.error;
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(dir.read("result.rtp"), complete);
}

}  // namespace
