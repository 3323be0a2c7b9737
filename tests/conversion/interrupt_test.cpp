// Interrupts at random moments of a long run of the real program: the
// dialogue, the conversion of a large topology, the final wait. Each one
// must end the run with the event's status and diagnostic 200 alone, and
// leave result.rtp absent or holding whole records of the complete result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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
  bool asked = false;  // false: the program never asked for the name
  bool sent = false;   // the name was typed
};

// Starts the program in `dir` with standard input a pipe that stays open,
// so that it never ends by itself. Once it asks for the name, types the name
// and, `delay` later, sends `signal`; a negative delay sends it that long
// after the question, before the name is typed. With `resultBytes`, the
// delay starts once result.rtp holds at least that many bytes.
Interrupted interruptAfter(const ScratchDirectory& dir, int signal, std::chrono::microseconds delay,
                           std::uintmax_t resultBytes = 0) {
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
    execl(RTPENTRY_BINARY, RTPENTRY_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);

  Interrupted result;
  // The prompt is written after the interrupt handler is in place.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (readFile(output).find(" Input filename") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (readFile(output).find(" Input filename") != std::string::npos) {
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
  } else {
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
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

}  // namespace
