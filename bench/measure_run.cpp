// Runs one program and prints its wall time and peak resident set size.
//
//   measure_run STDIN_FILE PROGRAM [ARGUMENT...]
//
// PROGRAM runs in the current directory with standard input from STDIN_FILE
// and standard output to /dev/null; standard error is kept. Prints one line
// "seconds peak_rss_kib exit_status" (exit status 128 + n after signal n).
//   measure_run dialogue.txt ./rtpentry -> "1.234567 3412 0"
//   measure_run /dev/null ./missing     -> "0.000812 1020 127"
//
// The peak comes from the child's own resource usage. It is measured from a
// process forked by this small program rather than by a script interpreter:
// the kernel counts into a child's peak the memory of the process it was
// forked from up to the exec (the whole interpreter, when spawned with
// vfork), which would hide a program of a few MiB.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

double secondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// In the child: only async-signal-safe calls before the exec.
[[noreturn]] void runChild(const char* stdinPath, char** program) {
  const int in = ::open(stdinPath, O_RDONLY);
  const int out = ::open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0) {
    ::_exit(126);
  }
  ::close(in);
  ::close(out);
  ::execv(program[0], program);
  ::_exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s STDIN_FILE PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  const double start = secondsNow();
  const pid_t child = ::fork();
  if (child < 0) {
    std::fprintf(stderr, "measure_run: fork: %s\n", std::strerror(errno));
    return 1;
  }
  if (child == 0) runChild(argv[1], argv + 2);

  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "measure_run: wait4: %s\n", std::strerror(errno));
      return 1;
    }
  }
  const double elapsed = secondsNow() - start;
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // ru_maxrss is in KiB on Linux.
  std::printf("%.6f %ld %d\n", elapsed, usage.ru_maxrss, exitStatus);
  return 0;
}
