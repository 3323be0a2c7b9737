// The console dialogue of the program: banner, the name of the input
// topology asked until an existing file is named, the conversion into
// result.rtp, and a last line of input before the program ends.
#pragma once

namespace conversion {

// Performs the whole dialogue; returns after the final console line has been
// read. Every failure ends the run with a numbered diagnostic.
void runConsoleDialogue();

}  // namespace conversion
