#include "recordio/unit_table.h"

#include <cstring>
#include <limits>
#include <new>

#include "recordio/run_internal.h"

namespace recordio {
namespace {

using detail::inSlots;
using detail::kFirstSlotUnit;
using detail::kLastSlotUnit;
using detail::unitSlots;
using Entry = detail::UnitEntry;

// Guards the structure of the other numbers' list. A flag taken by
// test-and-set rather than a std::mutex, so that a platform without threads
// builds it; it is held only for a search and an insertion or removal, and
// the only other thread that may want it is an interrupt's end of the run.
class ListLock {
 public:
  void lock() {
    while (flag_.test_and_set(std::memory_order_acquire)) platform::yieldOnce();
  }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_;
};

// Holds the lock for a scope (std::lock_guard comes with <mutex>, which a
// library without threads leaves out).
class Holding {
 public:
  explicit Holding(ListLock& lock) : lock_(lock) { lock_.lock(); }
  ~Holding() { lock_.unlock(); }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;

 private:
  ListLock& lock_;
};

struct OtherEntry {
  std::int32_t number;
  Entry entry;
};

// The entries of numbers outside the slots, in ascending order of number.
// Each entry is a block of its own, so that a unit's busy mark stays put
// while the list around it changes; the list is an array of pointers. Both
// come from platform memory, so that running out of it is diagnostic 41 on
// every platform and the fake can refuse it.
struct OtherUnits {
  ListLock lock;
  OtherEntry** entries = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;
};

// Constant-initialised and without a destructor, like unitSlots.
constinit OtherUnits otherUnitList;

OtherUnits& otherUnits() {
  return otherUnitList;
}

// The index of the first entry whose number is not below `number`.
std::size_t firstAtOrAbove(const OtherUnits& others, std::int32_t number) {
  std::size_t low = 0;
  std::size_t high = others.count;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (others.entries[middle]->number < number) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

bool growList(OtherUnits& others) {
  const std::size_t capacity = others.capacity == 0 ? 8 : 2 * others.capacity;
  void* block = others.entries
                    ? platform::reallocate(others.entries, capacity * sizeof(OtherEntry*))
                    : platform::allocate(capacity * sizeof(OtherEntry*));
  if (!block) return false;
  others.entries = static_cast<OtherEntry**>(block);
  others.capacity = capacity;
  return true;
}

// Frees the entry at `index` and closes the gap; the array goes with the
// last entry, so that an emptied table holds no memory.
void eraseOther(OtherUnits& others, std::size_t index) {
  OtherEntry* entry = others.entries[index];
  entry->~OtherEntry();
  platform::release(entry);
  std::memmove(others.entries + index, others.entries + index + 1,
               (others.count - index - 1) * sizeof(OtherEntry*));
  if (--others.count == 0) {
    platform::release(others.entries);
    others.entries = nullptr;
    others.capacity = 0;
  }
}

void eraseOther(OtherUnits& others, std::int32_t number) {
  const std::size_t index = firstAtOrAbove(others, number);
  if (index < others.count && others.entries[index]->number == number) eraseOther(others, index);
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
// holds the list's lock. nullptr without memory for it.
Entry* otherEntry(OtherUnits& others, std::int32_t number) {
  const std::size_t index = firstAtOrAbove(others, number);
  if (index < others.count && others.entries[index]->number == number)
    return &others.entries[index]->entry;
  if (others.count == others.capacity && !growList(others)) return nullptr;
  void* block = platform::allocate(sizeof(OtherEntry));
  if (!block) return nullptr;
  OtherEntry* made = new (block) OtherEntry{number, {}};
  std::memmove(others.entries + index + 1, others.entries + index,
               (others.count - index) * sizeof(OtherEntry*));
  others.entries[index] = made;
  ++others.count;
  return &made->entry;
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
    Holding held(others.lock);
    if (Entry* entry = otherEntry(others, number)) {
      wasBusy = entry->busy.test_and_set(std::memory_order_acquire);
      if (!wasBusy) unit = unitOf(*entry, number);
      if (!wasBusy && !unit) eraseOther(others, number);  // no memory for the unit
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
  const HeldSubject subject = subjectOf(unit);
  unit.lastSystemError = 0;
  releaseUnit(unit);
  raiseSevere(diagnostic, subject.view());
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
  Holding held(others.lock);
  destroyUnit(&unit);
  eraseOther(others, number);
}

void removeIdleUnits(void (*visit)(Unit& unit, void* context), void* context) {
  // Visits an entry that no statement holds; a held one is left to the end
  // of the process. Its unit is freed after the visit. True when it was idle.
  auto removeIdle = [&](Entry& entry) {
    if (entry.busy.test_and_set(std::memory_order_acquire)) return false;
    if (entry.unit) visit(*entry.unit, context);
    emptyEntry(entry);
    return true;
  };
  // Ascending order: the list's numbers below the slots, the slots, the
  // list's numbers above them. An erased entry's place takes the next one.
  OtherUnits& others = otherUnits();
  Holding held(others.lock);
  std::size_t index = 0;
  const auto removeIdleOthers = [&](std::int32_t below) {
    while (index < others.count && others.entries[index]->number < below) {
      if (removeIdle(others.entries[index]->entry)) {
        eraseOther(others, index);
      } else {
        ++index;
      }
    }
  };
  removeIdleOthers(kFirstSlotUnit);
  for (Entry& entry : unitSlots) {
    if (removeIdle(entry)) entry.busy.clear(std::memory_order_release);
  }
  removeIdleOthers(std::numeric_limits<std::int32_t>::max());
}

void resetUnitsForTesting() {
  OtherUnits& others = otherUnits();
  Holding held(others.lock);
  for (Entry& entry : unitSlots) {
    emptyEntry(entry);
    entry.busy.clear();
  }
  while (others.count > 0) {
    emptyEntry(others.entries[others.count - 1]->entry);
    eraseOther(others, others.count - 1);
  }
}

}  // namespace recordio
