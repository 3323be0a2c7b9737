// Interrupts at random moments of a long run of the real program: the
// dialogue, the conversion of a large topology, the final wait. Each one
// must end the run with the event's status and diagnostic 200 alone, and
// leave result.rtp absent or holding whole records of the complete result;
// also when the system gives the program no thread for its interrupts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/generated_topology.h"
#include "tests/support/process.h"

namespace {

using testing_support::readFile;
using testing_support::ScratchDirectory;

struct Interrupted {
  int exitCode = -1;  // -1: ended by a signal
  int termSignal = 0;
  std::string error;
  std::uintmax_t resultBytesAtSignal = 0;  // result.rtp's length once the signal was sent
  bool asked = false;                      // false: the program never asked for the name
  bool sent = false;                       // the name was typed
  bool ignored = false;                    // still running ten seconds after the signal
};

// Starts the program in `dir` with standard input a pipe that stays open,
// so that it never ends by itself. Once it asks for the name, types the name
// and, `delay` later, sends `signal`; a negative delay sends it that long
// after the question, before the name is typed. With `resultBytes`, the
// delay starts once result.rtp holds at least that many bytes. `limit` runs
// in the child before the program starts.
Interrupted interruptAfter(const ScratchDirectory& dir, int signal, std::chrono::microseconds delay,
                           std::uintmax_t resultBytes = 0,
                           const std::function<void()>& limit = nullptr) {
  ScratchDirectory streams;
  const std::string output = (streams.path() / "stdout").string();
  const std::string error = (streams.path() / "stderr").string();
  int input[2];
  if (pipe(input) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(input[0], 0);
    dup2(out, 1);
    dup2(err, 2);
    close(input[1]);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    if (limit) limit();
    execl(RTPENTRY_BINARY, RTPENTRY_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);

  Interrupted result;
  int status = 0;
  bool ended = false;  // before it asked: it could not start
  // The prompt is written after the interrupt handler is in place.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (readFile(output).find(" Input filename") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool asked = readFile(output).find(" Input filename") != std::string::npos;
  if (asked && !ended) {
    const std::string name = "mol.itp\n";
    if (delay.count() >= 0) {
      result.sent = write(input[1], name.data(), name.size()) == static_cast<ssize_t>(name.size());
    }
    // file_size gives -1 while the file does not exist.
    auto resultSize = [&dir] {
      std::error_code absent;
      const std::uintmax_t size = std::filesystem::file_size(dir.path() / "result.rtp", absent);
      return absent ? 0 : size;
    };
    while (resultSize() < resultBytes && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    std::this_thread::sleep_for(delay.count() >= 0 ? delay : -delay);
    kill(child, signal);
    result.resultBytesAtSignal = resultSize();
    result.asked = true;
  } else if (!ended) {
    kill(child, SIGKILL);
  }
  const auto killed = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended && waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > killed) {
      result.ignored = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(input[1]);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  result.error = readFile(error);
  return result;
}

// The complete result of a long conversion, and how long the whole run
// takes here.
struct Reference {
  std::string complete;
  std::chrono::microseconds duration;
  std::size_t longestRecord = 0;  // with its CR LF
};

Reference convertInFull(const ScratchDirectory& dir) {
  testing_support::RunOptions options;
  options.program = RTPENTRY_BINARY;
  options.directory = dir.path();
  options.input = "mol.itp\n\n";
  const auto start = std::chrono::steady_clock::now();
  const testing_support::RunResult full = testing_support::runProgram(options);
  Reference reference;
  reference.duration = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(full.exitCode, 0) << full.error;
  reference.complete = dir.read("result.rtp");
  for (std::size_t at = 0, end; (end = reference.complete.find('\n', at)) != std::string::npos;
       at = end + 1)
    reference.longestRecord = std::max(reference.longestRecord, end + 1 - at);
  return reference;
}

// result.rtp after an interrupted run: whole records of the complete
// result, and at most the one record whose write was under way when the
// signal came. The signal is taken right after that write: the system runs
// the handler as soon as the call returns, and the next write takes it.
void expectWholeRecordsUpToTheSignal(const std::string& written, const Reference& reference,
                                     const Interrupted& result) {
  EXPECT_EQ(written, reference.complete.substr(0, written.size()));
  EXPECT_TRUE(written.empty() || written.ends_with("\r\n")) << "a record cut short";
  EXPECT_LE(written.size(), result.resultBytesAtSignal + reference.longestRecord)
      << "records written after the signal; " << result.resultBytesAtSignal
      << " bytes when it was sent";
}

TEST(Interrupts, AtRandomMomentsLeaveWholeRecords) {
  ScratchDirectory dir;
  dir.write("mol.itp", testing_support::generatedTopology(20000));
  const Reference reference = convertInFull(dir);
  const std::string& complete = reference.complete;
  const std::chrono::microseconds duration = reference.duration;

  struct Event {
    int signal;
    const char* name;
    int status;
  };
  const Event events[] = {
      {SIGINT, "control-C", 0}, {SIGQUIT, "control-BREAK", 1}, {SIGHUP, "window-CLOSE", 2}};
  std::mt19937 random(20081231);
  // From a while at the question to a while after the conversion: some
  // interrupts find no result file, most a part of it, some all of it.
  std::uniform_int_distribution<std::int64_t> moment(-duration.count() / 8,
                                                     duration.count() * 5 / 4);
  struct Run {
    const Event& event;
    std::chrono::microseconds delay;
    std::uintmax_t resultBytes;  // 0: the delay counts from the name
  };
  std::vector<Run> runs;
  constexpr int kRandomRuns = 30;
  for (int run = 0; run < kRandomRuns; ++run) {
    const Event& event = events[random() % 3];
    runs.push_back({event, std::chrono::microseconds(moment(random)), 0});
  }
  // Random moments need not find a record being written; these do: each
  // event once, sent when half of the result is there.
  for (const Event& event : events)
    runs.push_back({event, std::chrono::microseconds(0), complete.size() / 2});

  int absent = 0, partial = 0, whole = 0;
  for (const Run& run : runs) {
    const Event& event = run.event;
    SCOPED_TRACE(std::string(event.name) + " after " + std::to_string(run.delay.count()) + " us" +
                 (run.resultBytes ? " from halfway through the result" : ""));
    std::filesystem::remove(dir.path() / "result.rtp");
    const Interrupted result = interruptAfter(dir, event.signal, run.delay, run.resultBytes);
    ASSERT_TRUE(result.asked) << "the program did not ask for the name";
    EXPECT_EQ(result.exitCode, event.status);
    EXPECT_EQ(result.error, std::string("rtpentry: error (200): program aborting due to ") +
                                event.name + " event\r\r\n");
    if (!dir.exists("result.rtp")) {
      ++absent;
      continue;
    }
    EXPECT_TRUE(result.sent) << "a result without a name";
    const std::string written = dir.read("result.rtp");
    expectWholeRecordsUpToTheSignal(written, reference, result);
    ++(written.size() == complete.size() ? whole : partial);
  }
  std::printf("interrupts: %zu runs of %lld us; result absent %d, partial %d, complete %d\n",
              runs.size(), static_cast<long long>(duration.count()), absent, partial, whole);
  EXPECT_GT(partial, 0) << "no interrupt came while the result was being written";
}

TEST(Interrupts, SignalsThatEndTheProcessLetTheRecordInProgressFinish) {
  // SIGTERM (timeout, kill) and the other signals whose default ends the
  // process at once: the process still ends by the signal, with no line of
  // its own, but only once the record being written is whole. SIGTERM at
  // random moments of the conversion, and each signal once halfway through
  // the result.
  ScratchDirectory dir;
  dir.write("mol.itp", testing_support::generatedTopology(20000));
  const Reference reference = convertInFull(dir);
  struct Run {
    int signal;
    std::chrono::microseconds delay;
    std::uintmax_t resultBytes;
  };
  std::vector<Run> runs;
  std::mt19937 random(20221108);
  std::uniform_int_distribution<std::int64_t> moment(0, reference.duration.count());
  constexpr int kRandomRuns = 40;
  for (int run = 0; run < kRandomRuns; ++run)
    runs.push_back({SIGTERM, std::chrono::microseconds(moment(random)), 0});
  for (int signal : {SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU})
    runs.push_back({signal, std::chrono::microseconds(0), reference.complete.size() / 2});
  const auto noCoreDump = [] {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  };
  int partial = 0;
  for (const Run& run : runs) {
    SCOPED_TRACE(std::string(strsignal(run.signal)) + " after " +
                 std::to_string(run.delay.count()) + " us" +
                 (run.resultBytes ? " from halfway through the result" : ""));
    std::filesystem::remove(dir.path() / "result.rtp");
    const Interrupted result =
        interruptAfter(dir, run.signal, run.delay, run.resultBytes, noCoreDump);
    ASSERT_TRUE(result.asked) << "the program did not ask for the name";
    EXPECT_EQ(result.exitCode, -1) << "not ended by the signal";
    EXPECT_EQ(result.termSignal, run.signal);
    EXPECT_EQ(result.error, "");
    const std::string written = dir.read("result.rtp");
    expectWholeRecordsUpToTheSignal(written, reference, result);
    if (!written.empty() && written.size() < reference.complete.size()) ++partial;
  }
  EXPECT_GT(partial, 0) << "no signal came while the result was being written";
}

// The program started in `dir` with its standard streams set up by
// `streams` (in the child, before exec), and what it wrote and how it ended.
class Started {
 public:
  Started(const ScratchDirectory& dir, const std::function<void()>& streams) {
    child_ = fork();
    if (child_ == 0) {
      streams();
      // A core dump (SIGXCPU) would only slow the test down.
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      execl(RTPENTRY_BINARY, RTPENTRY_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Started() {
    if (!ended_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return child_; }

  // True once the program waits in a call (sleeping in the system), at
  // most ten seconds on.
  bool waits() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::string stat = "/proc/" + std::to_string(child_) + "/stat";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      const std::string exe =
          std::filesystem::read_symlink("/proc/" + std::to_string(child_) + "/exe", error);
      const std::string fields = readFile(stat);
      const std::size_t state = fields.rfind(") ");
      if (!error && exe != self && state != std::string::npos && fields[state + 2] == 'S')
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Waits at most ten seconds for the end; false when the program was
  // still running then (it is killed).
  bool ended() {
    if (ended_) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(child_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ended_ = true;
    if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) termSignal_ = WTERMSIG(status);
    return true;
  }
  int exitCode() const { return exitCode_; }
  int termSignal() const { return termSignal_; }

 private:
  pid_t child_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
  int termSignal_ = 0;
};

// Waits at most ten seconds for `text` in the file at `path`.
bool appears(const std::filesystem::path& path, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (readFile(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Standard input from `input`, standard output and error into files.
std::function<void()> streamsInto(int input, int otherEnd, const std::string& output,
                                  const std::string& error) {
  return [=] {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(input, 0) != 0 || dup2(out, 1) != 1 || dup2(err, 2) != 2)
      _exit(126);
    close(otherEnd);
  };
}

struct Ending {
  int signal;
  const char* name;  // the event, or nullptr: the process dies by the signal
  int status;
};
const Ending kEndings[] = {
    {SIGINT, "control-C", 0},
    {SIGQUIT, "control-BREAK", 1},
    {SIGHUP, "window-CLOSE", 2},
    {SIGTERM, nullptr, 0},
};

// `errorPath`: the file standard error went to.
void expectEndedBy(Started& program, const Ending& ending, const std::string& errorPath) {
  ASSERT_TRUE(program.ended()) << "the signal did not end the program";
  const std::string error = readFile(errorPath);
  if (ending.name) {
    EXPECT_EQ(program.exitCode(), ending.status) << "signal " << program.termSignal();
    EXPECT_EQ(error, std::string("rtpentry: error (200): program aborting due to ") + ending.name +
                         " event\r\r\n");
  } else {
    EXPECT_EQ(program.termSignal(), ending.signal);
    EXPECT_EQ(error, "");
  }
}

// SIGPIPE ignored in the test for its lifetime: a write to a program that
// has ended fails with EPIPE instead of ending the test.
struct IgnoredPipeSignal {
  IgnoredPipeSignal() : before(::signal(SIGPIPE, SIG_IGN)) {}
  ~IgnoredPipeSignal() { ::signal(SIGPIPE, before); }
  IgnoredPipeSignal(const IgnoredPipeSignal&) = delete;
  IgnoredPipeSignal& operator=(const IgnoredPipeSignal&) = delete;
  sighandler_t before;
};

TEST(Interrupts, ASignalJustBeforeTheAnswerIsTakenFirst) {
  // The signal is sent, and at once the answer the program waits for comes:
  // the end of standard input at the question, the last line at the last
  // wait. The signal came first, and its end is the run's: not diagnostic
  // 24, not a normal end. Repeated: the answer sometimes comes while the
  // program is still on its way into the wait, sometimes when it is there.
  struct Case {
    const char* moment;
    const char* typed;   // before the signal
    const char* prompt;  // the question the signal comes at
    Ending ending;
    bool closeInput;  // the answer: the end of the input, or a line
  };
  const Case cases[] = {
      {"the question, then the end of standard input",
       "",
       " Input filename\r\n",
       {SIGINT, "control-C", 0},
       true},
      {"the last wait, then the last line",
       "mol.itp\n",
       " Press any key to exit\r\n",
       {SIGQUIT, "control-BREAK", 1},
       false},
  };
  ScratchDirectory dir;
  dir.write("mol.itp", testing_support::generatedTopology(2));
  ScratchDirectory streams;
  const std::string output = (streams.path() / "stdout").string();
  const std::string error = (streams.path() / "stderr").string();
  constexpr int kRuns = 20;
  const IgnoredPipeSignal ignored;
  for (const Case& c : cases) {
    for (int run = 0; run < kRuns; ++run) {
      SCOPED_TRACE(std::string(c.moment) + ", run " + std::to_string(run));
      std::filesystem::remove(output);
      int input[2];
      ASSERT_EQ(pipe(input), 0);
      Started program(dir, streamsInto(input[0], input[1], output, error));
      close(input[0]);
      const std::string typed = c.typed;
      ASSERT_EQ(write(input[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
      ASSERT_TRUE(appears(output, c.prompt));
      kill(program.pid(), c.ending.signal);
      // The program may have ended before the line comes: the pipe then
      // refuses it (EPIPE; SIGPIPE is ignored here).
      if (!c.closeInput) {
        EXPECT_TRUE(write(input[1], "\n", 1) == 1 || errno == EPIPE);
      }
      close(input[1]);
      expectEndedBy(program, c.ending, error);
    }
  }
}

TEST(Interrupts, EndAWriteToAFullPipe) {
  // Standard output is a pipe that nobody reads, full before the program
  // starts: its first line waits for room that never comes.
  ScratchDirectory dir;
  ScratchDirectory streams;
  const std::string error = (streams.path() / "stderr").string();
  for (const Ending& ending : kEndings) {
    SCOPED_TRACE(ending.name ? ending.name : "SIGTERM");
    int output[2];
    ASSERT_EQ(pipe2(output, O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    while (write(output[1], block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(fcntl(output[1], F_SETFL, 0), 0);
    Started program(dir, [&] {
      const int err = open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || dup2(output[1], 1) != 1 || dup2(err, 2) != 2) _exit(126);
      close(output[0]);
    });
    close(output[1]);
    ASSERT_TRUE(program.waits());
    kill(program.pid(), ending.signal);
    expectEndedBy(program, ending, error);
    close(output[0]);
  }
}

// Types `name` into a run in `dir` and, once result.rtp is there (it is
// opened just before the topology) and the program waits, ends it with
// `ending`: nothing of the topology reached result.rtp.
void endWhileTheTopologyOpens(const ScratchDirectory& dir, const std::string& name,
                              const Ending& ending, const std::string& output,
                              const std::string& error) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  Started program(dir, streamsInto(input[0], input[1], output, error));
  close(input[0]);
  const std::string typed = name + "\n";
  ASSERT_EQ(write(input[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ASSERT_TRUE(appears(output, " Input filename\r\n \r\n"));
  while (!dir.exists("result.rtp")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(program.waits());
  kill(program.pid(), ending.signal);
  expectEndedBy(program, ending, error);
  close(input[1]);
  EXPECT_EQ(dir.read("result.rtp"), "");
}

TEST(Interrupts, EndTheWaitForAFifosWriter) {
  // The typed name is a FIFO that nobody opens for writing.
  ScratchDirectory dir;
  ASSERT_EQ(mkfifo((dir.path() / "mol.fifo").c_str(), 0644), 0);
  ScratchDirectory streams;
  const std::string output = (streams.path() / "stdout").string();
  const std::string error = (streams.path() / "stderr").string();
  for (const Ending& ending : kEndings) {
    SCOPED_TRACE(ending.name ? ending.name : "SIGTERM");
    std::filesystem::remove(dir.path() / "result.rtp");
    std::filesystem::remove(output);
    ASSERT_NO_FATAL_FAILURE(endWhileTheTopologyOpens(dir, "mol.fifo", ending, output, error));
  }
}

TEST(Interrupts, EndTheOpenOfAFileThatWaits) {
  // The typed name is a file on which another process holds a write lease
  // and does not give it up: the open waits until the system breaks the
  // lease (45 s by default), as an open on a stalled network file system
  // waits.
  ScratchDirectory dir;
  dir.write("mol.itp", testing_support::generatedTopology(2));
  ScratchDirectory streams;
  const std::string output = (streams.path() / "stdout").string();
  const std::string error = (streams.path() / "stderr").string();
  for (const Ending& ending : kEndings) {
    SCOPED_TRACE(ending.name ? ending.name : "SIGTERM");
    std::filesystem::remove(dir.path() / "result.rtp");
    std::filesystem::remove(output);
    const testing_support::LeaseHolder holder(dir.path() / "mol.itp", F_WRLCK);
    if (!holder.holds()) GTEST_SKIP() << "no lease can be held on a file here";
    ASSERT_NO_FATAL_FAILURE(endWhileTheTopologyOpens(dir, "mol.itp", ending, output, error));
  }
}

TEST(Interrupts, EndAReadOfAFileThatWaits) {
  // Standard input is the kernel's log device, read from its end: the
  // program reads it as it reads a file, without a wait of its own (it is a
  // memory device, as /dev/null is), and the read waits for the kernel's
  // next message, as a file on a stalled network file system waits. Such a
  // message makes the one-byte read fail (39): that run is tried again.
  ScratchDirectory dir;
  ScratchDirectory streams;
  const std::string output = (streams.path() / "stdout").string();
  const std::string error = (streams.path() / "stderr").string();
  for (const Ending& ending : kEndings) {
    SCOPED_TRACE(ending.name ? ending.name : "SIGTERM");
    for (int attempt = 0;; ++attempt) {
      const int log = open("/dev/kmsg", O_RDONLY | O_CLOEXEC);
      if (log < 0) GTEST_SKIP() << "/dev/kmsg cannot be read here: " << std::strerror(errno);
      ASSERT_EQ(lseek(log, 0, SEEK_END), 0);
      std::filesystem::remove(output);
      Started program(dir, [&] {
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(log, 0) != 0 || dup2(out, 1) != 1 || dup2(err, 2) != 2)
          _exit(126);
      });
      close(log);
      ASSERT_TRUE(appears(output, " Input filename\r\n"));
      ASSERT_TRUE(program.waits());
      kill(program.pid(), ending.signal);
      const bool ended = program.ended();
      if (ended && readFile(error).find("(39)") != std::string::npos && attempt < 3) continue;
      expectEndedBy(program, ending, error);
      break;
    }
  }
}

TEST(Interrupts, AnEventThatTheParentIgnoredStaysIgnored) {
  // Started with the signal ignored (nohup, a background job of a shell
  // without job control, trap '' INT), the program leaves it ignored: sent
  // halfway through a long conversion, it changes nothing, and the run
  // completes with status 0.
  ScratchDirectory dir;
  dir.write("mol.itp", testing_support::generatedTopology(20000));
  const Reference reference = convertInFull(dir);
  ScratchDirectory streams;
  const std::string output = (streams.path() / "stdout").string();
  const std::string error = (streams.path() / "stderr").string();
  const auto resultSize = [&dir] {
    std::error_code absent;
    const std::uintmax_t size = std::filesystem::file_size(dir.path() / "result.rtp", absent);
    return absent ? 0 : size;
  };
  const IgnoredPipeSignal ignoredPipe;
  for (const Ending& ending : {kEndings[0], kEndings[1], kEndings[2]}) {
    SCOPED_TRACE(ending.name);
    std::filesystem::remove(dir.path() / "result.rtp");
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::function<void()> streamsSetUp = streamsInto(input[0], input[1], output, error);
    Started program(dir, [&] {
      streamsSetUp();
      ::signal(ending.signal, SIG_IGN);
    });
    close(input[0]);
    ASSERT_EQ(write(input[1], "mol.itp\n", 8), 8);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (resultSize() < reference.complete.size() / 2 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    kill(program.pid(), ending.signal);
    const std::uintmax_t atSignal = resultSize();
    EXPECT_TRUE(write(input[1], "\n", 1) == 1 || errno == EPIPE);
    close(input[1]);
    ASSERT_TRUE(program.ended()) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 0) << "signal " << program.termSignal();
    EXPECT_EQ(readFile(error), "");
    const std::string written = dir.read("result.rtp");
    EXPECT_TRUE(written == reference.complete)
        << written.size() << " of " << reference.complete.size() << " bytes";
    EXPECT_LT(atSignal, reference.complete.size()) << "the signal came after the conversion";
  }
}

}  // namespace
