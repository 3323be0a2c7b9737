// Writes a large topology in the layout rtpentry reads, by tiling the data
// records of a real one.
//
//   make_topology SOURCE.itp RECORDS OUTPUT.itp
//
// SOURCE is cut the way the conversion reads it: 22 leading records (18
// header records, the name, 3 skipped), then atoms, bonds, pairs, angles and
// dihedrals, each section's data ended by its end record (atom type in
// columns 12-16 blank; bond length in 17-21 zero or blank; pair atom in 59-63,
// angle atom in 62-66, dihedral atom in 64-68 blank) and followed by 2
// skipped records. OUTPUT holds the same leading, separating and trailing
// records with RECORDS data records in all: each section gets its share in
// proportion to SOURCE (at least one), its records repeated in their order.
// Bytes are copied unchanged, line ends included.
//   ethanol.itp (4 atoms, 3 bonds, 1 pair, 2 angles, 1 dihedral), 1000
//     -> 363 atoms, 273 bonds, 91 pairs, 182 angles, 91 dihedrals
//   a real file and its own number of data records -> the same bytes
//   3 records -> three sections get one record, two get none (each gets one
//     only from 5 records on)
//   a source whose sections cannot be found -> message, exit status 1
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kLeadingRecords = 22;
constexpr std::size_t kSkippedBetweenSections = 2;
constexpr std::size_t kSections = 5;
constexpr std::size_t kOutputBufferSize = std::size_t{1} << 20;

// Records keep their line end, so that copies are byte for byte.
using Record = std::string_view;

std::string_view withoutLineEnd(Record record) {
  while (!record.empty() && (record.back() == '\n' || record.back() == '\r')) {
    record.remove_suffix(1);
  }
  return record;
}

// Columns first .. first + width - 1 (from 1); missing columns read as blanks.
std::string_view columns(Record record, std::size_t first, std::size_t width) {
  const std::string_view line = withoutLineEnd(record);
  if (line.size() < first) return {};
  return line.substr(first - 1, width);
}

bool isBlank(std::string_view field) {
  return field.find_first_not_of(' ') == field.npos;
}

bool atomsEnd(Record r) {
  return isBlank(columns(r, 12, 5));
}
bool pairsEnd(Record r) {
  return isBlank(columns(r, 59, 5));
}
bool anglesEnd(Record r) {
  return isBlank(columns(r, 62, 5));
}
bool dihedralsEnd(Record r) {
  return isBlank(columns(r, 64, 5));
}

// A blank length reads as zero, like every number the conversion reads.
bool bondsEnd(Record r) {
  const std::string field(columns(r, 17, 5));
  return std::strtod(field.c_str(), nullptr) == 0.0;
}

using EndTest = bool (*)(Record);
constexpr std::array<EndTest, kSections> kEndTests = {atomsEnd, bondsEnd, pairsEnd, anglesEnd,
                                                      dihedralsEnd};
constexpr std::array<const char*, kSections> kSectionNames = {"atoms", "bonds", "pairs", "angles",
                                                              "dihedrals"};

// The source cut into the parts that are copied once and the data that is
// tiled: between[k] precedes section k's data, trailer follows the last.
struct Topology {
  std::vector<Record> leading;
  std::array<std::vector<Record>, kSections> data;
  std::array<std::vector<Record>, kSections - 1> between;
  std::vector<Record> trailer;
};

std::vector<Record> splitRecords(std::string_view text) {
  std::vector<Record> records;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::size_t length = lf == text.npos ? text.size() : lf + 1;
    records.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return records;
}

// False when SOURCE ends before the sections do.
bool cutTopology(const std::vector<Record>& records, Topology& topology) {
  std::size_t next = 0;
  const auto take = [&](std::vector<Record>& into, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (next == records.size()) return false;
      into.push_back(records[next++]);
    }
    return true;
  };
  if (!take(topology.leading, kLeadingRecords)) return false;
  for (std::size_t section = 0; section < kSections; ++section) {
    for (;;) {
      if (next == records.size()) return false;
      if (kEndTests[section](records[next])) break;
      topology.data[section].push_back(records[next++]);
    }
    // The end record and the skipped records before the next section; the
    // last section's end record begins the trailer.
    if (section + 1 < kSections && !take(topology.between[section], 1 + kSkippedBetweenSections)) {
      return false;
    }
  }
  while (next < records.size()) topology.trailer.push_back(records[next++]);
  return true;
}

// Shares of `total` in proportion to the weights, largest remainders first,
// each at least one when total allows.
std::array<std::uint64_t, kSections> shares(const std::array<std::size_t, kSections>& weights,
                                            std::uint64_t total) {
  std::array<std::uint64_t, kSections> result{};
  std::uint64_t weightSum = 0;
  for (const std::size_t w : weights) weightSum += w;
  std::uint64_t given = 0;
  std::array<std::uint64_t, kSections> remainder{};
  for (std::size_t k = 0; k < kSections; ++k) {
    // No overflow: sources have thousands of records, totals stay below 2^40.
    const std::uint64_t scaled = total * weights[k];
    result[k] = scaled / weightSum;
    remainder[k] = scaled % weightSum;
    given += result[k];
  }
  while (given < total) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < kSections; ++k) {
      if (remainder[k] > remainder[best]) best = k;
    }
    ++result[best];
    remainder[best] = 0;
    ++given;
  }
  // Every section keeps a record, taken from the largest.
  for (std::size_t k = 0; k < kSections; ++k) {
    if (result[k] > 0 || total < kSections) continue;
    std::size_t largest = 0;
    for (std::size_t j = 1; j < kSections; ++j) {
      if (result[j] > result[largest]) largest = j;
    }
    --result[largest];
    ++result[k];
  }
  return result;
}

struct Output {
  std::FILE* file;
  bool failed = false;

  void put(Record record) {
    if (!failed && std::fwrite(record.data(), 1, record.size(), file) != record.size()) {
      failed = true;
    }
  }
  void put(const std::vector<Record>& records) {
    for (const Record r : records) put(r);
  }
};

bool readWholeFile(const char* path, std::string& text) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char block[8192];
  std::size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SOURCE.itp RECORDS OUTPUT.itp\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long wanted = std::strtoull(argv[2], &end, 10);
  if (errno != 0 || *end != '\0' || end == argv[2]) {
    std::fprintf(stderr, "make_topology: RECORDS must be a count, not '%s'\n", argv[2]);
    return 2;
  }

  std::string text;
  if (!readWholeFile(argv[1], text)) {
    std::fprintf(stderr, "make_topology: cannot read %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  Topology topology;
  if (!cutTopology(splitRecords(text), topology)) {
    std::fprintf(stderr, "make_topology: %s ends before its dihedrals do\n", argv[1]);
    return 1;
  }
  std::array<std::size_t, kSections> counts{};
  for (std::size_t k = 0; k < kSections; ++k) {
    counts[k] = topology.data[k].size();
    if (counts[k] == 0) {
      std::fprintf(stderr, "make_topology: %s has no %s to repeat\n", argv[1], kSectionNames[k]);
      return 1;
    }
  }

  std::FILE* file = std::fopen(argv[3], "wb");
  if (!file) {
    std::fprintf(stderr, "make_topology: cannot write %s: %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  static char buffer[kOutputBufferSize];
  std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
  Output out{file};

  const auto perSection = shares(counts, static_cast<std::uint64_t>(wanted));
  out.put(topology.leading);
  for (std::size_t k = 0; k < kSections; ++k) {
    const std::vector<Record>& data = topology.data[k];
    for (std::uint64_t i = 0; i < perSection[k]; ++i)
      out.put(data[static_cast<std::size_t>(i % data.size())]);
    out.put(k + 1 < kSections ? topology.between[k] : topology.trailer);
  }
  if (std::fclose(file) != 0) out.failed = true;
  if (out.failed) {
    std::fprintf(stderr, "make_topology: writing %s failed\n", argv[3]);
    return 1;
  }
  std::printf("%llu atoms %llu bonds %llu pairs %llu angles %llu dihedrals\n",
              static_cast<unsigned long long>(perSection[0]),
              static_cast<unsigned long long>(perSection[1]),
              static_cast<unsigned long long>(perSection[2]),
              static_cast<unsigned long long>(perSection[3]),
              static_cast<unsigned long long>(perSection[4]));
  return 0;
}
