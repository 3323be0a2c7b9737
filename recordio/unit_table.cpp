#include "recordio/unit_table.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "recordio/run.h"

namespace recordio {
namespace {

struct UnitTable {
  std::mutex mutex;  // guards the map's structure only; see unit_table.h
  std::map<std::int32_t, Unit*> units;
  std::atomic<bool> idleUnitsRemoved{false};
};

UnitTable& table() {
  static UnitTable* units = new UnitTable;  // never destroyed: the process may end on any thread
  return *units;
}

// Units live in platform memory, so that tests can refuse it.
Unit* createUnit(std::int32_t number) {
  void* block = platform::allocate(sizeof(Unit));
  if (!block) return nullptr;
  Unit* unit = new (block) Unit;
  unit->number = number;
  return unit;
}

void destroyUnit(Unit* unit) {
  unit->~Unit();
  platform::release(unit);
}

}  // namespace

Unit& acquireUnit(std::int32_t number, Direction direction) {
  UnitTable& t = table();
  Unit* unit = nullptr;
  bool wasBusy = false;
  {
    std::lock_guard lock(t.mutex);
    auto found = t.units.find(number);
    if (found != t.units.end()) {
      unit = found->second;
    } else if ((unit = createUnit(number))) {
      try {
        t.units.emplace(number, unit);
      } catch (const std::bad_alloc&) {
        destroyUnit(unit);
        unit = nullptr;
      }
    }
    if (unit) wasBusy = unit->busy.test_and_set(std::memory_order_acquire);
  }
  if (!unit) failForMemory();
  if (wasBusy) raiseSevere(Diagnostic::recursiveIo, DiagnosticSubject{number, "unknown", 0});
  if (unit->connected && unit->directionalConsole) {
    unit->handle =
        platform::standardHandle(direction == Direction::read ? platform::StandardStream::input
                                                              : platform::StandardStream::output);
  }
  return *unit;
}

void releaseUnit(Unit& unit) {
  unit.busy.clear(std::memory_order_release);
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
  UnitTable& t = table();
  {
    std::lock_guard lock(t.mutex);
    t.units.erase(unit.number);
  }
  destroyUnit(&unit);
}

void removeIdleUnitsOnce(void (*visit)(Unit& unit, void* context), void* context) {
  UnitTable& t = table();
  if (t.idleUnitsRemoved.exchange(true)) return;
  std::lock_guard lock(t.mutex);
  for (auto it = t.units.begin(); it != t.units.end();) {
    Unit* unit = it->second;
    if (unit->busy.test_and_set(std::memory_order_acquire)) {
      ++it;  // held by a statement: left to the end of the process
      continue;
    }
    visit(*unit, context);
    it = t.units.erase(it);
    destroyUnit(unit);
  }
}

void resetUnitsForTesting() {
  UnitTable& t = table();
  std::lock_guard lock(t.mutex);
  for (auto& [number, unit] : t.units) destroyUnit(unit);
  t.units.clear();
  t.idleUnitsRemoved = false;
}

}  // namespace recordio
