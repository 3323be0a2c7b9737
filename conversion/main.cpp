// rtpentry: turns a PRODRG topology (.itp) into a residue-topology entry
// (.rtp) written to result.rtp. Whatever the command line holds is ignored.
#include "conversion/dialogue.h"
#include "recordio/run.h"

int main() {
  recordio::beginRun();
  conversion::runConsoleDialogue();
  recordio::endRun(0);
}
