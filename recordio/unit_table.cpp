#include "recordio/unit_table.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "recordio/run.h"

namespace recordio {
namespace {

using detail::kFirstSlotUnit;
using detail::kLastSlotUnit;
using detail::unitSlots;
using Entry = detail::UnitEntry;

constinit std::atomic<bool> idleUnitsRemoved{false};

struct OtherUnits {
  std::mutex mutex;  // guards the map's structure only; see unit_table.h
  std::map<std::int32_t, Entry> entries;
};

OtherUnits& otherUnits() {
  static OtherUnits* units = new OtherUnits;  // never destroyed: see unitSlots
  return *units;
}

bool inSlots(std::int32_t number) {
  return number >= kFirstSlotUnit && number <= kLastSlotUnit;
}

Entry& slotOf(std::int32_t number) {
  return unitSlots[static_cast<std::size_t>(number - kFirstSlotUnit)];
}

// Units live in platform memory, so that tests can refuse it.
Unit* createUnit(std::int32_t number, Entry& entry) {
  void* block = platform::allocate(sizeof(Unit));
  if (!block) return nullptr;
  Unit* unit = new (block) Unit;
  unit->number = number;
  unit->busy = &entry.busy;
  return unit;
}

void destroyUnit(Unit* unit) {
  unit->~Unit();
  platform::release(unit);
}

// The entry of a number outside the slots, made when missing; the caller
// holds the map's lock. nullptr without memory for it.
Entry* otherEntry(OtherUnits& others, std::int32_t number) {
  try {
    return &others.entries.try_emplace(number).first->second;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Frees the unit of an entry that the caller holds busy and marks it idle.
void emptyEntry(Entry& entry) {
  if (Unit* unit = entry.unit) {
    entry.unit = nullptr;
    destroyUnit(unit);
  }
}

// Takes the entry's unit, creating it when missing; the caller holds busy.
// nullptr without memory.
Unit* unitOf(Entry& entry, std::int32_t number) {
  if (!entry.unit) entry.unit = createUnit(number, entry);
  return entry.unit;
}

// Points a console device's handle at the stream of the statement's
// direction.
void pointConsoleDevice(Unit& unit, Direction direction) {
  if (unit.connected && unit.directionalConsole) {
    unit.handle =
        platform::standardHandle(direction == Direction::read ? platform::StandardStream::input
                                                              : platform::StandardStream::output);
  }
}

}  // namespace

// Constant-initialised and without a destructor: there before the first
// statement and after the last, whichever thread ends the process.
constinit Entry detail::unitSlots[kLastSlotUnit - kFirstSlotUnit + 1];

void detail::failBusy(std::int32_t number) {
  raiseSevere(Diagnostic::recursiveIo, DiagnosticSubject{number, "unknown", 0});
}

Unit& detail::finishAcquiring(Entry& entry, std::int32_t number, Direction direction) {
  Unit* unit = unitOf(entry, number);
  if (!unit) {
    entry.busy.clear(std::memory_order_release);
    failForMemory();
  }
  pointConsoleDevice(*unit, direction);
  return *unit;
}

Unit& detail::acquireUnitInMap(std::int32_t number, Direction direction) {
  OtherUnits& others = otherUnits();
  Unit* unit = nullptr;
  bool wasBusy = false;
  {
    std::lock_guard lock(others.mutex);
    if (Entry* entry = otherEntry(others, number)) {
      wasBusy = entry->busy.test_and_set(std::memory_order_acquire);
      if (!wasBusy) unit = unitOf(*entry, number);
      if (!wasBusy && !unit) others.entries.erase(number);  // no memory for the unit
    }
  }
  if (wasBusy) failBusy(number);
  if (!unit) failForMemory();
  pointConsoleDevice(*unit, direction);
  return *unit;
}

void failStatement(Unit& unit, Diagnostic diagnostic) {
  // Copy what the line needs before the unit is given back: once released,
  // the end of the run may free it.
  char name[kMaxFileName + 1];
  std::memcpy(name, unit.fileName, sizeof name);
  DiagnosticSubject subject{unit.number, name, unit.lastSystemError};
  unit.lastSystemError = 0;
  releaseUnit(unit);
  raiseSevere(diagnostic, subject);
}

void failForMemory() {
  raiseSevere(Diagnostic::insufficientMemory, DiagnosticSubject{});
}

void removeUnit(Unit& unit) {
  const std::int32_t number = unit.number;
  if (inSlots(number)) {
    Entry& entry = slotOf(number);
    emptyEntry(entry);
    entry.busy.clear(std::memory_order_release);
    return;
  }
  OtherUnits& others = otherUnits();
  std::lock_guard lock(others.mutex);
  destroyUnit(&unit);
  others.entries.erase(number);
}

void removeIdleUnitsOnce(void (*visit)(Unit& unit, void* context), void* context) {
  if (idleUnitsRemoved.exchange(true)) return;
  // Visits an entry that no statement holds; a held one is left to the end
  // of the process. Its unit is freed after the visit. True when it was idle.
  auto removeIdle = [&](Entry& entry) {
    if (entry.busy.test_and_set(std::memory_order_acquire)) return false;
    if (entry.unit) visit(*entry.unit, context);
    emptyEntry(entry);
    return true;
  };
  // Ascending order: the map's numbers below the slots, the slots, the
  // map's numbers above them.
  OtherUnits& others = otherUnits();
  std::lock_guard lock(others.mutex);
  auto it = others.entries.begin();
  while (it != others.entries.end() && it->first < kFirstSlotUnit)
    it = removeIdle(it->second) ? others.entries.erase(it) : std::next(it);
  for (Entry& entry : unitSlots) {
    if (removeIdle(entry)) entry.busy.clear(std::memory_order_release);
  }
  while (it != others.entries.end())
    it = removeIdle(it->second) ? others.entries.erase(it) : std::next(it);
}

void resetUnitsForTesting() {
  OtherUnits& others = otherUnits();
  std::lock_guard lock(others.mutex);
  for (Entry& entry : unitSlots) {
    emptyEntry(entry);
    entry.busy.clear();
  }
  for (auto& [number, entry] : others.entries) emptyEntry(entry);
  others.entries.clear();
  idleUnitsRemoved = false;
}

}  // namespace recordio
