// The inline part of acquireUnit (unit_table.h): the table's entries and
// the fixed array that holds those of the usual unit numbers.
#pragma once

#include <atomic>
#include <cstdint>

#include "recordio/unit.h"

namespace recordio::detail {

// A unit's place in the table. The entry, with its busy mark, is there
// before the unit is created and stays after it is freed.
struct UnitEntry {
  std::atomic_flag busy;
  Unit* unit = nullptr;  // read and written only by the thread that holds busy
};

// The numbers with entries in a fixed array: the console units and the
// usual file units. Other numbers have theirs in a map (unit_table.cpp).
// The array is worth 149 instructions per result record (bench/run_bench.py,
// 10^6 records, callgrind: 831 beyond the I/O floor, 980 with every unit
// in the map under its lock).
inline constexpr std::int32_t kFirstSlotUnit = -8;
inline constexpr std::int32_t kLastSlotUnit = 127;
extern UnitEntry unitSlots[kLastSlotUnit - kFirstSlotUnit + 1];

// The parts of acquireUnit beyond a connected file unit in the slots, out
// of line (unit_table.cpp): a unit to create, a console device, a number in
// the map, a busy unit.
Unit& acquireUnitInMap(std::int32_t number, Direction direction);
Unit& finishAcquiring(UnitEntry& entry, std::int32_t number, Direction direction);
[[noreturn]] void failBusy(std::int32_t number);

// A statement on a usual unit is an index, a test-and-set and two tests,
// inline: 831 instructions per result record beyond the floor, 863 with
// this function out of line.
inline Unit& acquireUnit(std::int32_t number, Direction direction) {
  if (number < kFirstSlotUnit || number > kLastSlotUnit) return acquireUnitInMap(number, direction);
  UnitEntry& entry = unitSlots[number - kFirstSlotUnit];
  if (entry.busy.test_and_set(std::memory_order_acquire)) failBusy(number);
  Unit* unit = entry.unit;
  if (!unit || unit->directionalConsole) return finishAcquiring(entry, number, direction);
  return *unit;
}

}  // namespace recordio::detail
