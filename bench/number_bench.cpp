// Our field reading and number rendering beside the standard library's best
// on the same work: std::from_chars for float on the digits of each field
// (the field's leading blanks cut off beforehand, which ours has to do
// itself), and std::to_chars with a fixed precision into a buffer of the
// field's width. Fields of the real topologies (when the folder
// RTPENTRY_SHARED_DIR, a cache variable of the build, holds them) and random
// ones.
//
//   number_bench                 nanoseconds per field, and instructions per
//                                field when valgrind is there (each kernel
//                                once more under callgrind)
//   number_bench --count KERNEL  one pass of one kernel, for callgrind
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recordio/detail/real_reading_fast.h"
#include "recordio/detail/rendering_plain.h"
#include "recordio/numeric_input.h"
#include "recordio/rendering.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define NUMBER_BENCH_TOGGLE_COLLECT() CALLGRIND_TOGGLE_COLLECT
#else
// Lets the program build where the valgrind header is absent. The two marks in main then expand to
// nothing, and --count just runs its passes.
#define NUMBER_BENCH_TOGGLE_COLLECT() static_cast<void>(0)
#endif

namespace {

// Values drawn for each of the three kinds of field, so one pass over a random set handles 4096
// fields.
constexpr std::size_t kRandomFields = 4096;
// Each kernel repeats its pass for at least this long. With both field sets present there are 36
// kernels, so the timing alone takes a little over 7 seconds.
constexpr double kMinimumSeconds = 0.2;

// Keeps results alive so that the calls are not optimised away.
volatile unsigned sink = 0;

// --- The fields -------------------------------------------------------------

// One input field: its whole text, and where its digits start (for
// from_chars, which takes no blanks).
struct FieldText {
  std::string text;
  std::size_t digits = 0;
};

// An all-blank field gets digits equal to its size, which hands from_chars an empty range instead
// of an offset past the end. "  1.5" gets 2.
FieldText fieldText(std::string text) {
  const std::size_t first = text.find_first_not_of(' ');
  return {text, first == std::string::npos ? text.size() : first};
}

// randomFields fills this by position, so the order of the members matters: all three have the
// same type, and a swap would still compile.
struct Fields {
  std::vector<FieldText> lengths;  // F5.3 of bonds and pairs
  std::vector<FieldText> forces;   // F10.1 of bonds and pairs
  std::vector<FieldText> charges;  // F6.3 of atoms
};

// The result has exactly width characters, padded with blanks where the line is short: columns
// 45-50 of a 47-character line give 3 characters and 3 blanks. readOursInline depends on this,
// since it passes on a bare pointer with a fixed width.
std::string columns(const std::string& line, std::size_t first, std::size_t width) {
  std::string field = first - 1 < line.size() ? line.substr(first - 1, width) : std::string();
  field.resize(width, ' ');
  return field;
}

// The numeric fields the conversion reads, at the columns of its layouts.
void addTopologyFields(const std::string& path, Fields& fields) {
  // A file that cannot be opened yields no lines and leaves fields as it was; main notices the
  // empty set.
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::string section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t open = line.find('[');
    if (open != std::string::npos && line.find(']') != std::string::npos) {
      section = line.substr(open + 1, line.find(']') - open - 1);
      // "[ atoms ]" is cut to " atoms " and trimmed to "atoms". For a blank name the first erase
      // empties the string, and in the second npos + 1 wraps to 0, which is a valid position in an
      // empty string.
      section.erase(0, section.find_first_not_of(' '));
      section.erase(section.find_last_not_of(' ') + 1);
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (section == "atoms") {
      fields.charges.push_back(fieldText(columns(line, 45, 6)));
    } else if (section == "bonds" || section == "pairs") {
      fields.lengths.push_back(fieldText(columns(line, 17, 5)));
      fields.forces.push_back(fieldText(columns(line, 24, 10)));
    }
  }
}

// Turns numbers into input fields as a topology would hold them, right-aligned with leading
// blanks, and so gives the readers text of exactly width characters.
std::vector<FieldText> renderedTexts(const std::vector<float>& values, int width, int decimals) {
  std::vector<FieldText> texts;
  for (const float value : values) {
    std::string field(static_cast<std::size_t>(width), ' ');
    recordio::renderFixed(value, width, decimals, field.data());
    texts.push_back(fieldText(field));
  }
  return texts;
}

// The rendering kernels start from values read out of the fields, so they work on numbers with the
// few decimals that real input has, not on arbitrary floats.
std::vector<float> valuesOf(const std::vector<FieldText>& texts, int decimals) {
  std::vector<float> values;
  for (const FieldText& text : texts)
    values.push_back(recordio::readRealField(text.text, decimals).value);
  return values;
}

// --- The kernels: one pass over a set of fields -------------------------------

std::size_t readOurs(const std::vector<FieldText>& texts, int decimals) {
  float sum = 0.0f;
  for (const FieldText& text : texts) sum += recordio::readRealField(text.text, decimals).value;
  // Stores only whether the sum is nonzero. Converting the sum itself to unsigned would be
  // undefined once it left that range, and 4096 forces averaging 1e7 add up to about 4e10.
  sink = sink + static_cast<unsigned>(sum != 0.0f);
  return texts.size();
}

// The call the program's own field steps make, width and decimals constants.
template <std::size_t width, int decimals>
std::size_t readOursInline(const std::vector<FieldText>& texts) {
  float sum = 0.0f;
  for (const FieldText& text : texts) {
    float usual = 0.0f;
    // The quick reader returns false for a field it does not handle, and the general one then
    // reads the same text. Each element must hold at least width characters, so the template's
    // width has to match the set it is given.
    sum += recordio::detail::readUsualRealField(text.text.data(), width, decimals, usual)
               ? usual
               : recordio::readRealField(text.text, decimals).value;
  }
  sink = sink + static_cast<unsigned>(sum != 0.0f);
  return texts.size();
}

std::size_t readStandard(const std::vector<FieldText>& texts) {
  float sum = 0.0f;
  for (const FieldText& text : texts) {
    float value = 0.0f;
    // When there is nothing to parse, from_chars leaves value at 0, so a blank field adds nothing
    // to the sum.
    std::from_chars(text.text.data() + text.digits, text.text.data() + text.text.size(), value);
    sum += value;
  }
  sink = sink + static_cast<unsigned>(sum != 0.0f);
  return texts.size();
}

// The call the program's own field steps make, width and decimals constants.
template <std::size_t width, int decimals>
std::size_t renderOursInline(const std::vector<float>& values) {
  char field[width];
  unsigned sum = 0;
  for (const float value : values) {
    constexpr int kWidth = static_cast<int>(width);
    // As in reading, a false result means the quick renderer declined the value, and the general
    // one fills the field.
    if (!recordio::detail::renderFixedPlain(value, kWidth, decimals, field)) {
      recordio::renderFixed(value, kWidth, decimals, field);
    }
    sum += static_cast<unsigned char>(field[width - 1]);
  }
  sink = sink + sum;
  return values.size();
}

std::size_t renderOurs(const std::vector<float>& values, int width, int decimals) {
  // Room for the widths used here, 6 to 10; a width above 64 would run past the buffer.
  char field[64];
  unsigned sum = 0;
  for (const float value : values) {
    recordio::renderFixed(value, width, decimals, field);
    sum += static_cast<unsigned char>(field[width - 1]);
  }
  sink = sink + sum;
  return values.size();
}

std::size_t renderStandard(const std::vector<float>& values, int width, int decimals) {
  char field[64];
  unsigned sum = 0;
  for (const float value : values) {
    const auto done =
        std::to_chars(field, field + width, value, std::chars_format::fixed, decimals);
    // to_chars writes from the left and does not pad, so the last character is found through ptr
    // and not at width - 1: 0.25 with 5 decimals takes 7 of 8 places. If the text does not fit,
    // ptr is the end of the range, and the index stays inside the buffer.
    sum += static_cast<unsigned char>(done.ptr[-1]);
  }
  sink = sink + sum;
  return values.size();
}

struct Kernel {
  std::string name;
  std::function<std::size_t()> pass;  // returns the fields it handled
};

// The reading kernels refer to the vectors inside real and random, so both must outlive the list.
// A kernel's position is also its number for --count: the child process has to build the same list
// in the same order.
std::vector<Kernel> kernels(const Fields& real, const Fields& random) {
  std::vector<Kernel> list;
  const auto addReading =
      [&list](const std::string& set, const char* format, const std::vector<FieldText>& texts,
              int decimals, std::function<std::size_t(const std::vector<FieldText>&)> inline_) {
        // An empty set adds no kernels, which also keeps the per-field divisions away from zero.
        if (texts.empty()) return;
        list.push_back({"read " + std::string(format) + " " + set + ": ours inline",
                        [&texts, inline_] { return inline_(texts); }});
        list.push_back({"read " + std::string(format) + " " + set + ": ours",
                        [&texts, decimals] { return readOurs(texts, decimals); }});
        list.push_back({"read " + std::string(format) + " " + set + ": from_chars",
                        [&texts] { return readStandard(texts); }});
      };
  const auto addRendering = [&list](const std::string& set, const char* format,
                                    std::vector<float> values, int width, int decimals,
                                    std::function<std::size_t(const std::vector<float>&)> inline_) {
    if (values.empty()) return;
    // The values are local to this call but the kernels outlive it, so the three closures share
    // ownership of one vector.
    auto shared = std::make_shared<std::vector<float>>(std::move(values));
    list.push_back({"render " + std::string(format) + " " + set + ": ours inline",
                    [shared, inline_] { return inline_(*shared); }});
    list.push_back({"render " + std::string(format) + " " + set + ": ours",
                    [shared, width, decimals] { return renderOurs(*shared, width, decimals); }});
    list.push_back(
        {"render " + std::string(format) + " " + set + ": to_chars",
         [shared, width, decimals] { return renderStandard(*shared, width, decimals); }});
  };
  // The pairs hold references, so fields names the caller's object and the closures stay valid
  // after this temporary list is gone.
  for (const auto& [set, fields] : {std::pair<std::string, const Fields&>{"real", real},
                                    std::pair<std::string, const Fields&>{"random", random}}) {
    addReading(set, "F5.3", fields.lengths, 3, readOursInline<5, 3>);
    addReading(set, "F6.3", fields.charges, 3, readOursInline<6, 3>);
    addReading(set, "F10.1", fields.forces, 1, readOursInline<10, 1>);
  }
  for (const auto& [set, fields] : {std::pair<std::string, const Fields&>{"real", real},
                                    std::pair<std::string, const Fields&>{"random", random}}) {
    addRendering(set, "F8.5", valuesOf(fields.charges, 3), 8, 5, renderOursInline<8, 5>);
    addRendering(set, "F6.4", valuesOf(fields.lengths, 3), 6, 4, renderOursInline<6, 4>);
    addRendering(set, "F10.1", valuesOf(fields.forces, 1), 10, 1, renderOursInline<10, 1>);
  }
  return list;
}

// The fixed seed gives the timing process and the callgrind child identical fields. The ranges fit
// the layouts to the last place: "-0.123" fills F6.3, and "20000000.0" fills F10.1.
Fields randomFields() {
  std::mt19937 random(20240229);
  const auto uniform = [&random](double low, double high) {
    return static_cast<float>(std::uniform_real_distribution<double>(low, high)(random));
  };
  std::vector<float> lengths, charges, forces;
  for (std::size_t i = 0; i < kRandomFields; ++i) {
    lengths.push_back(uniform(0.0, 0.5));
    charges.push_back(uniform(-1.0, 1.0));
    forces.push_back(uniform(0.0, 2e7));
  }
  return {renderedTexts(lengths, 5, 3), renderedTexts(forces, 10, 1), renderedTexts(charges, 6, 3)};
}

Fields realFields() {
  Fields fields;
  for (const char* molecule : {"josoga2-unk44", "surabhilata-unk34"}) {
    addTopologyFields(
        std::string(RTPENTRY_SHARED_DIR) + "/testdata/prodrg/" + molecule + "/DRGGMX.ITP", fields);
  }
  return fields;
}

// --- Measuring ----------------------------------------------------------------

double nanosecondsPerField(const Kernel& kernel) {
  using Clock = std::chrono::steady_clock;
  // The clock is read once per pass, so its cost is spread over all fields of the pass. 500 passes
  // of 4096 fields in 0.2 s come to about 98 ns per field.
  std::size_t fields = 0;
  const auto start = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    fields += kernel.pass();
    elapsed = Clock::now() - start;
  } while (elapsed.count() < kMinimumSeconds);
  return elapsed.count() * 1e9 / static_cast<double>(fields);
}

// The kernel's instructions per field under callgrind, counted over one
// pass only (collection is switched on around it); negative without
// valgrind. The first pass runs uncounted, so that lazy binding is done.
double instructionsPerField(const char* self, std::size_t index, std::size_t fields) {
  const std::string out = "/tmp/number_bench.callgrind." + std::to_string(index);
  const std::string command =
      "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=" + out + " " + self +
      " --count " + std::to_string(index) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1.0;
  std::ifstream in(out);
  std::string line;
  // Stays negative if the output has neither line. Otherwise the first number after the key
  // counts, and a later matching line replaces an earlier one: "summary: 409600" over 4096 fields
  // gives 100.
  double total = -1.0;
  while (std::getline(in, line)) {
    for (const char* key : {"summary:", "totals:"}) {
      if (line.rfind(key, 0) == 0) total = std::strtod(line.c_str() + std::strlen(key), nullptr);
    }
  }
  std::remove(out.c_str());
  return total < 0 ? total : total / static_cast<double>(fields);
}

bool haveValgrind() {
  return std::system("valgrind --version >/dev/null 2>&1") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Fields and kernels are built before the arguments are looked at, so that an index means the
  // same kernel in both modes.
  const Fields real = realFields();
  const Fields random = randomFields();
  const std::vector<Kernel> list = kernels(real, random);

  if (argc == 3 && std::string_view(argv[1]) == "--count") {
    // at() throws for an index beyond the list.
    const Kernel& kernel = list.at(std::strtoul(argv[2], nullptr, 10));
    kernel.pass();
    NUMBER_BENCH_TOGGLE_COLLECT();
    kernel.pass();
    NUMBER_BENCH_TOGGLE_COLLECT();
    return 0;
  }

  if (real.lengths.empty())
    std::printf("(no real topologies under %s: random fields only)\n", RTPENTRY_SHARED_DIR);
  const bool counting = haveValgrind();
  std::printf("%-36s %8s %10s\n", "kernel", "ns/field", "Ir/field");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const double ns = nanosecondsPerField(list[i]);
    // One more pass, run only for its field count: the child counts a single pass, so the divisor
    // must be that of a single pass, not of the timed total.
    const std::size_t fields = list[i].pass();
    const double ir = counting ? instructionsPerField(argv[0], i, fields) : -1.0;
    if (ir < 0) {
      std::printf("%-36s %8.1f %10s\n", list[i].name.c_str(), ns, "-");
    } else {
      std::printf("%-36s %8.1f %10.1f\n", list[i].name.c_str(), ns, ir);
    }
  }
  std::printf(
      "ns/field: wall time per field, machine-dependent; Ir/field: instructions per\n"
      "field under callgrind (-: valgrind missing). ours inline: the call a field\n"
      "layout compiled in makes, width and decimals constants.\n");
  return 0;
}
