// The program's field layouts, in the notation of the record layer:
// A w text, I w integer, F w.d real, nX skip. Columns count from 1.
#pragma once

#include "recordio/fixed_field.h"

namespace conversion::layouts {

using recordio::A;
using recordio::EditItem;
using recordio::F;
using recordio::FieldLayout;
using recordio::I;
using recordio::X;

// (A5): the molecule name.
inline constexpr EditItem kNameItems[] = {A(5)};
// (11X,A5,14X,A5,1X,I5,3X,F6.3): type 12-16, name 31-35, charge group
// 37-41, charge 45-50.
inline constexpr EditItem kAtomInputItems[] = {X(11), A(5), X(14), A(5), X(1), I(5), X(3), F(6, 3)};
// (A5,1X,A5,4X,F8.5,1X,I5): name, type, charge, charge group; 29 columns.
inline constexpr EditItem kAtomOutputItems[] = {A(5), X(1), A(5), X(4), F(8, 5), X(1), I(5)};
// (16X,F5.3,2X,F10.1,25X,A5,A5): length 17-21, force constant 24-33,
// atoms 59-63 and 64-68.
inline constexpr EditItem kBondInputItems[] = {X(16), F(5, 3), X(2), F(10, 1), X(25), A(5), A(5)};
// (A5,1X,A5,4X,F6.4,2X,F10.1): atoms, length, force constant; 33 columns.
inline constexpr EditItem kBondOutputItems[] = {A(5), X(1), A(5), X(4), F(6, 4), X(2), F(10, 1)};
// The pairs are laid out as the bonds and read with their layout.
// (20X,F5.1,6X,F6.1,24X,3A5): angle 21-25, force constant 32-37, atoms
// 62-66, 67-71, 72-76.
inline constexpr EditItem kAngleInputItems[] = {X(20), F(5, 1), X(6), F(6, 1), X(24), A(5, 3)};
// (A5,1X,A5,1X,A5,5X,F6.1,5X,F6.1): three atoms, angle, force constant;
// 39 columns.
inline constexpr EditItem kAngleOutputItems[] = {A(5), X(1),    A(5), X(1),   A(5),
                                                 X(5), F(6, 1), X(5), F(6, 1)};
// (24X,F5.1,1X,F6.1,1X,I1,21X,A3,1X,4A5): angle 25-29, force constant
// 31-36, multiplicity 38, tag 60-62, atoms 64-68, 69-73, 74-78, 79-83.
inline constexpr EditItem kDihedralInputItems[] = {X(24), F(5, 1), X(1), F(6, 1), X(1),
                                                   I(1),  X(21),   A(3), X(1),    A(5, 4)};
// (4A5,5X,F7.3,2X,F6.1,9X,I1): written with six values for an improper
// (40 columns: a record ends at its last field written, so the I1 and the
// 9X before it add nothing) and seven for a proper dihedral (50).
inline constexpr EditItem kDihedralOutputItems[] = {A(5, 4), X(5), F(7, 3), X(2),
                                                    F(6, 1), X(9), I(1)};

inline constexpr FieldLayout kName{kNameItems};
inline constexpr FieldLayout kAtomInput{kAtomInputItems};
inline constexpr FieldLayout kAtomOutput{kAtomOutputItems};
inline constexpr FieldLayout kBondInput{kBondInputItems};
inline constexpr FieldLayout kBondOutput{kBondOutputItems};
inline constexpr FieldLayout kAngleInput{kAngleInputItems};
inline constexpr FieldLayout kAngleOutput{kAngleOutputItems};
inline constexpr FieldLayout kDihedralInput{kDihedralInputItems};
inline constexpr FieldLayout kDihedralOutput{kDihedralOutputItems};

}  // namespace conversion::layouts
