#include "conversion/dialogue.h"

#include <cstdint>
#include <span>
#include <string_view>

#include "conversion/texts.h"
#include "conversion/topology.h"
#include "recordio/connection.h"
#include "recordio/free_form.h"

namespace conversion {
namespace {

using recordio::DataItem;
using namespace texts;

// The program's own units; the console is the record layer's default units
// (kDefaultInputUnit and kDefaultOutputUnit).
constexpr std::int32_t kTopologyUnit = 10;
constexpr std::int32_t kResultUnit = 15;

void say(std::string_view line) {
  recordio::writeFreeFormRecord(recordio::kDefaultOutputUnit, {DataItem::ofText(line)});
}

void sayNothing() {
  recordio::writeFreeFormRecord(recordio::kDefaultOutputUnit, {});
}

}  // namespace

void runConsoleDialogue() {
  // Zero bytes until the first read assigns it; a read that assigns nothing
  // (a lone "/" or ",") keeps the earlier name.
  char fileName[80] = {};
  std::string_view name(fileName, sizeof fileName);

  say(kBanner);
  say(kPressCtrlC);
  sayNothing();

  for (;;) {
    say(kInputFilename);
    recordio::readFreeFormRecord(recordio::kDefaultInputUnit,
                                 {recordio::DataTarget::ofText(std::span<char>(fileName))});
    sayNothing();
    if (recordio::fileExists(name)) break;
    say(kFileNotFound);
  }

  recordio::openUnit(kResultUnit, kResultFile, kReplace);
  // The topology is only read: other runs may read it at the same time.
  recordio::openUnit(kTopologyUnit, name, kOld, recordio::OpenAction::read);
  convertTopology(kTopologyUnit, kResultUnit);
  recordio::closeUnit(kResultUnit);
  recordio::closeUnit(kTopologyUnit);

  say(kResultSaved);
  sayNothing();
  say(kPressAnyKey);
  recordio::readFreeFormRecord(recordio::kDefaultInputUnit);
}

}  // namespace conversion
