// Input topologies of any size, laid out in the columns the conversion
// reads, for tests that need a long run or a large result.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace testing_support {

// A line of blanks with each text placed at its column (numbered from 1).
inline std::string placed(std::initializer_list<std::pair<std::size_t, std::string_view>> texts) {
  std::string line;
  for (const auto& [column, text] : texts) {
    if (line.size() < column - 1 + text.size()) line.resize(column - 1 + text.size(), ' ');
    line.replace(column - 1, text.size(), text);
  }
  return line;
}

// A topology with `count` records in each of the sections atoms, bonds,
// pairs, angles and dihedrals (every other dihedral an improper).
//   generatedTopology(1) -> 18 header lines, "GEN      3", one atom
//   "     1         C     1  GEN      A1     1    0.001  12.0110", ...
inline std::string generatedTopology(int count) {
  auto name = [](int i) {
    char text[8];
    std::snprintf(text, sizeof text, "A%d", i % 10000);
    return std::string(text);
  };
  auto number = [](const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return std::string(text);
  };
  std::string itp;
  for (int i = 0; i < 18; ++i) itp += ";\n";
  itp += "GEN      3\n\n[ atoms ]\n;   nr      type  resnr resid  atom  cgnr   charge     mass\n";
  for (int i = 1; i <= count; ++i) {
    const std::string nr = std::to_string(i % 100000);
    itp += placed({{6 - nr.size() + 1, nr},
                   {16, "C"},
                   {22, "1"},
                   {25, "GEN"},
                   {35 - name(i).size() + 1, name(i)},
                   {41 - std::to_string(i % 9999 + 1).size() + 1, std::to_string(i % 9999 + 1)},
                   {45, number("%6.3f", (i % 1000) / 1000.0)},
                   {53, "12.0110"}}) +
           "\n";
  }
  itp += "\n[ bonds ]\n; ai  aj  fu    c0, c1, ...\n";
  for (int i = 1; i <= count; ++i) {
    itp += placed({{17, "0.153"},
                   {24, number("%10.1f", 7150000.0 + i)},
                   {59, name(i)},
                   {64, name(i + 1)}}) +
           "\n";
  }
  itp += "\n[ pairs ]\n; ai  aj  fu    c0, c1, ...\n";
  for (int i = 1; i <= count; ++i) itp += placed({{59, name(i)}, {64, name(i + 3)}}) + "\n";
  itp += "\n[ angles ]\n; ai  aj  ak  fu    c0, c1, ...\n";
  for (int i = 1; i <= count; ++i) {
    itp += placed({{21, "109.5"},
                   {32, number("%6.1f", (i % 900) + 0.5)},
                   {62, name(i)},
                   {67, name(i + 1)},
                   {72, name(i + 2)}}) +
           "\n";
  }
  itp += "\n[ dihedrals ]\n; ai  aj  ak  al  fu    c0, c1, m, ...\n";
  for (int i = 1; i <= count; ++i) {
    itp += placed({{25, i % 2 ? "  0.0" : "180.0"},
                   {31, "  33.5"},
                   {38, i % 2 ? " " : "2"},
                   {60, i % 2 ? "imp" : "dih"},
                   {64, name(i)},
                   {69, name(i + 1)},
                   {74, name(i + 2)},
                   {79, name(i + 3)}}) +
           "\n";
  }
  return itp + "\n";
}

}  // namespace testing_support
