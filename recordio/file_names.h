// File names as typed: trimmed, matched against the reserved device names,
// and made absolute for the diagnostics that print them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace recordio {

// Names are cut to this many characters before they are resolved; a resolved
// name must fit in it.
inline constexpr std::size_t kMaxFileName = 256;

enum class DeviceKind {
  none,            // an ordinary file name
  standardInput,   // CONIN$
  standardOutput,  // CONOUT$
  standardError,   // ERR
  console,         // CON, USER: standard output, reads from standard input
  openedLikeFile,  // NUL; PRN, COMn, LPTn, AUX, LINE where the platform has them
};

struct ResolvedName {
  char text[kMaxFileName + 1] = {};  // the name to connect and to print
  std::size_t length = 0;
  DeviceKind device = DeviceKind::none;
  std::string_view reserved;  // upper-case reserved name for a device, else empty
  bool tooLong = false;       // diagnostic 43

  std::string_view name() const { return {text, length}; }
};

// Trims the text (leading blanks; trailing blanks and NUL bytes), applies the
// reserved device names and makes an ordinary name absolute. Where the
// platform lets files have those names, an existing file of the name as
// typed is that file, and the name is a device only where there is none.
//   "  mol.itp   "  -> "/work/mol.itp" (working directory /work)
//   "nul"           -> "nul", DeviceKind::openedLikeFile
//   "con.txt"       -> "con", DeviceKind::console
//   "conin$.txt"    -> "/work/conin$.txt" (an extension makes it a file)
//   "aux.itp"       -> "/work/aux.itp" on a platform without serial ports
//   "con.itp"       -> "/work/con.itp" where that file exists, on POSIX
ResolvedName resolveFileName(std::string_view fileNameText);

// The platform's path for a reserved name that opens like a file; empty
// when the platform has no such device.
std::string platformDeviceName(std::string_view reserved);

}  // namespace recordio
