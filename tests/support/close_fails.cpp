// Preloaded into the program (LD_PRELOAD) by a test: closing the file whose
// full path RTPENTRY_CLOSE_FAILS names closes it and then reports EIO, as a
// network file system does when the last write-back to the server fails.
// Every other close is the system's own.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" int close(int descriptor) {
  using Close = int (*)(int);
  static const Close systemClose = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
  bool fails = false;
  if (const char* failing = getenv("RTPENTRY_CLOSE_FAILS")) {
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length > 0) {
      target[length] = '\0';
      fails = strcmp(target, failing) == 0;
    }
  }
  const int result = systemClose(descriptor);
  if (fails && result == 0) {
    errno = EIO;
    return -1;
  }
  return result;
}
