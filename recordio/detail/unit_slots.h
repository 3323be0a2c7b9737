// Owned by recordio/unit_table: the table's entries and the fixed array
// that holds those of the usual unit numbers, which the inline part of
// acquireUnit (unit_table.h) indexes.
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

// The parts of acquireUnit beyond a connected file unit in the slots, out
// of line (unit_table.cpp): a unit to create, a console device, a number in
// the map, a busy unit.
Unit& acquireUnitInMap(std::int32_t number, Direction direction);
Unit& finishAcquiring(UnitEntry& entry, std::int32_t number, Direction direction);
[[noreturn]] void failBusy(std::int32_t number);

}  // namespace recordio::detail
