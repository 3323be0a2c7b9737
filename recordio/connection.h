// Connecting units to files and standard streams, and disconnecting them.
//
// The console units -4 and -1 connect themselves at their first statement;
// file units are connected by openUnit. Every unit still connected at the
// end of the run is disconnected then (run.h). What the rest of the record
// layer needs of connections is in connection_internal.h.
#pragma once

#include <cstdint>
#include <string_view>

namespace recordio {

// The console units: standard input and standard output.
inline constexpr std::int32_t kDefaultInputUnit = -4;
inline constexpr std::int32_t kDefaultOutputUnit = -1;

// What an open asks to do with its file. readWrite: reading and writing,
// and reading alone where writing is refused; other openers may then only
// read the file. read: reading alone, so that other readers may open the
// file at the same time, and a file that may only be read opens as any
// other; the file stays unwritten.
enum class OpenAction { readWrite, read };

// Connects `number` to the file named by the fixed-length text `fileNameText`
// (blank padded) with the status word `statusWord` ("old", "replace", ...,
// any case, trailing blanks ignored). Failures end the run with diagnostics
// 9, 10, 29, 30, 38, 41, 42, 43 or 45.
//   openUnit(15, "result.rtp", "replace")  -> created or emptied at once
//   openUnit(10, "mol.itp", "old")         -> 29 when it does not exist
//   openUnit(10, "mol.itp", "ancient")     -> 45
//   openUnit(10, "mol.itp", "old", OpenAction::read)
//                                          -> 30 while another unit writes it
void openUnit(std::int32_t number, std::string_view fileNameText, std::string_view statusWord,
              OpenAction action = OpenAction::readWrite);

// From now until the unit is connected anew, every record read from it
// must end with LF: a line that the data ends without one (not empty, so a
// fragment that the end of the data cut off) is not delivered, and the read
// that meets it ends the run with diagnostic 24, as at the end of the data.
// For an input whose fields are taken from fixed columns, where a line cut
// short reads like a whole one with blank last fields. A unit that is not
// connected ends the run with diagnostic 30. Unit 10 in
// "a\nb\n", "a\nb", "a\n\r":
//   default                     -> "a", "b"; "a", "b"; "a", ""
//   after requireTerminatedLines -> "a", "b"; "a", then 24; "a", then 24
void requireTerminatedLines(std::int32_t number);

// True when the named object exists (file, directory or reserved device).
bool fileExists(std::string_view fileNameText);

// Disconnects the unit and keeps its file. Closing a unit that is not
// connected does nothing. A failure ends the run with diagnostic 28.
void closeUnit(std::int32_t number);

}  // namespace recordio
