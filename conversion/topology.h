// The conversion of an input topology into one residue entry, in a single
// forward pass.
#pragma once

#include <cstdint>

namespace conversion {

// Reads the topology unit from its first record up to the record that ends
// the dihedrals, writing each result record to the result unit as soon as
// its input has been read, and the molecule name and atom count to the
// console. A last line without LF is what a cut left of a record: the run
// ends with diagnostic 24 before anything of it is converted. Expects both
// units connected; leaves them connected.
//   convertTopology(10, 15) on a topology of 9 atoms
//     -> console "Molecular name is UNK  ", "Number of atoms is 9"; unit 15
//        "[ UNK   ]", " [ atoms ]", nine atom records, " [ bonds ]", ...
void convertTopology(std::int32_t topologyUnit, std::int32_t resultUnit);

}  // namespace conversion
