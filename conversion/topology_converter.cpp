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

void readName(WorkingItems& w) {
  recordio::readFixedRecord<layout::kName>(kTopologyUnit, {target(w.moleculeName)});
}

void readAtom(WorkingItems& w) {
  recordio::readFixedRecord<layout::kAtomInput>(
      kTopologyUnit, {target(w.atomType), target(w.atomName[0]),
                      DataTarget::ofInteger(w.chargeGroup), DataTarget::ofReal(w.charge)});
}

template <const recordio::FieldLayout& input>
void readBondLike(WorkingItems& w) {
  recordio::readFixedRecord<input>(
      kTopologyUnit, {DataTarget::ofReal(w.length), DataTarget::ofReal(w.forceConstant),
                      target(w.atomName[0]), target(w.atomName[1])});
}

void readAngle(WorkingItems& w) {
  recordio::readFixedRecord<layout::kAngleInput>(
      kTopologyUnit, {DataTarget::ofReal(w.bondAngle), DataTarget::ofReal(w.forceConstant),
                      target(w.atomName[0]), target(w.atomName[1]), target(w.atomName[2])});
}

void readDihedral(WorkingItems& w) {
  recordio::readFixedRecord<layout::kDihedralInput>(
      kTopologyUnit, {DataTarget::ofReal(w.dihedralAngle), DataTarget::ofReal(w.forceConstant),
                      DataTarget::ofInteger(w.multiplicity), target(w.tag), target(w.atomName[0]),
                      target(w.atomName[1]), target(w.atomName[2]), target(w.atomName[3])});
}

void convertAtoms(WorkingItems& w) {
  std::int32_t atomCount = 0;
  for (;;) {
    readAtom(w);
    if (isBlank(w.atomType)) break;
    ++atomCount;
    recordio::writeFixedRecord<layout::kAtomOutput>(
        kResultUnit, {DataItem::ofText(view(w.atomName[0])), DataItem::ofText(view(w.atomType)),
                      DataItem::ofReal(w.charge), DataItem::ofInteger(w.chargeGroup)});
  }
  recordio::writeFreeFormRecord(recordio::kDefaultOutputUnit,
                                {DataItem::ofText(kNumberOfAtoms), DataItem::ofInteger(atomCount)});
}

void convertBonds(WorkingItems& w) {
  // A zero length of either sign ends the section; NaN does not.
  for (readBondLike<layout::kBondInput>(w); w.length != 0.0f; readBondLike<layout::kBondInput>(w)) {
    recordio::writeFixedRecord<layout::kBondOutput>(
        kResultUnit, {DataItem::ofText(view(w.atomName[0])), DataItem::ofText(view(w.atomName[1])),
                      DataItem::ofReal(w.length), DataItem::ofReal(w.forceConstant)});
  }
}

void skipPairs(WorkingItems& w) {
  // Read and dropped; their numbers are converted all the same.
  do {
    readBondLike<layout::kPairInput>(w);
  } while (!isBlank(w.atomName[0]));
}

void convertAngles(WorkingItems& w) {
  for (;;) {
    readAngle(w);
    if (isBlank(w.atomName[0])) break;
    recordio::writeFixedRecord<layout::kAngleOutput>(
        kResultUnit, {DataItem::ofText(view(w.atomName[0])), DataItem::ofText(view(w.atomName[1])),
                      DataItem::ofText(view(w.atomName[2])), DataItem::ofReal(w.bondAngle),
                      DataItem::ofReal(w.forceConstant)});
  }
}

void convertDihedrals(WorkingItems& w) {
  bool dihedralsHeaderWritten = false;
  for (;;) {
    readDihedral(w);
    bool improper = view(w.tag) == kImproperTag;
    // The title goes out before the end test, so the record that ends the
    // section writes it when no proper dihedral did.
    if (!dihedralsHeaderWritten && !improper) {
      writeTitle(kDihedralsTitle);
      dihedralsHeaderWritten = true;
    }
    if (isBlank(w.atomName[0])) break;
    DataItem atoms[] = {
        DataItem::ofText(view(w.atomName[0])), DataItem::ofText(view(w.atomName[1])),
        DataItem::ofText(view(w.atomName[2])), DataItem::ofText(view(w.atomName[3]))};
    if (improper) {
      recordio::writeFixedRecord<layout::kImproperOutput>(
          kResultUnit, {atoms[0], atoms[1], atoms[2], atoms[3], DataItem::ofReal(w.dihedralAngle),
                        DataItem::ofReal(w.forceConstant)});
    } else {
      recordio::writeFixedRecord<layout::kDihedralOutput>(
          kResultUnit, {atoms[0], atoms[1], atoms[2], atoms[3], DataItem::ofReal(w.dihedralAngle),
                        DataItem::ofReal(w.forceConstant), DataItem::ofInteger(w.multiplicity)});
    }
  }
}

}  // namespace

void convertTopology() {
  WorkingItems w{};

  skip(kHeaderRecords);
  readName(w);
  recordio::writeFreeFormRecord(
      recordio::kDefaultOutputUnit,
      {DataItem::ofText(kMolecularName), DataItem::ofText(view(w.moleculeName))});
  recordio::writeFreeFormRecord(
      kResultUnit, {DataItem::ofText(kHeaderOpen), DataItem::ofText(view(w.moleculeName)),
                    DataItem::ofText(kHeaderClose)});
  writeTitle(kAtomsTitle);

  skip(kRecordsBeforeAtoms);
  convertAtoms(w);

  skip(kSectionHeadRecords);  // "[ bonds ]" and its column comment
  writeTitle(kBondsTitle);
  convertBonds(w);

  skip(kSectionHeadRecords);  // "[ pairs ]" and its column comment
  skipPairs(w);

  skip(kSectionHeadRecords);  // "[ angles ]" and its column comment
  writeTitle(kAnglesTitle);
  convertAngles(w);

  skip(kSectionHeadRecords);  // "[ dihedrals ]" and its column comment
  writeTitle(kImpropersTitle);
  convertDihedrals(w);
}

}  // namespace conversion
