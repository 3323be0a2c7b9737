// Windows only, for win32.cpp: the end of the process (see "The end of the
// run" in platform.h), where the system runs the console handler on a
// thread of its own. One thread claims the end, the others wait to be
// ended, and a write request in progress finishes before the process ends.
// POSIX and WASI need none of this: they run on one thread, and take their
// interrupts there.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace platform::process_end {

inline std::atomic<bool> ending{false};
inline thread_local bool thisThreadEnds = false;
// Write requests begun and not yet finished, on any thread.
inline std::atomic<int> writesInProgress{0};

// True when the calling thread ends the process, now or from before.
inline bool claim() {
  if (!thisThreadEnds && !ending.exchange(true)) thisThreadEnds = true;
  return thisThreadEnds;
}

// Gives a claim back: the event that made it was declined.
inline void giveBack() {
  thisThreadEnds = false;
  ending = false;
}

// Returns only to the thread that ends the process, or when nobody does.
inline void waitWhileAnotherThreadEnds() {
  while (ending && !thisThreadEnds) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Held for the length of one write request. A request that would start
// after another thread has claimed the end waits to be ended instead.
//
// The request counts itself before it looks at `ending`, and the ending
// thread sets `ending` before it looks at the count (both sequentially
// consistent): so either the request sees the claim and backs off, or the
// ending thread sees the request and waits for it.
class WriteGuard {
 public:
  WriteGuard() {
    for (;;) {
      writesInProgress.fetch_add(1);
      if (!ending || thisThreadEnds) return;
      writesInProgress.fetch_sub(1);
      waitWhileAnotherThreadEnds();
    }
  }
  ~WriteGuard() { writesInProgress.fetch_sub(1); }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
};

// The longest the end waits for a write in progress: one that blocks (a
// pipe nobody reads) must not keep the process alive.
inline constexpr std::chrono::seconds kLongestWaitForAWrite{1};

// Claims the end for the calling thread, waiting to be ended while another
// thread holds it, then lets the other threads' writes in progress finish.
inline void claimAndWaitForWrites() {
  while (!claim()) waitWhileAnotherThreadEnds();
  const auto deadline = std::chrono::steady_clock::now() + kLongestWaitForAWrite;
  while (writesInProgress > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace platform::process_end
