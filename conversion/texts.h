// The fixed texts of the program: console lines, titles, names.
#pragma once

#include <string_view>

namespace conversion::texts {

inline constexpr std::string_view kBanner =
    "Convert prodrg .itp to rtp,programmed by Tarvolen,V1.0,2008.Aug.31";
inline constexpr std::string_view kPressCtrlC = "Press Ctrl+C to exit";
inline constexpr std::string_view kInputFilename = "Input filename";
inline constexpr std::string_view kFileNotFound = "File not found,input again";
inline constexpr std::string_view kResultSaved = "Result have been saved to result.rtp";
inline constexpr std::string_view kPressAnyKey = "Press any key to exit";

// The trailing blank is the only gap between label and value, as in "Number of atoms is 9".
inline constexpr std::string_view kMolecularName = "Molecular name is ";
inline constexpr std::string_view kNumberOfAtoms = "Number of atoms is ";

// Encloses the five-character name: 2 + 5 + 2 characters, plus the blank that free-form output
// puts first, make a 10-character record.
inline constexpr std::string_view kHeaderOpen = "[ ";
inline constexpr std::string_view kHeaderClose = " ]";
// The titles carry their own leading blank, so their records begin with two.
inline constexpr std::string_view kAtomsTitle = " [ atoms ]";
inline constexpr std::string_view kBondsTitle = " [ bonds ]";
inline constexpr std::string_view kAnglesTitle = " [ angles ]";
inline constexpr std::string_view kImpropersTitle = " [ impropers ]";
inline constexpr std::string_view kDihedralsTitle = " [ dihedrals ]";

// Compared with the whole three-character tag field, case included; a text of another length would
// never match, making every dihedral proper.
inline constexpr std::string_view kImproperTag = "imp";

inline constexpr std::string_view kResultFile = "result.rtp";
inline constexpr std::string_view kReplace = "replace";
inline constexpr std::string_view kOld = "old";

}  // namespace conversion::texts
