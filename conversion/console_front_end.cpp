#include "conversion/console_front_end.h"

#include <span>
#include <string_view>

#include "conversion/texts.h"
#include "conversion/topology_converter.h"
#include "recordio/free_form.h"
#include "recordio/units.h"

namespace conversion {
namespace {

using recordio::DataItem;
using namespace texts;

void say(std::string_view line) {
  recordio::writeFreeFormRecord(kConsoleOutput, {DataItem::ofText(line)});
}

void sayNothing() {
  recordio::writeFreeFormRecord(kConsoleOutput, {});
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
    recordio::readFreeFormRecord(kConsoleInput,
                                 {recordio::DataTarget::ofText(std::span<char>(fileName))});
    sayNothing();
    if (recordio::fileExists(name)) break;
    say(kFileNotFound);
  }

  recordio::openUnit(kResultUnit, kResultFile, kReplace);
  recordio::openUnit(kTopologyUnit, name, kOld);
  convertTopology();
  recordio::closeUnit(kResultUnit);
  recordio::closeUnit(kTopologyUnit);

  say(kResultSaved);
  sayNothing();
  say(kPressAnyKey);
  recordio::readFreeFormRecord(kConsoleInput);
}

}  // namespace conversion
