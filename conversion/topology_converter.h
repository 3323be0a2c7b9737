// The conversion of an input topology (unit 10) into one residue entry
// (unit 15), in a single forward pass.
#pragma once

namespace conversion {

// Reads unit 10 from its first record up to the record that ends the
// dihedrals, writing each result record to unit 15 as soon as its input has
// been read, and the molecule name and atom count to the console. A last
// line without LF is what a cut left of a record: the run ends with
// diagnostic 24 before anything of it is converted. Expects both units
// connected; leaves them connected.
void convertTopology();

}  // namespace conversion
