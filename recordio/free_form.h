// Free-form records: console lines, titles, file-name input and skipped
// records.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "recordio/data_item.h"

namespace recordio {

// Writes text and integer items one after another behind a leading blank,
// starting a new record when an item does not fit in 80 columns. Real items
// are not written (the program writes only texts and integers free-form).
//   {"Input filename"}            -> " Input filename"
//   {"Number of atoms is ", 24}   -> " Number of atoms is           24"
//   {}                            -> " "
void writeFreeFormRecord(std::int32_t unit, std::initializer_list<DataItem> items);

// Fetches a new record and, for each target, finds the next value (skipping
// blank records) and assigns it: an undelimited value ends at a blank, tab,
// comma, slash or NUL; a quoted value may hold them; a comma gives no value;
// a slash ends the statement. Without targets exactly one record is
// consumed. Number targets keep their values. End of file ends the run with
// diagnostic 24, a syntax error (a value longer than 2049 bytes among
// them) with 59.
//   "  mol.itp  " -> "mol.itp" + blanks;  "'My Files'" -> "My Files" + blanks
//   "'It''s'"     -> "It's" + blanks;     "," or "/"  -> target unchanged
void readFreeFormRecord(std::int32_t unit, std::initializer_list<DataTarget> targets = {});

}  // namespace recordio
