// Numbered units and the statements that hold them.
//
// A statement (one read or write of one record, an open, a close) takes its
// unit with acquireUnit and gives it back with releaseUnit; a unit held by
// one statement refuses a second (diagnostic 40).
//
// Threads: the program has one working thread, and a console interrupt may
// end the run from a thread of its own at any moment. The two meet only in
// the table: the interrupt's end of run disconnects every unit that no
// statement holds and leaves a held unit alone. The unit's busy mark, taken
// by an atomic test-and-set, decides which thread may touch it.
//
// The busy mark lives in the unit's table entry, not in the unit, so that a
// thread may test it while another frees the unit. Units -8 to 127 have
// entries of their own in a fixed array that is never freed: a statement on
// them is an index and a test-and-set, without a lock. Other numbers have
// entries in a map under a lock, which guards the map's structure only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "recordio/diagnostics.h"
#include "recordio/file_names.h"
#include "recordio/record_area.h"

namespace recordio {

// The console units: standard input and standard output.
inline constexpr std::int32_t kDefaultInputUnit = -4;
inline constexpr std::int32_t kDefaultOutputUnit = -1;

struct Unit {
  std::int32_t number = 0;
  bool connected = false;
  std::atomic_flag* busy = nullptr;      // the mark in the unit's table entry
  char fileName[kMaxFileName + 1] = {};  // NUL-terminated
  platform::Handle handle = platform::kInvalidHandle;
  bool directionalConsole = false;  // reads standard input, writes standard output
  bool standardStream = false;  // the handle is one of the process's standard streams: not closed
  bool isDisk = false;
  // Set at connection, for the reads: the handle is the process's standard
  // input, and that stream is read a byte at a time (it is no terminal).
  bool readsStandardInput = false;
  bool readsByteAtATime = false;
  bool readOnly = false;
  bool cutAfterFirstWrite = false;
  bool endOfFileSeen = false;  // a read met the end; later reads are end of file
  platform::ErrorCode lastSystemError = 0;
  RecordArea area;
};

enum class Direction { read, write };

// Finds or creates the unit and marks it busy. A unit that is already busy
// ends the run with diagnostic 40 (file "unknown"), no memory for a new one
// with 41. For a connected unit of the console device, points its handle at
// standard input for a read and at standard output for a write.
inline Unit& acquireUnit(std::int32_t number, Direction direction);
inline void releaseUnit(Unit& unit) {
  unit.busy->clear(std::memory_order_release);
}

// Gives the unit back and ends the run with the severe diagnostic for it,
// naming its number, its file and the system error it last met.
[[noreturn]] void failStatement(Unit& unit, Diagnostic diagnostic);

// Ends the run with diagnostic 41, which names no unit.
[[noreturn]] void failForMemory();

// Removes a unit that the caller holds from the table and frees it.
void removeUnit(Unit& unit);

// The end of the run's part: takes every unit that no statement holds out of
// the table, in ascending order of number, and hands it to `visit`, which
// disconnects it; the unit is freed after the visit. Units held by a
// statement stay. Runs once: later calls return at once.
void removeIdleUnitsOnce(void (*visit)(Unit& unit, void* context), void* context);

// Forgets every unit and the mark of removeIdleUnitsOnce, so that one
// process can run several sessions against the fake platform.
void resetUnitsForTesting();

// --- The table's entries, for the inline part of acquireUnit ---

// A unit's place in the table. The entry, with its busy mark, is there
// before the unit is created and stays after it is freed.
struct UnitEntry {
  std::atomic_flag busy;
  Unit* unit = nullptr;  // read and written only by the thread that holds busy
};

// The numbers with entries in a fixed array: the console units and the
// usual file units. Other numbers have theirs in a map (unit_table.cpp).
inline constexpr std::int32_t kFirstSlotUnit = -8;
inline constexpr std::int32_t kLastSlotUnit = 127;
extern UnitEntry unitSlots[kLastSlotUnit - kFirstSlotUnit + 1];

// The parts of acquireUnit beyond a connected file unit in the slots: a unit
// to create, a console device, a number in the map, a busy unit.
Unit& acquireUnitInMap(std::int32_t number, Direction direction);
Unit& finishAcquiring(UnitEntry& entry, std::int32_t number, Direction direction);
[[noreturn]] void failBusy(std::int32_t number);

// Inline: a statement on a usual unit is an index, a test-and-set and two
// tests.
inline Unit& acquireUnit(std::int32_t number, Direction direction) {
  if (number < kFirstSlotUnit || number > kLastSlotUnit) return acquireUnitInMap(number, direction);
  UnitEntry& entry = unitSlots[number - kFirstSlotUnit];
  if (entry.busy.test_and_set(std::memory_order_acquire)) failBusy(number);
  Unit* unit = entry.unit;
  if (!unit || unit->directionalConsole) return finishAcquiring(entry, number, direction);
  return *unit;
}

}  // namespace recordio
