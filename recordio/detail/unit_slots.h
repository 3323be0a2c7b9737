// Owned by recordio/unit_table: a unit's entry in the table (its busy mark
// and its unit) and the fixed array of the entries of the usual unit
// numbers. It is a header of its own so that the statements' inline part
// (acquireUnit in unit_table.h, beginStatement in records.h) can index the
// array and take the mark without a call.
#pragma once

#include <atomic>
#include <cstdint>

// Declared ahead, so that the entries need nothing above this floor; the
// unit itself is in unit.h.
namespace recordio {
struct Unit;
enum class Direction;
}  // namespace recordio

namespace recordio::detail {

// A unit's place in the table. The entry, with its busy mark, is there
// before the unit is created and stays after it is freed.
struct UnitEntry {
  std::atomic_flag busy;
  Unit* unit = nullptr;  // read and written only by the thread that holds busy
};

// The numbers with entries in a fixed array: the console units and the
// usual file units. Other numbers have theirs in a map (unit_table.cpp).
// The array spares every statement on a usual unit the map's lock and
// search (doc/benchmark.md, "Speed devices").
inline constexpr std::int32_t kFirstSlotUnit = -8;
inline constexpr std::int32_t kLastSlotUnit = 127;
extern UnitEntry unitSlots[kLastSlotUnit - kFirstSlotUnit + 1];

[[noreturn]] void failBusy(std::int32_t number);

inline bool inSlots(std::int32_t number) {
  return number >= kFirstSlotUnit && number <= kLastSlotUnit;
}

// The entry of a number in the slots, its busy mark taken: diagnostic 40
// when another statement holds it.
inline UnitEntry& takeSlot(std::int32_t number) {
  UnitEntry& entry = unitSlots[number - kFirstSlotUnit];
  if (entry.busy.test_and_set(std::memory_order_acquire)) failBusy(number);
  return entry;
}

// The parts of acquireUnit beyond a connected file unit in the slots, out
// of line (unit_table.cpp): a unit to create, a console device, a number in
// the map, a busy unit.
Unit& acquireUnitInMap(std::int32_t number, Direction direction);
Unit& finishAcquiring(UnitEntry& entry, std::int32_t number, Direction direction);

}  // namespace recordio::detail
