// The process's malloc, calloc and realloc, taken over here so that they
// can refuse; glibc's own (__libc_malloc ...) serve them until then.
// libstdc++'s operator new asks malloc, so it fails with it.
#include "tests/support/heap_refusal.h"

#include <atomic>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define RTPENTRY_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RTPENTRY_SANITIZED_HEAP 1
#endif

#if defined(__GLIBC__) && !defined(RTPENTRY_SANITIZED_HEAP)

namespace {
std::atomic<bool> refused{false};
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* malloc(std::size_t size) {
  return refused.load(std::memory_order_relaxed) ? nullptr : __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  return refused.load(std::memory_order_relaxed) ? nullptr : __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  return refused.load(std::memory_order_relaxed) ? nullptr : __libc_realloc(block, size);
}
}

namespace testing_support {
bool heapRefusalAvailable() {
  return true;
}
void refuseHeap() {
  refused.store(true);
}
}  // namespace testing_support

#else

namespace testing_support {
bool heapRefusalAvailable() {
  return false;
}
void refuseHeap() {}
}  // namespace testing_support

#endif
