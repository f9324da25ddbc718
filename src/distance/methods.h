// The method catalogue: one row per distance method and one per comparison,
// holding everything the rest of the program asks about them.
//
// Six comparisons serve the 17 methods:
//   1 transitions/transversions  methods 0 1 4 12 13 14  variable-site list
//   2 base-pair table            method 2                complete-site list
//   3 Tamura-Nei classes         methods 3 8 9 15 16     complete-site list
//   4 residue identity           methods 5 6 7           variable-site list
//   5 five-state identity        method 11               variable-site list
//   6 four-state identity        method 10               variable-site list
// Comparisons 5 and 6 differ only in the gap, which is a fifth state for
// method 11 and no base for method 10; complete sites hold no gap, so they
// count alike under complete deletion. Tamura (method 3) reads the base-pair
// table only through its transitions, transversions and G+C bases, which
// comparison 3 counts for less.
#pragma once

#include <array>
#include <string_view>

namespace gadrin {

inline constexpr int kMethodCount = 17;
inline constexpr int kComparisonCount = 6;

struct MethodInfo {
  const char* name;        // as the usage text and the report print it
  const char* short_name;  // as --method takes it
  int comparison;          // 1..5, the counts its formula takes
  bool amino;              // works on amino-acid codes (else nucleotides)
  bool reads_gamma;        // reads the gamma parameter
  bool names_inapplicable;  // an inapplicable observed pair is named on stdout
};

inline constexpr std::array<MethodInfo, kMethodCount> kMethods = {{
    {"JC distance", "jc", 1, false, false, false},
    {"K2P distance", "k2p", 1, false, false, false},
    {"Tajima Nei distance", "tajima-nei", 2, false, false, false},
    {"Tamura distance", "tamura", 3, false, false, false},
    {"Gamma distance", "k2p-gamma", 1, false, true, false},
    {"amino Poisson", "amino-poisson", 4, true, false, true},
    {"amino p-distance", "amino-p", 4, true, false, false},
    {"amino Gamma", "amino-gamma", 4, true, true, true},
    {"Tamura Nei", "tn93", 3, false, false, true},
    {"Tamura Nei Gamma", "tn93-gamma", 3, false, true, true},
    {"p-distance", "p", 6, false, false, false},
    {"p-distance with gap", "p-gap", 5, false, false, false},
    {"V(proportion)", "tv-p", 1, false, false, false},
    {"V K2P", "tv-k2p", 1, false, false, false},
    {"V K2P gamma", "tv-k2p-gamma", 1, false, true, false},
    {"V Hasegawa", "tv-hasegawa", 3, false, false, true},
    {"V Hasegawa gamma", "tv-hasegawa-gamma", 3, false, true, true},
}};

struct ComparisonInfo {
  int planes;           // bit planes per site in the packed comparer
  int code_limit;       // codes below this take part; a site with any other is passed over
                        // (for the pair whose sequence holds it)
  bool variable_sites;  // walks the variable-site list (else the complete-site list)
};

// Indexed by comparison number 1..6; row 0 is no comparison.
inline constexpr std::array<ComparisonInfo, kComparisonCount + 1> kComparisons = {{
    {0, 0, false},
    {2, 4, true},
    {2, 4, false},
    {2, 4, false},
    {5, 20, true},
    {3, 5, true},
    {2, 4, true},
}};

// The row of method 0..16 (the caller checks the range).
[[nodiscard]] constexpr const MethodInfo& method_info(int method) { return kMethods[method]; }

// The method whose number (0..16, in decimal digits only) or short name
// `text` is, or -1.
[[nodiscard]] constexpr int method_from_name(std::string_view text) {
  for (int m = 0; m < kMethodCount; ++m)
    if (text == kMethods[static_cast<std::size_t>(m)].short_name) return m;
  if (text.empty() || text.size() > 2) return -1;
  int m = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    m = m * 10 + (c - '0');
  }
  return m < kMethodCount ? m : -1;
}

// The comparison (1..6) that a method 0..16 uses; 0 for any other number.
[[nodiscard]] constexpr int comparison_for(int method) {
  return method >= 0 && method < kMethodCount ? kMethods[method].comparison : 0;
}

// The row of comparison 0..6.
[[nodiscard]] constexpr const ComparisonInfo& comparison_info(int comparison) {
  return kComparisons[comparison >= 1 && comparison <= kComparisonCount ? comparison : 0];
}

}  // namespace gadrin
