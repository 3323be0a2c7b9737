// A seam of the POSIX platform that only tests set.
#pragma once

namespace platform::posix_seam {

using Call = void (*)();

// `call` runs in every wait of a read or write of a stream (a terminal,
// pipe or FIFO), after the check for a noted signal and before the wait
// itself: the one moment at which a signal that comes could be left
// unnoticed until the next call. A test raises its signal there. nullptr,
// the default, runs nothing.
void setBetweenCheckAndWait(Call call);

}  // namespace platform::posix_seam
