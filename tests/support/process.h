// Running the real program in a scratch directory, for end-to-end tests.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace testing_support {

// A fresh directory under the system's temporary directory, removed again
// when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const;
  // Writes a file by its full path; usable in a forked child.
  static void writeAt(const std::string& path, const std::string& bytes);
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

enum class InputKind { file, pipe };

struct RunResult {
  int exitCode = -1;  // the exit status, or -1 when a signal ended it
  int termSignal = 0;
  std::string output;     // standard output
  std::string error;      // standard error
  std::string leftover;   // what a next reader of standard input found
  bool timedOut = false;  // still running at the deadline: ended by SIGKILL
};

struct RunOptions {
  std::string program;
  std::filesystem::path directory;
  std::string input;
  InputKind inputKind = InputKind::file;
  // Runs in the child before exec, e.g. to mount or to lower a limit.
  std::function<void()> beforeExec;
  // A program still running after this long is a hang: it is killed.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

// Runs the program with standard input from a file (or a pipe fed with all
// of `input` then closed), standard output and error into files.
RunResult runProgram(const RunOptions& options);

// The first line of `text`, without its line feed.
std::string firstLine(const std::string& text);

// Another process that holds a lease on `path` (F_RDLCK, opening it for
// reading, or F_WRLCK, for writing) until it is destroyed, as a file server
// or a stalled client holds one. It never gives the lease up of its own
// accord, so an open that breaks it waits the system's lease-break time;
// with `breakNote`, it writes a byte there at each break and gives the
// lease up at once. `holds()` is false where no lease can be held.
class LeaseHolder {
 public:
  LeaseHolder(const std::filesystem::path& path, int leaseType, int breakNote = -1);
  ~LeaseHolder();
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;
  bool holds() const { return holds_; }

 private:
  int pid_ = -1;
  bool holds_ = false;
};

}  // namespace testing_support
