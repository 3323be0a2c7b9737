// Signals on POSIX, where the program runs on one thread: a signal that
// comes just before a wait ends the wait, one that comes as a call returns
// is taken before the call's result is used, a write of a disk file in
// progress finishes first, and the first end of the run wins.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "platform/platform.h"
#include "platform/posix_seam.h"
#include "tests/support/process.h"

namespace {

// How a child that runs platform calls came to its end.
constexpr int kHandlerRan = 10;     // plus the event's number
constexpr int kCallReturned = 100;  // the call came back, with the signal untaken
constexpr int kSetUpFailed = 101;

struct ChildEnd {
  bool hung = false;  // still running after the deadline: killed
  int exitCode = -1;  // -1: ended by a signal
  int signal = 0;
};

// Runs `body` in a forked child and waits for it at most `deadline`.
ChildEnd runChild(const std::function<void()>& body,
                  std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(kCallReturned);
  }
  ChildEnd end;
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      end.hung = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return end;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

// The handler of the real program writes a line and ends the process; this
// one ends it with a status that names the event.
void registerEndingHandler() {
  platform::registerInterruptHandler(
      [](platform::InterruptEvent event) -> bool { _exit(kHandlerRan + static_cast<int>(event)); });
}

// The signal the seam raises, once.
int seamSignal = 0;
void raiseSeamSignalOnce() {
  if (seamSignal == 0) return;
  const int signal = seamSignal;
  seamSignal = 0;
  raise(signal);
}

// What a signal is expected to do to the child.
struct SignalCase {
  int signal;
  const char* name;
  int exitCode;  // -1: the child dies by the signal
};
const SignalCase kSignals[] = {
    {SIGINT, "SIGINT", kHandlerRan + 0},
    {SIGQUIT, "SIGQUIT", kHandlerRan + 1},
    {SIGHUP, "SIGHUP", kHandlerRan + 2},
    {SIGTERM, "SIGTERM", -1},
};

void expectEndedBy(const ChildEnd& end, const SignalCase& c) {
  ASSERT_FALSE(end.hung) << "the wait went on after the signal";
  EXPECT_NE(end.exitCode, kCallReturned) << "the call returned with the signal untaken";
  ASSERT_NE(end.exitCode, kSetUpFailed);
  EXPECT_EQ(end.exitCode, c.exitCode);
  EXPECT_EQ(end.signal, c.exitCode < 0 ? c.signal : 0);
}

// The calls that wait, each on something that never comes.
struct WaitCase {
  const char* name;
  std::function<void(const std::filesystem::path& dir)> call;
};

void readAPipeNobodyWrites(const std::filesystem::path&) {
  int ends[2];
  if (pipe(ends) != 0) _exit(kSetUpFailed);
  char byte;
  platform::readFile(ends[0], &byte, 1);
}

void writeAFullPipeNobodyReads(const std::filesystem::path&) {
  int ends[2];
  if (pipe2(ends, O_NONBLOCK) != 0) _exit(kSetUpFailed);
  const std::string block(4096, 'x');
  while (write(ends[1], block.data(), block.size()) > 0) {
  }
  fcntl(ends[1], F_SETFL, 0);
  platform::writeFile(ends[1], "line\r\n", 6);
}

void readAFifoNobodyOpens(const std::filesystem::path& dir) {
  const std::string fifo = (dir / "fifo").string();
  if (mkfifo(fifo.c_str(), 0600) != 0) _exit(kSetUpFailed);
  const platform::OpenResult opened =
      platform::openFile(fifo, platform::Access::readOnly, platform::Disposition::openExisting);
  if (opened.error) _exit(kSetUpFailed);
  char byte;
  platform::readFile(opened.handle, &byte, 1);
}

const WaitCase kWaits[] = {
    {"a read of a pipe nobody writes", readAPipeNobodyWrites},
    {"a write to a full pipe nobody reads", writeAFullPipeNobodyReads},
    {"a read of a FIFO nobody opens for writing", readAFifoNobodyOpens},
};

TEST(PosixSignals, AWaitEndsForASignalThatComesJustBeforeIt) {
  // The seam raises the signal after the check for a noted signal and
  // before the wait: a check followed by a plain blocking call notes it and
  // waits on for ever.
  for (const WaitCase& wait : kWaits) {
    for (const SignalCase& c : kSignals) {
      SCOPED_TRACE(std::string(wait.name) + ", " + c.name);
      testing_support::ScratchDirectory dir;
      const ChildEnd end = runChild([&] {
        registerEndingHandler();
        seamSignal = c.signal;
        platform::posix_seam::setBetweenCheckAndWait(raiseSeamSignalOnce);
        wait.call(dir.path());
      });
      expectEndedBy(end, c);
    }
  }
}

TEST(PosixSignals, ASignalThatComesAsAReadReturnsIsTakenBeforeItsResult) {
  // The signal comes while the read has its answer already: a line typed,
  // or the end of the input. The interrupt came first and ends the run; the
  // line or the end of file must not be used (a normal end, diagnostic 24).
  struct Answer {
    const char* name;
    bool closeWriter;
  };
  for (const Answer& answer : {Answer{"a line", false}, Answer{"the end of the input", true}}) {
    for (const SignalCase& c : kSignals) {
      SCOPED_TRACE(std::string(answer.name) + ", " + c.name);
      const ChildEnd end = runChild([&] {
        registerEndingHandler();
        int ends[2];
        if (pipe(ends) != 0) _exit(kSetUpFailed);
        if (answer.closeWriter) {
          close(ends[1]);
        } else if (write(ends[1], "x\n", 2) != 2) {
          _exit(kSetUpFailed);
        }
        seamSignal = c.signal;
        platform::posix_seam::setBetweenCheckAndWait(raiseSeamSignalOnce);
        char bytes[8];
        platform::readFile(ends[0], bytes, sizeof bytes);
      });
      expectEndedBy(end, c);
    }
  }
}

TEST(PosixSignals, ADiskWriteInProgressFinishesBeforeTheSignalIsTaken) {
  // A 64 MiB request takes some milliseconds; a process that a signal ended
  // in between would have the write cut short at a page boundary. The
  // signal is sent once part of the request is in the file; a write already
  // over at the first look is tried again.
  constexpr std::size_t kSize = 64u << 20;
  constexpr int kAttempts = 5;
  for (const SignalCase& c : {kSignals[0], kSignals[3]}) {
    SCOPED_TRACE(c.name);
    testing_support::ScratchDirectory dir;
    const std::string path = (dir.path() / "written").string();
    bool sentMidWrite = false;
    ChildEnd end;
    for (int attempt = 0; attempt < kAttempts && !sentMidWrite; ++attempt) {
      std::filesystem::remove(path);
      const pid_t child = fork();
      if (child == 0) {
        registerEndingHandler();
        const platform::OpenResult opened = platform::openFile(path, platform::Access::readWrite,
                                                               platform::Disposition::openAlways);
        if (opened.error) _exit(kSetUpFailed);
        const std::string bytes(kSize, 'w');
        platform::writeFile(opened.handle, bytes.data(), bytes.size());
        _exit(kCallReturned);
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (;;) {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (!error && size == kSize) break;  // over at the first look
        if (!error && size > 0) {
          kill(child, c.signal);
          sentMidWrite = true;
          break;
        }
        if (std::chrono::steady_clock::now() > deadline) break;
      }
      int status = 0;
      waitpid(child, &status, 0);
      end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    ASSERT_TRUE(sentMidWrite) << "the signal never came while the write was under way";
    expectEndedBy(end, c);
    const auto size = std::filesystem::file_size(path);
    EXPECT_EQ(size, kSize) << size << " bytes: the write was cut short";
  }
}

// A disk file whose calls wait, as on a stalled network file system: the
// stand-ins note the signal and fail with EINTR as a signal ends such a
// wait, and the call after that waits for ever. The write stand-in first
// writes half of its request, as a write that the signal cuts short does.
int diskSignal = 0;
[[noreturn]] void waitForEver() {
  for (;;) pause();
}
ssize_t readThatWaits(int, void*, std::size_t) {
  if (diskSignal == 0) waitForEver();
  raise(std::exchange(diskSignal, 0));
  errno = EINTR;
  return -1;
}
ssize_t writeThatWaits(int descriptor, const void* bytes, std::size_t size) {
  return readThatWaits(descriptor, const_cast<void*>(bytes), size);
}
bool halfWritten = false;
ssize_t writeThatWaitsAfterHalf(int descriptor, const void* bytes, std::size_t size) {
  if (!halfWritten) {
    halfWritten = true;
    return write(descriptor, bytes, size / 2);
  }
  return writeThatWaits(descriptor, bytes, size);
}

TEST(PosixSignals, ADiskCallThatWaitsEndsForASignal) {
  // A topology or result.rtp on a file system that stalls: the signal ends
  // the wait (EINTR), and the call must take it rather than wait again. A
  // write cut short leaves the file as it was before the request: no torn
  // record.
  struct DiskCase {
    const char* name;
    platform::posix_seam::ImmediateRead read;
    platform::posix_seam::ImmediateWrite write;
  };
  const DiskCase calls[] = {
      {"a read", readThatWaits, nullptr},
      {"a write", nullptr, writeThatWaits},
      {"a write cut short after half its bytes", nullptr, writeThatWaitsAfterHalf},
  };
  for (const DiskCase& call : calls) {
    for (const SignalCase& c : kSignals) {
      SCOPED_TRACE(std::string(call.name) + ", " + c.name);
      testing_support::ScratchDirectory dir;
      const std::string path = (dir.path() / "file").string();
      const ChildEnd end = runChild([&] {
        registerEndingHandler();
        const platform::OpenResult opened = platform::openFile(path, platform::Access::readWrite,
                                                               platform::Disposition::openAlways);
        if (opened.error || platform::writeFile(opened.handle, "before\r\n", 8).error ||
            platform::movePosition(opened.handle, call.read ? -8 : 0))
          _exit(kSetUpFailed);
        diskSignal = c.signal;
        platform::posix_seam::setImmediateCalls(call.read, call.write);
        char bytes[64];
        if (call.read) {
          platform::readFile(opened.handle, bytes, sizeof bytes);
        } else {
          platform::writeFile(opened.handle, "a record of the result\r\n", 24);
        }
      });
      expectEndedBy(end, c);
      EXPECT_EQ(testing_support::readFile(path), "before\r\n");
    }
  }
}

TEST(PosixSignals, AnInterruptAfterTheEndIsClaimedIsDropped) {
  // A diagnostic claims the end, then an interrupt comes while its line is
  // written: the interrupt's handler must not run, and the status is the
  // diagnostic's. A signal that ends the process still ends it.
  constexpr int kDiagnosticStatus = 38;
  for (const SignalCase& c : kSignals) {
    SCOPED_TRACE(c.name);
    const ChildEnd end = runChild([&] {
      registerEndingHandler();
      platform::claimEndOfRun();
      raise(c.signal);
      const char line[] = "the diagnostic's line\n";
      platform::writeErrorText(line, sizeof line - 1);
      platform::exitProcess(kDiagnosticStatus);
    });
    ASSERT_FALSE(end.hung);
    EXPECT_EQ(end.exitCode, c.exitCode < 0 ? -1 : kDiagnosticStatus);
    EXPECT_EQ(end.signal, c.exitCode < 0 ? c.signal : 0);
  }
}

TEST(PosixSignals, AnInterruptNotedBeforeTheNormalEndIsTaken) {
  // The signal came before the end was claimed: its end is the run's.
  const ChildEnd end = runChild([] {
    registerEndingHandler();
    raise(SIGQUIT);
    platform::exitProcess(0);
  });
  EXPECT_EQ(end.exitCode, kHandlerRan + 1);
}

}  // namespace
