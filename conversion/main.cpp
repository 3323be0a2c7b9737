// rtpentry: turns a PRODRG topology (.itp) into a residue-topology entry
// (.rtp) written to result.rtp. Whatever the command line holds is ignored.
#include "conversion/console_front_end.h"
#include "platform/platform.h"
#include "recordio/run.h"

int main() {
  recordio::installInterruptHandler();
  platform::maskFloatingPointTraps();
  conversion::runConsoleDialogue();
  recordio::endRun(0);
}
