// One topology read by several at once: two runs of the program (a parallel
// loop, two terminals, a shared folder of ligands), one of which may not
// write the file, and a file server's read lease on it. The topology is
// only read, so none of them keeps another out or waits for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/process.h"

namespace {

using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::runProgram;
using testing_support::RunResult;
using testing_support::ScratchDirectory;

const std::filesystem::path kFixtures = RTPENTRY_FIXTURES;

// In the child: the directory `shared` becomes a read-only view of itself,
// seen by this process alone, so that it may not write the topology there
// (permission bits refuse root nothing). False where no mount can be made.
bool seeReadOnly(const std::string& shared) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  return mount(shared.c_str(), shared.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, shared.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// True when the process has `path` open.
bool holds(pid_t pid, const std::string& path) {
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
  }
  return false;
}

// Reads `fd` until `text` has come or ten seconds have passed.
bool readUntil(int fd, const std::string& text, std::string& seen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// A run held in the middle of its conversion, its topology open: its
// console output is a pipe of one page that the test stops reading once the
// name is typed, so the run waits in its first line about the molecule.
class HeldRun {
 public:
  HeldRun(const std::filesystem::path& directory, const std::string& topology, bool readOnly) {
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
    fcntl(output[1], F_SETPIPE_SZ, 4096);
    const std::string shared = std::filesystem::path(topology).parent_path().string();
    const std::string errors = (directory / "errors.txt").string();
    pid_ = fork();
    if (pid_ == 0) {
      if (readOnly && !seeReadOnly(shared)) _exit(200);
      const int error = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (chdir(directory.c_str()) != 0 || dup2(input[0], 0) < 0 || dup2(output[1], 1) < 0 ||
          dup2(error, 2) < 0)
        _exit(201);
      execl(RTPENTRY_BINARY, RTPENTRY_BINARY, static_cast<char*>(nullptr));
      _exit(202);
    }
    close(input[0]);
    close(output[1]);
    input_ = input[1];
    output_ = output[0];
    const std::string typed = "'" + topology + "'\n";
    started_ = readUntil(output_, " Input filename\r\n", console_) &&
               write(input_, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started_ && !holds(pid_, topology)) {
      if (std::chrono::steady_clock::now() > deadline) started_ = false;
      usleep(1000);
    }
  }
  ~HeldRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
  }
  bool started() const { return started_; }
  pid_t pid() const { return pid_; }

  // Lets the run go on to its end: its console is read, and it gets its
  // last line. Returns its exit status (-1: not an exit).
  int finish() {
    if (write(input_, "\n", 1) != 1) return -1;
    close(input_);
    input_ = -1;
    readUntil(output_, "\x01", console_);  // to the end of its output
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool started_ = false;
  bool ended_ = false;
  std::string console_;
};

struct Case {
  const char* name;
  bool heldRunReadsOnly;  // the run that is held may not write the topology
  bool secondRunReadsOnly;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class TwoRunsOfOneTopology : public ::testing::TestWithParam<Case> {};

TEST_P(TwoRunsOfOneTopology, BothConvertAlike) {
  const Case& c = GetParam();
  ScratchDirectory ligands, first, second;
  ligands.write("mol.itp", readFile(kFixtures / "edge.itp"));
  const std::string topology = (ligands.path() / "mol.itp").string();

  HeldRun held(first.path(), topology, c.heldRunReadsOnly);
  ASSERT_TRUE(held.started()) << "the first run did not reach its conversion";

  RunOptions options;
  options.program = RTPENTRY_BINARY;
  options.directory = second.path();
  options.input = "'" + topology + "'\n\n";
  options.timeout = std::chrono::seconds(20);
  const std::string shared = ligands.path().string();
  if (c.secondRunReadsOnly) {
    options.beforeExec = [shared] {
      if (!seeReadOnly(shared)) _exit(200);
    };
  }
  const RunResult secondRun = runProgram(options);
  ASSERT_NE(secondRun.exitCode, 200) << "no read-only view of the topology could be made";
  EXPECT_TRUE(holds(held.pid(), topology)) << "the first run was not held while the second ran";
  EXPECT_EQ(secondRun.exitCode, 0) << secondRun.error;

  const int firstStatus = held.finish();
  ASSERT_NE(firstStatus, 200) << "no read-only view of the topology could be made";
  EXPECT_EQ(firstStatus, 0) << first.read("errors.txt");
  const std::string expected = readFile(kFixtures / "edge.rtp");
  EXPECT_EQ(first.read("result.rtp"), expected);
  EXPECT_EQ(second.read("result.rtp"), expected);
  EXPECT_EQ(ligands.read("mol.itp"), readFile(kFixtures / "edge.itp"));
}

INSTANTIATE_TEST_SUITE_P(Linux, TwoRunsOfOneTopology,
                         ::testing::Values(Case{"bothMayWrite", false, false},
                                           Case{"theSecondMayOnlyRead", false, true},
                                           Case{"theFirstMayOnlyRead", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ATopologyOnAFileServer, KeepsTheServersReadLease) {
  // A file server (Samba, NFS) holds a read lease on a file that its
  // clients only read; an open for writing breaks the lease and waits for
  // the holder to give it up (up to the lease-break time, 45 s by default).
  ScratchDirectory dir;
  dir.write("mol.itp", readFile(kFixtures / "edge.itp"));
  int broken[2];
  ASSERT_EQ(pipe2(broken, O_NONBLOCK), 0);
  const testing_support::LeaseHolder holder(dir.path() / "mol.itp", F_RDLCK, broken[1]);
  close(broken[1]);
  if (!holder.holds()) GTEST_SKIP() << "no lease can be held on a file here";

  RunOptions options;
  options.program = RTPENTRY_BINARY;
  options.directory = dir.path();
  options.input = "mol.itp\n\n";
  const auto started = std::chrono::steady_clock::now();
  const RunResult result = runProgram(options);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  EXPECT_EQ(result.exitCode, 0) << result.error;
  EXPECT_EQ(dir.read("result.rtp"), readFile(kFixtures / "edge.rtp"));
  char note = 0;
  EXPECT_NE(read(broken[0], &note, 1), 1) << "the run broke the lease (run took " << took.count()
                                          << " ms with the holder giving it up at once)";
  close(broken[0]);
}

}  // namespace
