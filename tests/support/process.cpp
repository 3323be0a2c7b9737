/*
 * Starts a program in a forked child with its standard streams redirected into a private scratch
 * directory, polls it until it ends or the deadline passes, and collects its status and output.
 * Input from a pipe is fed by a separate thread, so the deadline is watched while the program
 * reads. The lease holder is another forked child, which reports through a pipe whether it got the
 * lease and then sleeps until the destructor kills it.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

// The program keeps a signal that it was started with ignored, as its
// parent asks (nohup, a background job of a shell without job control), and
// a test run started so would hand that on to every program and child it
// starts: the signals the tests send are put back to their defaults first.
[[maybe_unused]] const bool kSignalsAtTheirDefaults = [] {
  for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU}) {
    struct sigaction before {};
    // Exec keeps an ignored signal ignored but resets a handled one to its default, so only
    // SIG_IGN needs undoing.
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
      ::signal(signal, SIG_DFL);
  }
  return true;
}();

}  // namespace

ScratchDirectory::ScratchDirectory() {
  // mkdtemp overwrites the six X's in place, so the string then holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "rtpentry-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // A test may have taken the owner's rights from the directory, and removal needs them. The
  // error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void ScratchDirectory::writeAt(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  std::size_t done = 0;
  // A write may take only part: if 4 of 10 bytes went out, the next call starts at byte 4 with 6
  // left.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string ScratchDirectory::read(const std::string& name) const {
  return readFile(path_ / name);
}

bool ScratchDirectory::exists(const std::string& name) const {
  return std::filesystem::exists(path_ / name);
}

// A missing file reads as an empty string, just like an empty one.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

namespace {

std::string readAll(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

RunResult runProgram(const RunOptions& options) {
  ScratchDirectory streams;
  std::string inputPath = (streams.path() / "stdin").string();
  std::string outputPath = (streams.path() / "stdout").string();
  std::string errorPath = (streams.path() / "stderr").string();

  int inputFd = -1;
  int pipeEnds[2] = {-1, -1};
  if (options.inputKind == InputKind::file) {
    streams.write("stdin", options.input);
    inputFd = ::open(inputPath.c_str(), O_RDONLY);
  } else {
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    inputFd = pipeEnds[0];
  }

  pid_t child = ::fork();
  if (child == 0) {
    int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(inputFd, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Left open here, this end would keep the program from ever meeting end of file on its own
    // standard input.
    if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
    // The change of directory comes before exec, so a relative program path is resolved from
    // options.directory. A failure here and a failed exec both show as exit code 127.
    if (::chdir(options.directory.c_str()) != 0) ::_exit(127);
    if (options.beforeExec) options.beforeExec();
    ::execl(options.program.c_str(), options.program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }

  std::thread feeder;
  if (options.inputKind == InputKind::pipe) {
    feeder = std::thread([&] {
      std::size_t done = 0;
      while (done < options.input.size()) {
        ssize_t n = ::write(pipeEnds[1], options.input.data() + done, options.input.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(pipeEnds[1]);
    });
  }

  RunResult result;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  // With WNOHANG, waitpid answers 0 while the child still runs; once it has ended, the same call
  // reaps it and fills in status.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (feeder.joinable()) feeder.join();

  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  // The stream position is shared with the child: what is left is what a
  // next reader of the same standard input would get.
  result.leftover = readAll(inputFd);
  ::close(inputFd);
  result.output = readFile(outputPath);
  result.error = readFile(errorPath);
  return result;
}

std::string firstLine(const std::string& text) {
  // Without a line feed, find gives npos and the whole text is returned. A CR stays: "a\r\nb"
  // gives "a\r".
  return text.substr(0, text.find('\n'));
}

namespace {

// The lease holder's own state, in its child process alone.
int leaseBreakNote = -1;
int leasedFile = -1;

// The note goes out before the lease is given up, so the byte is already written when the waiting
// open proceeds.
void noteTheBreakAndGiveUp(int) {
  const char note = 'b';
  [[maybe_unused]] const ssize_t n = write(leaseBreakNote, &note, 1);
  fcntl(leasedFile, F_SETLEASE, F_UNLCK);
}

}  // namespace

LeaseHolder::LeaseHolder(const std::filesystem::path& path, int leaseType, int breakNote) {
  int ready[2];
  if (pipe(ready) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // The system tells the holder of an open that breaks its lease by SIGIO.
    leaseBreakNote = breakNote;
    ::signal(SIGIO, breakNote >= 0 ? noteTheBreakAndGiveUp : SIG_IGN);
    leasedFile = open(path.c_str(), leaseType == F_RDLCK ? O_RDONLY : O_WRONLY);
    const char answer =
        leasedFile >= 0 && fcntl(leasedFile, F_SETLEASE, leaseType) == 0 ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    // pause returns after each handled signal, hence the loop; the lease lasts only while this
    // process keeps the file open.
    for (;;) pause();
  }
  // With the parent's copy closed, a child that dies before answering gives end of file instead of
  // a read that waits forever.
  close(ready[1]);
  char answer = 'n';
  holds_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
}

LeaseHolder::~LeaseHolder() {
  // After a failed pipe or fork pid_ is -1, which kill would take as every process it may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace testing_support
