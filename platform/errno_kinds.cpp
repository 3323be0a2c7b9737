// The kinds of the C library's error numbers, for the platforms whose calls
// report errno: POSIX and WASI give the same numbers the same meanings.
#include <cerrno>

#include "platform/platform.h"

namespace platform {

ErrorKind classifyError(ErrorCode code) {
  switch (code) {
    case 0:
      return ErrorKind::none;
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::fileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ErrorKind::accessDenied;
    case ENXIO:
    case ENODEV:
      return ErrorKind::invalidDrive;
    case EEXIST:
      return ErrorKind::fileExists;
    case ENAMETOOLONG:
      return ErrorKind::badName;
    case EMFILE:
    case ENFILE:
      return ErrorKind::tooManyOpenFiles;
    case EPIPE:
      return ErrorKind::brokenPipe;
    case EINTR:
      return ErrorKind::aborted;
    default:
      return ErrorKind::other;
  }
}

}  // namespace platform
