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

#include <chrono>
#include <cstdio>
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
  std::string error;
  bool asked = false;    // false: the program never asked for the name
  bool sent = false;     // the name was typed
  bool ignored = false;  // still running ten seconds after the signal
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
  result.error = readFile(error);
  return result;
}

TEST(Interrupts, AtRandomMomentsLeaveWholeRecords) {
  ScratchDirectory dir;
  dir.write("mol.itp", testing_support::generatedTopology(20000));

  // The complete result, and how long the whole run takes here.
  testing_support::RunOptions options;
  options.program = RTPENTRY_BINARY;
  options.directory = dir.path();
  options.input = "mol.itp\n\n";
  const auto start = std::chrono::steady_clock::now();
  const testing_support::RunResult full = testing_support::runProgram(options);
  const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_EQ(full.exitCode, 0) << full.error;
  const std::string complete = dir.read("result.rtp");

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
    EXPECT_EQ(written, complete.substr(0, written.size()));
    EXPECT_TRUE(written.empty() || written.ends_with("\r\n")) << "a record cut short";
    ++(written.size() == complete.size() ? whole : partial);
  }
  std::printf("interrupts: %zu runs of %lld us; result absent %d, partial %d, complete %d\n",
              runs.size(), static_cast<long long>(duration.count()), absent, partial, whole);
  EXPECT_GT(partial, 0) << "no interrupt came while the result was being written";
}

struct ThreadLimit {
  const char* name;
  std::function<void()> limit;  // runs in the child; exits 200 when it cannot be set
};

TEST(Interrupts, WorkWithoutAThreadOfTheirOwn) {
  // Two ways in which the system refuses the interrupt thread: an address
  // space too small for its stack (the stack limit sets the size asked
  // for), and a process limit for a user who is not root.
  ScratchDirectory dir;
  dir.write("mol.itp", testing_support::generatedTopology(20));
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const ThreadLimit limits[] = {
      {"address space",
       [] {
         const rlimit stack{512u << 20, 512u << 20};
         const rlimit space{256u << 20, 256u << 20};
         if (setrlimit(RLIMIT_STACK, &stack) != 0 || setrlimit(RLIMIT_AS, &space) != 0) _exit(200);
       }},
      {"process count",
       [] {
         constexpr uid_t kNobody = 65534;
         const rlimit one{1, 1};
         if (setgid(kNobody) != 0 || setuid(kNobody) != 0 || setrlimit(RLIMIT_NPROC, &one) != 0)
           _exit(200);
       }},
  };
  struct Event {
    int signal;
    const char* name;
    int status;
    std::chrono::microseconds delay;  // negative: before the name is typed
  };
  const Event events[] = {
      {SIGINT, "control-C", 0, std::chrono::milliseconds(-50)},
      {SIGQUIT, "control-BREAK", 1, std::chrono::milliseconds(-50)},
      {SIGHUP, "window-CLOSE", 2, std::chrono::milliseconds(-50)},
      {SIGINT, "control-C", 0, std::chrono::milliseconds(300)},  // the final wait
  };
  for (const ThreadLimit& limit : limits) {
    if (limit.name == std::string("process count") && geteuid() != 0) continue;
    for (const Event& event : events) {
      SCOPED_TRACE(std::string(limit.name) + ": " + event.name + " after " +
                   std::to_string(event.delay.count()) + " us");
      std::filesystem::remove(dir.path() / "result.rtp");
      const Interrupted result = interruptAfter(dir, event.signal, event.delay, 0, limit.limit);
      if (result.exitCode == 200) {
        ADD_FAILURE() << "could not set the limit";
        continue;
      }
      if (!result.asked && result.error.find("Sanitizer") != std::string::npos) {
        std::printf("%s: a sanitized program cannot start under this limit\n", limit.name);
        break;
      }
      // An emulator (qemu-aarch64) runs threads of its own and cannot start
      // the program under a process limit.
      if (!result.asked && result.error.starts_with("qemu:")) {
        std::printf("%s: the emulator cannot start under this limit\n", limit.name);
        break;
      }
      ASSERT_TRUE(result.asked) << "the program did not ask for the name: " << result.error;
      EXPECT_FALSE(result.ignored) << "the interrupt was ignored";
      EXPECT_EQ(result.exitCode, event.status);
      EXPECT_EQ(result.error, std::string("rtpentry: error (200): program aborting due to ") +
                                  event.name + " event\r\r\n");
      if (event.delay.count() > 0) {
        EXPECT_TRUE(dir.read("result.rtp").ends_with("\r\n"));
      }
    }
  }
}

}  // namespace
