/*
 * Leads the user through one conversion at the console: it asks for a topology name until such a
 * file exists, connects the topology and the result to their units, runs the converter and waits
 * for a last input record. The converter is called without arguments, so both units must be open
 * before it runs.
 */
#include "conversion/console_front_end.h"

#include <span>
#include <string_view>

#include "conversion/texts.h"
#include "conversion/topology_converter.h"
#include "recordio/connection.h"
#include "recordio/free_form.h"

namespace conversion {
namespace {

using recordio::DataItem;
using namespace texts;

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
  // Views the whole buffer, so each new answer shows through it without being set again.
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

  // Comes after the loop, so the result file is not replaced until a topology has been found.
  recordio::openUnit(kResultUnit, kResultFile, kReplace);
  recordio::openUnit(kTopologyUnit, name, kOld);
  convertTopology();
  recordio::closeUnit(kResultUnit);
  recordio::closeUnit(kTopologyUnit);

  say(kResultSaved);
  sayNothing();
  say(kPressAnyKey);
  recordio::readFreeFormRecord(recordio::kDefaultInputUnit);
}

}  // namespace conversion
