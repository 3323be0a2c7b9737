// Absolute file names made as text, without asking the disk. Shared by the
// POSIX platform (working directory from the system) and the fake platform
// (working directory from the test).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// `name` joined to `workingDirectory` (an absolute directory) unless it
// starts with '/' itself, with empty parts and "." dropped and each ".."
// removing the part before it (at the root it removes nothing). Symbolic
// links are not followed. Empty when the result would be longer than
// `maxLength` characters.
//   ("/work", "mol.itp")              -> "/work/mol.itp"
//   ("/work", "./in/../mol.itp")      -> "/work/mol.itp"
//   ("/work", "/tmp//x/")             -> "/tmp/x"
//   ("/work", "../../..")             -> "/"
//   ("/work", "mol.itp"), maxLength 12 -> ""   (13 characters)
std::string resolvePath(std::string_view workingDirectory, std::string_view name,
                        std::size_t maxLength);

}  // namespace platform
