#include "conversion/topology_converter.h"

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
namespace layout = layouts;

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

std::string_view view(const char (&text)[5]) {
  return {text, sizeof text};
}
std::string_view view(const char (&text)[3]) {
  return {text, sizeof text};
}

DataTarget target(char (&text)[5]) {
  return DataTarget::ofText(std::span<char>(text));
}
DataTarget target(char (&text)[3]) {
  return DataTarget::ofText(std::span<char>(text));
}

bool isBlank(const char (&field)[5]) {
  return view(field) == "     ";
}

void skip(int records) {
  for (int i = 0; i < records; ++i) recordio::readFreeFormRecord(kTopologyUnit);
}

void writeTitle(std::string_view title) {
  recordio::writeFreeFormRecord(kResultUnit, {DataItem::ofText(title)});
}

void readName(WorkingItems& items) {
  recordio::readFixedRecord<layout::kName>(kTopologyUnit, {target(items.moleculeName)});
}

void readAtom(WorkingItems& items) {
  recordio::readFixedRecord<layout::kAtomInput>(
      kTopologyUnit, {target(items.atomType), target(items.atomName[0]),
                      DataTarget::ofInteger(items.chargeGroup), DataTarget::ofReal(items.charge)});
}

template <const recordio::FieldLayout& input>
void readBondLike(WorkingItems& items) {
  recordio::readFixedRecord<input>(
      kTopologyUnit, {DataTarget::ofReal(items.length), DataTarget::ofReal(items.forceConstant),
                      target(items.atomName[0]), target(items.atomName[1])});
}

void readAngle(WorkingItems& items) {
  recordio::readFixedRecord<layout::kAngleInput>(
      kTopologyUnit,
      {DataTarget::ofReal(items.bondAngle), DataTarget::ofReal(items.forceConstant),
       target(items.atomName[0]), target(items.atomName[1]), target(items.atomName[2])});
}

void readDihedral(WorkingItems& items) {
  recordio::readFixedRecord<layout::kDihedralInput>(
      kTopologyUnit,
      {DataTarget::ofReal(items.dihedralAngle), DataTarget::ofReal(items.forceConstant),
       DataTarget::ofInteger(items.multiplicity), target(items.tag), target(items.atomName[0]),
       target(items.atomName[1]), target(items.atomName[2]), target(items.atomName[3])});
}

void convertAtoms(WorkingItems& items) {
  std::int32_t atomCount = 0;
  for (;;) {
    readAtom(items);
    if (isBlank(items.atomType)) break;
    ++atomCount;
    recordio::writeFixedRecord<layout::kAtomOutput>(
        kResultUnit,
        {DataItem::ofText(view(items.atomName[0])), DataItem::ofText(view(items.atomType)),
         DataItem::ofReal(items.charge), DataItem::ofInteger(items.chargeGroup)});
  }
  recordio::writeFreeFormRecord(recordio::kDefaultOutputUnit,
                                {DataItem::ofText(kNumberOfAtoms), DataItem::ofInteger(atomCount)});
}

void convertBonds(WorkingItems& items) {
  // A zero length of either sign ends the section; NaN does not.
  for (readBondLike<layout::kBondInput>(items); items.length != 0.0f;
       readBondLike<layout::kBondInput>(items)) {
    recordio::writeFixedRecord<layout::kBondOutput>(
        kResultUnit,
        {DataItem::ofText(view(items.atomName[0])), DataItem::ofText(view(items.atomName[1])),
         DataItem::ofReal(items.length), DataItem::ofReal(items.forceConstant)});
  }
}

void skipPairs(WorkingItems& items) {
  // Read and dropped; their numbers are converted all the same.
  do {
    readBondLike<layout::kPairInput>(items);
  } while (!isBlank(items.atomName[0]));
}

void convertAngles(WorkingItems& items) {
  for (;;) {
    readAngle(items);
    if (isBlank(items.atomName[0])) break;
    recordio::writeFixedRecord<layout::kAngleOutput>(
        kResultUnit,
        {DataItem::ofText(view(items.atomName[0])), DataItem::ofText(view(items.atomName[1])),
         DataItem::ofText(view(items.atomName[2])), DataItem::ofReal(items.bondAngle),
         DataItem::ofReal(items.forceConstant)});
  }
}

void convertDihedrals(WorkingItems& items) {
  bool dihedralsHeaderWritten = false;
  for (;;) {
    readDihedral(items);
    const bool endsSection = isBlank(items.atomName[0]);
    bool improper = view(items.tag) == kImproperTag;
    // The title goes out before the end test, so the record that ends the
    // section writes it when no proper dihedral did.
    if (!dihedralsHeaderWritten && !improper) {
      writeTitle(kDihedralsTitle);
      dihedralsHeaderWritten = true;
    }
    if (endsSection) break;
    DataItem atoms[] = {
        DataItem::ofText(view(items.atomName[0])), DataItem::ofText(view(items.atomName[1])),
        DataItem::ofText(view(items.atomName[2])), DataItem::ofText(view(items.atomName[3]))};
    if (improper) {
      recordio::writeFixedRecord<layout::kImproperOutput>(
          kResultUnit,
          {atoms[0], atoms[1], atoms[2], atoms[3], DataItem::ofReal(items.dihedralAngle),
           DataItem::ofReal(items.forceConstant)});
    } else {
      recordio::writeFixedRecord<layout::kDihedralOutput>(
          kResultUnit,
          {atoms[0], atoms[1], atoms[2], atoms[3], DataItem::ofReal(items.dihedralAngle),
           DataItem::ofReal(items.forceConstant), DataItem::ofInteger(items.multiplicity)});
    }
  }
}

}  // namespace

void convertTopology() {
  WorkingItems items{};
  // A last line without LF is what a copy cut short leaves of a record: read
  // as it is, it would pass for a record with blank or shortened fields (a
  // charge of 0.2 from 0.266, the empty line that ends a section). The run
  // ends as for any topology cut short, before the fragment is converted.
  recordio::requireTerminatedLines(kTopologyUnit);

  skip(kHeaderRecords);
  readName(items);
  recordio::writeFreeFormRecord(
      recordio::kDefaultOutputUnit,
      {DataItem::ofText(kMolecularName), DataItem::ofText(view(items.moleculeName))});
  recordio::writeFreeFormRecord(
      kResultUnit, {DataItem::ofText(kHeaderOpen), DataItem::ofText(view(items.moleculeName)),
                    DataItem::ofText(kHeaderClose)});
  writeTitle(kAtomsTitle);

  skip(kRecordsBeforeAtoms);
  convertAtoms(items);

  skip(kSectionHeadRecords);  // "[ bonds ]" and its column comment
  writeTitle(kBondsTitle);
  convertBonds(items);

  skip(kSectionHeadRecords);  // "[ pairs ]" and its column comment
  skipPairs(items);

  skip(kSectionHeadRecords);  // "[ angles ]" and its column comment
  writeTitle(kAnglesTitle);
  convertAngles(items);

  skip(kSectionHeadRecords);  // "[ dihedrals ]" and its column comment
  writeTitle(kImpropersTitle);
  convertDihedrals(items);
}

}  // namespace conversion
