// Handles on the platforms whose files are numbered descriptors (POSIX and
// WASI): the handle is the descriptor itself.
#pragma once

#include "platform/platform.h"

namespace platform {

inline int descriptorOf(Handle handle) {
  return static_cast<int>(handle);
}

}  // namespace platform
