#include "distance/fast_comparer.h"

#include <gtest/gtest.h>

#include "support/error.h"

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "distance/comparison.h"
#include "distance/methods.h"
#include "storage/storage.h"
#include "support/coded.h"

namespace gadrin {
namespace {

using testing_support::describe;

// Which sites the lists hold.
enum class Lists {
  complete,  // as under complete deletion: sites with every code in the alphabet;
             // variable = complete and some code differing from sequence 0's
  pairwise,  // as under pairwise deletion: every site; variable = some code
             // differing from sequence 0's
  every,     // both lists hold every site, so their lengths are exact
};

// A coded alignment with its site lists, optionally replaced by a bootstrap
// draw with repeats.
struct DataSet {
  int nseq = 0;
  int nsite = 0;
  CharMatrix seqs;
  std::vector<int> complete;
  std::vector<int> variable;

  SiteLists lists() const {
    return {complete.data(), static_cast<int>(complete.size()), variable.data(),
            static_cast<int>(variable.size())};
  }
};

struct Shape {
  const char* name;
  int nseq;
  int nsite;
  int alphabet;       // 4 bases or 20 residues
  double divergence;  // chance that a sequence's code differs from the ancestor's
  double invalid;     // chance that a cell holds a code out of the alphabet
  Lists lists;
  bool replicate;     // replace the lists by a draw with repeats
};

// A code out of the alphabet: one of the encoder's gap and missing-data
// codes (bases: 4 gap, 5 '*', 6 'X', 7 '?'; residues: 20 gap, 21 '?',
// 22 '*'), a negative byte, or a raw letter that was never coded.
char invalid_code(int alphabet, std::mt19937& rng) {
  static const char kRaw[] = "ACGTNacgtn-?*.X";
  std::uniform_int_distribution<int> kind(0, 2);
  std::uniform_int_distribution<int> missing(alphabet, alphabet + (alphabet == 4 ? 3 : 2));
  std::uniform_int_distribution<int> negative(-128, -1);
  std::uniform_int_distribution<int> raw(0, static_cast<int>(sizeof kRaw) - 2);
  switch (kind(rng)) {
    case 0: return static_cast<char>(missing(rng));
    case 1: return static_cast<char>(negative(rng));
    default: return kRaw[raw(rng)];
  }
}

DataSet make_data(const Shape& shape, std::mt19937& rng) {
  DataSet d;
  d.nseq = shape.nseq;
  d.nsite = shape.nsite;
  d.seqs = char_matrix(shape.nsite, shape.nseq);
  std::uniform_int_distribution<int> code(0, shape.alphabet - 1);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<bool> is_variable(static_cast<std::size_t>(shape.nsite), false);
  for (int s = 0; s < shape.nsite; ++s) {
    const int ancestor = code(rng);
    bool complete = true;
    bool variable = false;
    for (int q = 0; q < shape.nseq; ++q) {
      char c = static_cast<char>(u(rng) < shape.divergence ? code(rng) : ancestor);
      if (u(rng) < shape.invalid) {
        c = invalid_code(shape.alphabet, rng);
        complete = false;
      }
      d.seqs[s][q] = c;
      if (c != d.seqs[s][0]) variable = true;
    }
    if (shape.lists == Lists::complete && !complete) continue;
    const bool listed_variable = shape.lists == Lists::every || variable;
    d.complete.push_back(s);
    if (listed_variable) d.variable.push_back(s);
    is_variable[static_cast<std::size_t>(s)] = listed_variable;
  }
  if (shape.replicate) {
    const std::vector<int> observed = d.complete;
    d.variable.clear();
    if (!observed.empty()) {
      std::uniform_int_distribution<std::size_t> pick(0, observed.size() - 1);
      for (int& site : d.complete) {
        site = observed[pick(rng)];
        if (is_variable[static_cast<std::size_t>(site)]) d.variable.push_back(site);
      }
    }
  }
  return d;
}

// Counts that compare() and compare_row() must overwrite entirely.
PairCounts garbage() {
  PairCounts c;
  c.valid = c.S = c.P = c.Q = c.P1 = c.P2 = c.D = -7;
  c.M[3][3] = c.M[0][0] = c.base[2] = -7;
  return c;
}

// Whether every code of the comparison's list is in its range (the packed
// comparer then needs no validity planes).
bool fits(const DataSet& d, int comparison) {
  const ComparisonInfo& info = comparison_info(comparison);
  for (int s : info.variable_sites ? d.variable : d.complete) {
    for (int q = 0; q < d.nseq; ++q) {
      const int c = d.seqs[s][q];
      if (c < 0 || c >= info.code_limit) return false;
    }
  }
  return true;
}

bool same(const PairCounts& a, const PairCounts& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;  // ints only, no padding
}

// The site walk's counts of every ordered pair, pair (i, j) at [i * nseq + j].
std::vector<PairCounts> walk_every_pair(const DataSet& d, int comparison) {
  const SiteLists lists = d.lists();
  std::vector<PairCounts> want(static_cast<std::size_t>(d.nseq) * static_cast<std::size_t>(d.nseq));
  for (int i = 0; i < d.nseq; ++i) {
    for (int j = 0; j < d.nseq; ++j) {
      compare_pair(d.seqs, comparison, lists, i, j, want[static_cast<std::size_t>(i * d.nseq + j)]);
    }
  }
  return want;
}

// Compares every ordered pair (both orientations: the base-pair table is not
// symmetric) with the walk's counts `want`, one pair at a time and as whole
// rows, and reports the first pair that differs. Unless `walked`, the list is
// expected packed, with validity planes exactly when a listed code is out of
// range.
void expect_same_counts(const DataSet& d, int comparison, FastComparer& fast,
                        const std::vector<PairCounts>& want, const std::string& label,
                        bool walked = false) {
  fast.prepare(d.seqs, comparison, d.lists());
  const std::string where =
      label + " comparison " + std::to_string(comparison) + " kernel " + fast.kernel_name();
  const bool masked = !walked && !fits(d, comparison);
  EXPECT_EQ(fast.packed(), !walked) << where;
  EXPECT_EQ(fast.masked(), masked) << where;
  std::vector<PairCounts> row(static_cast<std::size_t>(d.nseq));
  std::vector<int> x(static_cast<std::size_t>(d.nseq)), y(static_cast<std::size_t>(d.nseq));
  for (int i = 0; i < d.nseq; ++i) {
    // The keys of the memo's direct table, a row at a time.
    if (keyed_by_two_counts(comparison)) {
      std::fill(x.begin(), x.end(), -7);
      std::fill(y.begin(), y.end(), -7);
      fast.compare_row_keys(i, 0, d.nseq, comparison, x.data(), y.data());
      for (int j = 0; j < d.nseq; ++j) {
        const PairCounts& w = want[static_cast<std::size_t>(i * d.nseq + j)];
        const auto at = static_cast<std::size_t>(j);
        if (x[at] != key_x(comparison, w) || y[at] != key_y(comparison, w)) {
          ADD_FAILURE() << where << " keys of pair " << i << "," << j << ": " << x[at] << " "
                        << y[at] << " for " << describe(w);
          return;
        }
      }
    }
    for (PairCounts& c : row) c = garbage();
    fast.compare_row(i, 0, d.nseq, row.data());
    for (int j = 0; j < d.nseq; ++j) {
      const PairCounts& w = want[static_cast<std::size_t>(i * d.nseq + j)];
      PairCounts got = garbage();
      fast.compare(i, j, got);
      if (!same(w, got)) {
        ADD_FAILURE() << where << " pair " << i << "," << j << "\n  reference " << describe(w)
                      << "\n  fast      " << describe(got);
        return;
      }
      const PairCounts& r = row[static_cast<std::size_t>(j)];
      if (!same(w, r)) {
        ADD_FAILURE() << where << " row " << i << ", pair " << i << "," << j << "\n  reference "
                      << describe(w) << "\n  row       " << describe(r);
        return;
      }
    }
  }
}

void expect_same_counts(const DataSet& d, int comparison, FastComparer& fast,
                        const std::string& label, bool walked = false) {
  expect_same_counts(d, comparison, fast, walk_every_pair(d, comparison), label, walked);
}

// Every comparison with every kernel this CPU runs.
void expect_same_counts_everywhere(const DataSet& d, const std::string& label) {
  for (int comparison = 1; comparison <= kComparisonCount; ++comparison) {
    const std::vector<PairCounts> want = walk_every_pair(d, comparison);
    for (BitCounting kernel : supported_kernels()) {
      FastComparer fast(d.nseq, d.nsite, comparison, kernel);
      expect_same_counts(d, comparison, fast, want, label);
    }
  }
}

// Shapes cover list lengths around the 64-site word, lists that hold no site,
// all-constant data, missing data removing sites (complete deletion) or
// kept in the lists (pairwise deletion), and bootstrap lists with repeats.
// Residue codes 4..19 are out of range for the nucleotide comparisons, so
// residue data are masked there.
const Shape kShapes[] = {
    {"one site", 3, 1, 4, 0.5, 0.0, Lists::complete, false},
    {"63 sites", 5, 63, 4, 0.3, 0.0, Lists::complete, false},
    {"64 sites", 5, 64, 4, 0.3, 0.0, Lists::complete, false},
    {"65 sites", 5, 65, 4, 0.3, 0.0, Lists::complete, false},
    {"no site", 4, 0, 4, 0.1, 0.0, Lists::complete, false},
    {"every site incomplete", 4, 20, 4, 0.1, 1.0, Lists::complete, false},
    {"all constant", 6, 150, 4, 0.0, 0.0, Lists::complete, false},
    {"all constant drawn", 6, 150, 4, 0.0, 0.0, Lists::complete, true},
    {"low divergence, complete sites", 30, 700, 4, 0.01, 0.002, Lists::complete, false},
    {"high divergence, complete sites", 12, 333, 4, 0.4, 0.01, Lists::complete, false},
    {"drawn complete sites", 25, 517, 4, 0.05, 0.001, Lists::complete, true},
    {"16 sequences", 16, 130, 4, 0.1, 0.0, Lists::complete, true},
    {"33 sequences", 33, 191, 4, 0.1, 0.0, Lists::complete, false},
    {"drawn, nearly all variable", 9, 200, 4, 0.6, 0.0, Lists::complete, true},
    {"low divergence, every site", 30, 700, 4, 0.01, 0.002, Lists::pairwise, false},
    {"high divergence, every site", 12, 333, 4, 0.4, 0.01, Lists::pairwise, false},
    {"drawn from every site", 25, 517, 4, 0.05, 0.01, Lists::pairwise, true},
    {"33 sequences, every site", 33, 191, 4, 0.1, 0.05, Lists::pairwise, true},
    {"residues", 15, 411, 20, 0.1, 0.005, Lists::complete, false},
    {"residues drawn", 15, 389, 20, 0.3, 0.005, Lists::complete, true},
    {"residues, one site", 3, 1, 20, 0.9, 0.0, Lists::complete, false},
    {"residues, every site", 15, 411, 20, 0.1, 0.02, Lists::pairwise, false},
    {"residues drawn from every site", 17, 389, 20, 0.3, 0.1, Lists::pairwise, true},
};

TEST(FastComparer, CountsEqualTheSiteWalkOnRandomData) {
  std::mt19937 rng(20240611);
  for (const Shape& shape : kShapes) {
    for (int trial = 0; trial < 3; ++trial) {
      const DataSet d = make_data(shape, rng);
      expect_same_counts_everywhere(d, std::string(shape.name) + " trial " + std::to_string(trial));
    }
  }
}

// Pairwise deletion at every rate of codes out of range, from none (the
// unmasked counting) to all, on lists of every length around the 64-site
// word and the 256- and 512-site vectors, observed and drawn with repeats,
// bases and residues.
TEST(FastComparer, PairwiseDeletionAtEveryRateAndLength) {
  std::mt19937 rng(31337);
  const int lengths[] = {0,   1,   2,   63,  64,  65,  127, 128, 129, 191, 192,
                         193, 255, 256, 257, 320, 511, 512, 513, 700, 1025};
  const double rates[] = {0.0, 0.01, 0.5, 1.0};
  for (int alphabet : {4, 20}) {
    for (int length : lengths) {
      for (double rate : rates) {
        for (bool replicate : {false, true}) {
          const Shape shape{"", 7, length, alphabet, 0.3, rate, Lists::every, replicate};
          const DataSet d = make_data(shape, rng);
          expect_same_counts_everywhere(
              d, std::string(alphabet == 4 ? "bases" : "residues") + ", " +
                     std::to_string(length) + " sites, " + std::to_string(rate) +
                     " out of range" + (replicate ? ", drawn" : ""));
        }
      }
    }
  }
}

// A single code out of range masks the whole list: the words packed before
// the word that holds it must count as valid. Placed at word boundaries of a
// 200-site list, in the first, a middle and the last sequence (17 sequences:
// the packing pads them to 32).
TEST(FastComparer, OneListedCodeOutOfRangeMasksTheList) {
  struct Bad {
    const char* name;
    int alphabet;
    char code;
  };
  const Bad bad[] = {
      {"gap among bases", 4, 4},
      {"question mark among bases", 4, 7},
      {"negative byte among bases", 4, static_cast<char>(-3)},
      {"raw letter among bases", 4, 'N'},
      {"gap among residues", 20, 20},
      {"star among residues", 20, 22},
      {"negative byte among residues", 20, static_cast<char>(-128)},
      {"raw letter among residues", 20, 'X'},
  };
  std::mt19937 rng(99);
  for (const Bad& b : bad) {
    for (int position : {0, 1, 63, 64, 127, 128, 190, 199}) {
      for (int sequence : {0, 8, 16}) {
        const Shape shape{b.name, 17, 200, b.alphabet, 0.2, 0.0, Lists::every, false};
        DataSet d = make_data(shape, rng);
        d.seqs[position][sequence] = b.code;
        const std::string label = std::string(b.name) + " at site " + std::to_string(position) +
                                  " of sequence " + std::to_string(sequence);
        expect_same_counts_everywhere(d, label);
      }
    }
  }
}

// Counted by hand over the codes A T G C - * X ? (0..7) and '!', a byte
// never coded (negative): a pair skips every site where either code is out
// of its comparison's range.
TEST(FastComparer, HandCountedPairs) {
  struct Case {
    const char* name;
    int comparison;
    std::string first;
    std::string second;
    PairCounts want;
  };
  const Case cases[] = {
      {"transitions and transversions", 1, "ATGC-ATG", "GTAC?ATC", {.valid = 7, .P = 2, .Q = 1}},
      {"four states: the gap is no base", 6, "ATGC-ATG", "GTAC-ATC", {.valid = 7, .S = 4, .D = 3}},
      {"five states: the gap is a state", 5, "A-GCX", "A-G-A", {.valid = 4, .S = 3, .D = 1}},
      {"four states of the same pair", 6, "A-GCX", "A-G-A", {.valid = 2, .S = 2}},
      {"base-pair table",
       2,
       "ATGCX*",
       "GTCCA?",
       {.valid = 4,
        .S = 2,
        .P = 1,
        .Q = 1,
        .M = {{0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}}}},
      {"Tamura-Nei classes and bases of the shared sites",
       3,
       "ATGCX*T",
       "GTCCA?T",
       {.valid = 5, .S = 3, .Q = 1, .P1 = 1, .base = {1, 4, 2, 3}}},
      {"residue identity: base and missing codes are residues", 4, "ATGC-*X!", "ATCC-*XA",
       {.valid = 7, .S = 6, .D = 1}},
      {"no shared site", 1, "A-G!", "-A?T", {}},
  };
  const std::string alphabet = "ATGC-*X?";
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.first.size());
    CharMatrix seqs = char_matrix(n, 2);
    std::vector<int> every;
    for (int s = 0; s < n; ++s) {
      int q = 0;
      for (const std::string* text : {&c.first, &c.second}) {
        const char ch = (*text)[static_cast<std::size_t>(s)];
        seqs[s][q++] = ch == '!' ? static_cast<char>(-100) : static_cast<char>(alphabet.find(ch));
      }
      every.push_back(s);
    }
    const SiteLists lists{every.data(), n, every.data(), n};
    for (BitCounting kernel : supported_kernels()) {
      FastComparer fast(2, n, c.comparison, kernel);
      fast.prepare(seqs, c.comparison, lists);
      EXPECT_TRUE(fast.masked()) << c.name;
      PairCounts walked;
      compare_pair(seqs, c.comparison, lists, 0, 1, walked);
      PairCounts packed;
      fast.compare(0, 1, packed);
      EXPECT_EQ(describe(walked), describe(c.want)) << c.name << " (site walk)";
      EXPECT_EQ(describe(packed), describe(c.want)) << c.name << " kernel " << fast.kernel_name();
    }
  }
}

// One comparer sized once serves a run: the observed lists, then replicates
// of other lengths, each prepare() replacing the previous packing (planes of
// another length, another padding), with and without codes out of range.
TEST(FastComparer, ReusedAcrossReplicatesOfDifferentLengths) {
  std::mt19937 rng(7);
  const int nseq = 20;
  const int nsite = 700;
  struct Draw {
    int nsite;
    double invalid;
  };
  const Draw draws[] = {{700, 0.0}, {70, 0.02}, {0, 0.0},    {129, 0.5}, {1, 0.0},
                        {700, 1.0}, {64, 0.0},  {65, 0.01},  {513, 0.0}, {700, 0.0},
                        {600, 0.02}, {300, 0.0}, {511, 0.0}, {700, 0.01}};
  for (BitCounting kernel : supported_kernels()) {
    for (int comparison : {1, 2, 3, 5, 6}) {
      FastComparer fast(nseq, nsite, comparison, kernel);
      for (const Draw& draw : draws) {
        const Shape shape{"replicate", nseq,           draw.nsite,          4, 0.08,
                          draw.invalid, Lists::pairwise, draw.nsite != nsite};
        const DataSet d = make_data(shape, rng);
        expect_same_counts(d, comparison, fast,
                           "length " + std::to_string(draw.nsite) + ", " +
                               std::to_string(draw.invalid) + " out of range");
      }
    }
    FastComparer residues(nseq, nsite, 4, kernel);
    for (const Draw& draw : draws) {
      const Shape shape{"residues", nseq, draw.nsite, 20, 0.2, draw.invalid, Lists::pairwise,
                        true};
      const DataSet d = make_data(shape, rng);
      expect_same_counts(d, 4, residues, "residues " + std::to_string(draw.nsite));
    }
  }
}

// Lists long enough that the AVX2 kernels fold their byte counters into
// 64-bit lanes more than once (every 31 vectors of 256 sites), and that a
// byte counter left unfolded would overflow: sequences alike or complementary
// at every site make every counted bit set.
TEST(FastComparer, LongListsFoldTheirCounts) {
  std::mt19937 rng(4242);
  for (int length : {7935, 7936, 7937, 16129, 20000}) {
    for (double divergence : {0.0, 0.5, 1.0}) {
      for (double invalid : {0.0, 0.02}) {
        const Shape shape{"long", 5, length, 4, divergence, invalid, Lists::every, false};
        DataSet d = make_data(shape, rng);
        // Sequence 1 differs from sequence 0 at every site by a transversion.
        for (int s = 0; s < length; ++s) {
          const char c = d.seqs[s][0];
          if (c >= 0 && c < 4) d.seqs[s][1] = static_cast<char>(c ^ 1);
        }
        expect_same_counts_everywhere(d, "length " + std::to_string(length) + ", divergence " +
                                             std::to_string(divergence) + ", " +
                                             std::to_string(invalid) + " out of range");
      }
    }
    const DataSet residues =
        make_data({"long residues", 4, length, 20, 0.5, 0.01, Lists::every, true}, rng);
    expect_same_counts_everywhere(residues, "residues, length " + std::to_string(length));
  }
}

// compare_row() over row segments of every length around the kernels'
// blocks (1, 2, 4 and 8 pairs), from several first sequences, the row's own
// sequence inside the segment or not: each entry equals compare() and the
// site walk, and no entry past the segment is written.
TEST(FastComparer, RowSegmentsEqualPairByPair) {
  struct Segment {
    int i;
    int first_j;
    int count;
  };
  const Segment segments[] = {
      {0, 1, 0},  {0, 1, 1},  {0, 1, 3},  {0, 1, 4},  {0, 1, 5},  {0, 1, 7},
      {0, 1, 8},  {0, 1, 9},  {0, 1, 17}, {3, 4, 16}, {3, 0, 17}, {20, 0, 21},
      {20, 3, 9}, {7, 13, 8}, {7, 13, 5}, {19, 20, 1}, {10, 2, 15}, {5, 5, 2},
  };
  std::mt19937 rng(555);
  struct Data {
    const char* name;
    Shape shape;
  };
  const Data data[] = {
      {"complete", {"", 21, 300, 4, 0.2, 0.0, Lists::complete, true}},
      {"missing", {"", 21, 300, 4, 0.2, 0.03, Lists::pairwise, true}},
      {"residues", {"", 21, 600, 20, 0.2, 0.0, Lists::complete, false}},
      {"residues missing", {"", 21, 600, 20, 0.2, 0.03, Lists::pairwise, false}},
  };
  for (const Data& set : data) {
    const DataSet d = make_data(set.shape, rng);
    const SiteLists lists = d.lists();
    for (int comparison = 1; comparison <= kComparisonCount; ++comparison) {
      for (BitCounting kernel : supported_kernels()) {
        FastComparer fast(d.nseq, d.nsite, comparison, kernel);
        fast.prepare(d.seqs, comparison, lists);
        for (const Segment& seg : segments) {
          const std::string where = std::string(set.name) + " comparison " +
                                    std::to_string(comparison) + " kernel " + fast.kernel_name() +
                                    " row " + std::to_string(seg.i) + " from " +
                                    std::to_string(seg.first_j) + " count " +
                                    std::to_string(seg.count);
          std::vector<PairCounts> out(static_cast<std::size_t>(seg.count) + 2, garbage());
          fast.compare_row(seg.i, seg.first_j, seg.count, out.data() + 1);
          EXPECT_EQ(describe(out.front()), describe(garbage())) << where;
          EXPECT_EQ(describe(out.back()), describe(garbage())) << where;
          for (int k = 0; k < seg.count; ++k) {
            PairCounts want;
            compare_pair(d.seqs, comparison, lists, seg.i, seg.first_j + k, want);
            PairCounts pair;
            fast.compare(seg.i, seg.first_j + k, pair);
            EXPECT_EQ(describe(pair), describe(want)) << where << " pair " << k;
            EXPECT_EQ(describe(out[static_cast<std::size_t>(k) + 1]), describe(want))
                << where << " entry " << k;
          }
        }
      }
    }
  }
}

// Kernel names read back, fastest picks the last kernel supported_kernels()
// lists, and each forced kernel is the one in use.
TEST(FastComparer, KernelsByName) {
  struct Name {
    BitCounting kernel;
    const char* name;
  };
  const Name names[] = {{BitCounting::fastest, "fastest"},
                        {BitCounting::portable, "portable"},
                        {BitCounting::popcnt, "popcnt"},
                        {BitCounting::avx2, "avx2"},
                        {BitCounting::avx512, "avx512"}};
  for (const Name& n : names) {
    EXPECT_STREQ(kernel_name(n.kernel), n.name);
    EXPECT_EQ(kernel_from_name(n.name), n.kernel) << n.name;
  }
  for (const char* unknown : {"", "AVX2", "avx", "sse", "avx512 ", "fast"}) {
    EXPECT_EQ(kernel_from_name(unknown), std::nullopt) << '"' << unknown << '"';
  }

  const std::vector<BitCounting> supported = supported_kernels();
  ASSERT_FALSE(supported.empty());
  EXPECT_EQ(supported.front(), BitCounting::portable);
  EXPECT_TRUE(kernel_supported(BitCounting::fastest));
  for (BitCounting kernel : supported) {
    EXPECT_TRUE(kernel_supported(kernel)) << kernel_name(kernel);
    EXPECT_STREQ(FastComparer(3, 100, 1, kernel).kernel_name(), kernel_name(kernel));
  }
  EXPECT_STREQ(FastComparer(3, 100, 1).kernel_name(), kernel_name(supported.back()));
}

// A kernel the CPU lacks is an error whose message names it (nothing to
// check on a CPU that runs every kernel).
TEST(FastComparer, KernelTheCpuLacksIsAnError) {
  for (BitCounting kernel : {BitCounting::popcnt, BitCounting::avx2, BitCounting::avx512}) {
    if (kernel_supported(kernel)) continue;
    const std::string message = std::string("kernel ") + kernel_name(kernel) + " needs ";
    EXPECT_GADRIN_ERROR(FastComparer(3, 100, 1, kernel), Stream::err, message);
  }
}

// A comparer sized for fewer sites or fewer planes than asked still counts
// exactly, by walking the sites, codes out of range included.
TEST(FastComparer, ListsBeyondTheBuffersAreWalked) {
  std::mt19937 rng(3);
  for (double invalid : {0.0, 0.05}) {
    const DataSet bases =
        make_data({"bases", 10, 200, 4, 0.1, invalid, Lists::pairwise, true}, rng);
    FastComparer small(bases.nseq, 64, 1);
    expect_same_counts(bases, 1, small, "200 sites in a 64-site comparer", true);
    expect_same_counts(bases, 5, small, "five states in a two-plane comparer", true);

    const DataSet residues =
        make_data({"residues", 10, 200, 20, 0.3, invalid, Lists::pairwise, false}, rng);
    FastComparer nucleotide(residues.nseq, residues.nsite, 6);
    expect_same_counts(residues, 4, nucleotide, "residues in a two-plane comparer", true);
  }
}

TEST(FastComparer, PackedPlanesAreSmall) {
  // 300 sequences x 3000 sites: 47 words of 64 sites, padded to 48 (a
  // multiple of 8 words), 2 planes and the validity plane, 8 bytes a word:
  // 300 x 48 x 3 x 8 = 345600 bytes of planes; 300 x 3 base counts x 4 =
  // 3600; packing scratch over 320 sequences (300 rounded up to 64): a row
  // of 320 bytes and 320 x 3 x (1 + 8) = 8640. In all 358160 bytes, about
  // 40% of the 900000-byte sequence matrix.
  const FastComparer nucleotides(300, 3000, 1);
  EXPECT_EQ(nucleotides.buffer_bytes(), 345600u + 3600u + 320u + 8640u);
  // Five planes for residues and the validity plane: 300 x 48 x 6 x 8 =
  // 691200, 320 x 6 x 9 = 17280.
  const FastComparer residues(300, 3000, 4);
  EXPECT_EQ(residues.buffer_bytes(), 691200u + 3600u + 320u + 17280u);

  // Unpadded planes (47 words) would take 338400 and 676800 bytes: the
  // padding adds one word per plane and sequence.
  const std::size_t padding = 300u * 8u;
  EXPECT_EQ(nucleotides.buffer_bytes(), 338400u + 3u * padding + 3600u + 320u + 8640u);
  EXPECT_EQ(residues.buffer_bytes(), 676800u + 6u * padding + 3600u + 320u + 17280u);
}

}  // namespace
}  // namespace gadrin
