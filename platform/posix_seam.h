// A seam of the POSIX platform that only tests set.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace platform::posix_seam {

using Call = void (*)();

// `call` runs in every wait of a read or write of a stream (a terminal,
// pipe or FIFO), after the check for a noted signal and before the wait
// itself: the one moment at which a signal that comes could be left
// unnoticed until the next call. A test raises its signal there. nullptr,
// the default, runs nothing.
void setBetweenCheckAndWait(Call call);

// Stand-ins for read(2) and write(2) of an immediate descriptor (a regular
// file, a block or memory device), which go to the system without a wait of
// their own. Such a call still waits where the file does (a stalled network
// file system, the kernel's log device), and a signal then ends it with
// EINTR. A test raises its signal in a stand-in and fails the call so,
// after part of a write if it likes, and waits for ever in the call after.
// nullptr, the default: the system's own.
using ImmediateRead = ssize_t (*)(int descriptor, void* buffer, std::size_t size);
using ImmediateWrite = ssize_t (*)(int descriptor, const void* bytes, std::size_t size);
void setImmediateCalls(ImmediateRead read, ImmediateWrite write);

}  // namespace platform::posix_seam
