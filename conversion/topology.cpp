#include "conversion/topology.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "conversion/layouts.h"
#include "conversion/texts.h"
#include "recordio/connection.h"
#include "recordio/fixed_field.h"
#include "recordio/free_form.h"

namespace conversion {
namespace {

using recordio::DataItem;
using recordio::DataTarget;
using namespace texts;

// The records the pass steps over, as a PRODRG topology has them. Each is
// read whole and dropped, whatever it holds.
// Before the molecule name: the comment block that opens the file, a blank
// line, "[ moleculetype ]" and its column comment.
constexpr int kHeaderRecords = 18;
// Between the molecule name and the first atom: the blank line that ends
// the molecule type, "[ atoms ]" and its column comment.
constexpr int kRecordsBeforeAtoms = 3;
// Before the bonds, pairs, angles and dihedrals: the section's title and its
// column comment. The blank line ahead of them ended the section before.
constexpr int kSectionHeadRecords = 2;

// The units of the pass: the topology read, the result written.
struct Units {
  std::int32_t topology;
  std::int32_t result;
};

// The working items of one pass. Every read assigns every item of its
// layout, so nothing carries from one record to the next.
struct WorkingItems {
  char moleculeName[5];
  char atomType[5];
  char atomName[4][5];
  char tag[3];
  float length;         // bonds and pairs
  float bondAngle;      // angles
  float dihedralAngle;  // dihedrals, proper and improper
  float forceConstant;  // bonds, pairs, angles, dihedrals
  float charge;
  std::int32_t chargeGroup;
  std::int32_t multiplicity;
};

// A text item as the statements take it: all of its bytes.
template <std::size_t kLength>
std::string_view view(const char (&text)[kLength]) {
  return {text, kLength};
}
template <std::size_t kLength>
DataTarget target(char (&text)[kLength]) {
  return DataTarget::ofText(std::span<char>(text));
}

bool isBlank(const char (&field)[5]) {
  return view(field) == "     ";
}

void skip(const Units& units, int records) {
  for (int i = 0; i < records; ++i) recordio::readFreeFormRecord(units.topology);
}

void writeTitle(const Units& units, std::string_view title) {
  recordio::writeFreeFormRecord(units.result, {DataItem::ofText(title)});
}

void readName(const Units& units, WorkingItems& items) {
  recordio::readFixedRecord<layouts::kName>(units.topology, {target(items.moleculeName)});
}

void readAtom(const Units& units, WorkingItems& items) {
  recordio::readFixedRecord<layouts::kAtomInput>(
      units.topology, {target(items.atomType), target(items.atomName[0]),
                       DataTarget::ofInteger(items.chargeGroup), DataTarget::ofReal(items.charge)});
}

// A bond, or a pair: they share a layout.
void readBond(const Units& units, WorkingItems& items) {
  recordio::readFixedRecord<layouts::kBondInput>(
      units.topology, {DataTarget::ofReal(items.length), DataTarget::ofReal(items.forceConstant),
                       target(items.atomName[0]), target(items.atomName[1])});
}

void readAngle(const Units& units, WorkingItems& items) {
  recordio::readFixedRecord<layouts::kAngleInput>(
      units.topology,
      {DataTarget::ofReal(items.bondAngle), DataTarget::ofReal(items.forceConstant),
       target(items.atomName[0]), target(items.atomName[1]), target(items.atomName[2])});
}

void readDihedral(const Units& units, WorkingItems& items) {
  recordio::readFixedRecord<layouts::kDihedralInput>(
      units.topology,
      {DataTarget::ofReal(items.dihedralAngle), DataTarget::ofReal(items.forceConstant),
       DataTarget::ofInteger(items.multiplicity), target(items.tag), target(items.atomName[0]),
       target(items.atomName[1]), target(items.atomName[2]), target(items.atomName[3])});
}

void convertAtoms(const Units& units, WorkingItems& items) {
  std::int32_t atomCount = 0;
  for (;;) {
    readAtom(units, items);
    if (isBlank(items.atomType)) break;
    ++atomCount;
    recordio::writeFixedRecord<layouts::kAtomOutput>(
        units.result,
        {DataItem::ofText(view(items.atomName[0])), DataItem::ofText(view(items.atomType)),
         DataItem::ofReal(items.charge), DataItem::ofInteger(items.chargeGroup)});
  }
  recordio::writeFreeFormRecord(recordio::kDefaultOutputUnit,
                                {DataItem::ofText(kNumberOfAtoms), DataItem::ofInteger(atomCount)});
}

void convertBonds(const Units& units, WorkingItems& items) {
  // A zero length of either sign ends the section; NaN does not.
  for (readBond(units, items); items.length != 0.0f; readBond(units, items)) {
    recordio::writeFixedRecord<layouts::kBondOutput>(
        units.result,
        {DataItem::ofText(view(items.atomName[0])), DataItem::ofText(view(items.atomName[1])),
         DataItem::ofReal(items.length), DataItem::ofReal(items.forceConstant)});
  }
}

void skipPairs(const Units& units, WorkingItems& items) {
  // Read with the bonds' layout, which is theirs, and dropped; their
  // numbers are converted all the same.
  do {
    readBond(units, items);
  } while (!isBlank(items.atomName[0]));
}

void convertAngles(const Units& units, WorkingItems& items) {
  for (;;) {
    readAngle(units, items);
    if (isBlank(items.atomName[0])) break;
    recordio::writeFixedRecord<layouts::kAngleOutput>(
        units.result,
        {DataItem::ofText(view(items.atomName[0])), DataItem::ofText(view(items.atomName[1])),
         DataItem::ofText(view(items.atomName[2])), DataItem::ofReal(items.bondAngle),
         DataItem::ofReal(items.forceConstant)});
  }
}

void convertDihedrals(const Units& units, WorkingItems& items) {
  bool dihedralsHeaderWritten = false;
  for (;;) {
    readDihedral(units, items);
    const bool endsSection = isBlank(items.atomName[0]);
    const bool improper = view(items.tag) == kImproperTag;
    // The title goes out before the end test, so the record that ends the
    // section writes it when no proper dihedral did.
    if (!dihedralsHeaderWritten && !improper) {
      writeTitle(units, kDihedralsTitle);
      dihedralsHeaderWritten = true;
    }
    if (endsSection) break;
    // An improper dihedral's record ends with its force constant: its
    // multiplicity is not passed.
    const DataItem values[] = {
        DataItem::ofText(view(items.atomName[0])), DataItem::ofText(view(items.atomName[1])),
        DataItem::ofText(view(items.atomName[2])), DataItem::ofText(view(items.atomName[3])),
        DataItem::ofReal(items.dihedralAngle),     DataItem::ofReal(items.forceConstant),
        DataItem::ofInteger(items.multiplicity)};
    recordio::writeFixedRecord<layouts::kDihedralOutput>(
        units.result, std::span<const DataItem>(values).first(improper ? 6 : 7));
  }
}

}  // namespace

void convertTopology(std::int32_t topologyUnit, std::int32_t resultUnit) {
  const Units units{topologyUnit, resultUnit};
  WorkingItems items{};
  // A last line without LF is what a copy cut short leaves of a record: read
  // as it is, it would pass for a record with blank or shortened fields (a
  // charge of 0.2 from 0.266, the empty line that ends a section). The run
  // ends as for any topology cut short, before the fragment is converted.
  recordio::requireTerminatedLines(units.topology);

  skip(units, kHeaderRecords);
  readName(units, items);
  recordio::writeFreeFormRecord(
      recordio::kDefaultOutputUnit,
      {DataItem::ofText(kMolecularName), DataItem::ofText(view(items.moleculeName))});
  recordio::writeFreeFormRecord(
      units.result, {DataItem::ofText(kHeaderOpen), DataItem::ofText(view(items.moleculeName)),
                     DataItem::ofText(kHeaderClose)});
  writeTitle(units, kAtomsTitle);

  skip(units, kRecordsBeforeAtoms);
  convertAtoms(units, items);

  skip(units, kSectionHeadRecords);  // "[ bonds ]" and its column comment
  writeTitle(units, kBondsTitle);
  convertBonds(units, items);

  skip(units, kSectionHeadRecords);  // "[ pairs ]" and its column comment
  skipPairs(units, items);

  skip(units, kSectionHeadRecords);  // "[ angles ]" and its column comment
  writeTitle(units, kAnglesTitle);
  convertAngles(units, items);

  skip(units, kSectionHeadRecords);  // "[ dihedrals ]" and its column comment
  writeTitle(units, kImpropersTitle);
  convertDihedrals(units, items);
}

}  // namespace conversion
