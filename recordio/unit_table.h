// Numbered units and the statements that hold them.
//
// A statement (one read or write of one record, an open, a close) takes its
// unit with acquireUnit and gives it back with releaseUnit; a unit held by
// one statement refuses a second (diagnostic 40).
//
// Threads: the program has one working thread. On Windows a console
// interrupt may end the run from a thread of its own (the system's console
// handler) at any moment; POSIX and WASI take their interrupts on the
// working thread, between or inside its calls. The two threads meet only in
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

#include <cstdint>

#include "recordio/detail/unit_slots.h"
#include "recordio/diagnostics.h"
#include "recordio/unit.h"

namespace recordio {

// Finds or creates the unit and marks it busy. A unit that is already busy
// ends the run with diagnostic 40 (file "unknown"), no memory for a new one
// with 41. For a connected unit of the console device, points its handle at
// standard input for a read and at standard output for a write.
//
// A statement on a usual unit is an index, a test-and-set and two tests,
// inline; the rest is out of line (detail/unit_slots.h), so that a
// statement makes no call to take its unit (doc/benchmark.md, "Speed devices").
inline Unit& acquireUnit(std::int32_t number, Direction direction) {
  if (!detail::inSlots(number)) return detail::acquireUnitInMap(number, direction);
  detail::UnitEntry& entry = detail::takeSlot(number);
  Unit* unit = entry.unit;
  if (!unit || unit->directionalConsole) return detail::finishAcquiring(entry, number, direction);
  return *unit;
}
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
// statement stay. It needs no mark of its own to run once: the end of the
// run that calls it has claimed the end first, and no other end gets past
// that claim.
void removeIdleUnits(void (*visit)(Unit& unit, void* context), void* context);

// Forgets every unit, so that one process can run several sessions against
// the fake platform.
void resetUnitsForTesting();

}  // namespace recordio
