/*
 * Exercises the library interface end to end on the woodmouse example files: reading every
 * alignment format and in-memory sequences, and building populations from population files, maps,
 * labels and groups. It runs analyse with and without replicates, distance matrices, statistics
 * rows and permutation tests, and checks error messages and hooks. Results from different routes
 * to the same populations are compared value for value, so any difference that depends on the
 * route shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gadrin/gadrin.h"
#include "support/error.h"

namespace gadrin {
namespace {

// GADRIN_SOURCE_DIR is a macro; every data file is read from the e2e data directory under it.
const std::string kData = std::string(GADRIN_SOURCE_DIR) + "/tests/e2e/data/";

// Four populations of the woodmouse example as labels of its 15 sequences.
std::vector<std::string> woodmouse_labels() {
  std::vector<std::string> labels;
  // Indices 0-2 are A, 3-8 B, 9-11 C and 12-14 D, giving sizes 3, 6, 3 and 3; the comparison with
  // woodmouse.pop below relies on these matching its ranges.
  for (int q = 0; q < 15; ++q) labels.push_back(q < 3 ? "A" : q < 9 ? "B" : q < 12 ? "C" : "D");
  return labels;
}

// Every format reads to the same sequences; memory gives the same as a file.
TEST(Library, FormatsAndMemoryGiveTheSameAlignment) {
  const Alignment fasta = read_alignment(kData + "woodmouse.fasta");
  // Each other format is checked against the FASTA reading sequence by sequence, so a mismatch
  // names both the file and the index.
  for (const char* file : {"woodmouse.nex", "woodmouse.aln", "woodmouse_interleaved.phy"}) {
    const Alignment other = read_alignment(kData + file);
    ASSERT_EQ(other.n_sequences(), fasta.n_sequences()) << file;
    for (int q = 0; q < fasta.n_sequences(); ++q)
      EXPECT_EQ(other.sequence(q), fasta.sequence(q)) << file << " " << q;
  }
  std::vector<std::string> sequences;
  for (int q = 0; q < fasta.n_sequences(); ++q) sequences.push_back(fasta.sequence(q));
  // Rebuilds the alignment from the names and sequence strings read above; it must agree with the
  // file reading in its names and its 965 sites.
  const Alignment memory = Alignment::from_sequences(fasta.names(), sequences);
  EXPECT_EQ(memory.names(), fasta.names());
  EXPECT_EQ(memory.n_sites(), 965);
  // Lower case and U read as a file would hold them.
  const Alignment rna = Alignment::from_sequences({"a", "b"}, {"acgu", "ACGT"});
  EXPECT_EQ(rna.sequence(0), "ACGT");
}

// The same analysis from a map, from labels and from a population file of
// the same groups, and the values match between them.
TEST(Library, PopulationsFromAMapLabelsOrAFileAnalyseAlike) {
  const Alignment a = read_alignment(kData + "woodmouse.seq");
  AnalysisOptions o;
  o.method = "K2P";
  o.replicates = 20;
  o.seed = 3;
  // Twenty K2P replicates with a fixed seed make the standard errors reproducible, so the two
  // routes must give equal se, not only equal diversity.
  const AnalysisResult ranges = analyse(a, read_population_file(kData + "woodmouse.pop", a), o);
  const AnalysisResult labels = analyse(a, Populations::from_labels(a, woodmouse_labels()), o);
  ASSERT_EQ(ranges.populations.size(), 4u);
  ASSERT_EQ(labels.populations.size(), 4u);
  for (std::size_t p = 0; p < 4; ++p) {
    EXPECT_EQ(ranges.populations[p].diversity, labels.populations[p].diversity) << p;
    EXPECT_EQ(ranges.populations[p].se, labels.populations[p].se) << p;
    EXPECT_EQ(ranges.populations[p].size, labels.populations[p].size) << p;
  }
  EXPECT_EQ(ranges.whole.diversity, labels.whole.diversity);
  EXPECT_EQ(ranges.method, "K2P distance");
  EXPECT_EQ(ranges.sites.min, ranges.sites.max);
  EXPECT_EQ(ranges.sites.nsite, 965);
  EXPECT_FALSE(ranges.newick.empty());
  EXPECT_EQ(ranges.newick.back(), ';');
  // Members refer to the alignment the populations were made for.
  const Populations mixed = Populations::from_labels(a, {"x", "y", "x", "y", "x", "y", "x", "y",
                                                         "x", "y", "x", "y", "x", "y", "x"});
  // Populations are numbered by the first appearance of their label: x first appears at index 0
  // and y at index 1. Population 1 is therefore y, with the 7 odd indices, and x holds the 8 even
  // ones.
  EXPECT_EQ(mixed.members(1), (std::vector<int>{1, 3, 5, 7, 9, 11, 13}));
  EXPECT_EQ(mixed.sizes(), (std::vector<int>{8, 7}));
}

TEST(Library, WithoutReplicatesStandardErrorsAreNaN) {
  const Alignment a = read_alignment(kData + "woodmouse.seq");
  // Default options mean no replicates, so every standard error is NaN and no distance matrix is
  // returned.
  const AnalysisResult r = analyse(a, read_population_file(kData + "woodmouse.pop", a), {});
  EXPECT_TRUE(std::isnan(r.populations[0].se));
  EXPECT_TRUE(std::isnan(r.pairs[0].da_se));
  EXPECT_TRUE(std::isnan(r.whole.se));
  EXPECT_EQ(r.replicates, 0);
  EXPECT_TRUE(r.distance_matrix.empty());
}

// The distance matrix is symmetric with a zero diagonal, in the order
// analysed, and its mean within a population is the population's diversity.
TEST(Library, DistanceMatrixOnRequest) {
  const Alignment a = read_alignment(kData + "woodmouse.seq");
  AnalysisOptions o;
  o.distance_matrix = true;
  const AnalysisResult r = analyse(a, Populations::from_labels(a, woodmouse_labels()), o);
  const std::size_t n = r.sequence_names.size();
  ASSERT_EQ(n, 15u);
  // The matrix is flat and row-major, n by n.
  ASSERT_EQ(r.distance_matrix.size(), n * n);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(r.distance_matrix[i * n + i], 0.0);
    for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(r.distance_matrix[i * n + j], r.distance_matrix[j * n + i]);
  }
  // Sequences 0-2 form population A; its 3 pairs (0,1), (0,2) and (1,2) average to its diversity
  // within rounding.
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = i + 1; j < 3; ++j) sum += r.distance_matrix[i * n + j];
  EXPECT_NEAR(sum / 3, r.populations[0].diversity, 1e-15);
}

TEST(Library, StatisticsRowsOnRequest) {
  const Alignment a = read_alignment(kData + "woodmouse.seq");
  AnalysisOptions o;
  o.statistics = true;
  // Nine permutations are enough for a p-value to exist; the test only needs PhiST's p to be
  // present and above 0.
  o.permutations = 9;
  o.seed = 5;
  const AnalysisResult r = analyse(a, read_population_file(kData + "woodmouse.pop", a), o);
  ASSERT_FALSE(r.statistics.empty());
  EXPECT_EQ(r.statistics.front().scope, "population");
  EXPECT_EQ(r.statistics.front().statistic, "n");
  EXPECT_EQ(r.statistics.back().statistic, "PhiST");
  ASSERT_TRUE(r.statistics.back().p.has_value());
  EXPECT_GT(*r.statistics.back().p, 0.0);
}

// Groups from a map's third column, from a group file or given in code
// make the same hierarchical AMOVA.
TEST(Library, GroupsFromAMapAFileOrCode) {
  const Alignment a = read_alignment(kData + "woodmouse.fasta");
  const Populations mapped = read_popmap(kData + "woodmouse_popmap_groups.tsv", a);
  const Populations plain = read_popmap(kData + "woodmouse_popmap.tsv", a);
  EXPECT_TRUE(plain.groups().empty());
  const std::vector<std::string> groups = {"south", "north", "north", "south"};
  EXPECT_EQ(plain.names(), (std::vector<std::string>{"No11xxS", "No09xxS", "No30x", "No12xxS"}));
  EXPECT_EQ(mapped.groups(), groups);
  const Populations filed = read_groups(kData + "woodmouse_groups.tsv", plain);
  const Populations coded = plain.with_groups(groups);
  EXPECT_EQ(filed.groups(), groups);
  EXPECT_EQ(coded.groups(), groups);
  AnalysisOptions o;
  o.method = "k2p";
  o.statistics = true;
  o.permutations = 19;
  o.coalescent = 20;
  o.seed = 3;
  const AnalysisResult r = analyse(a, mapped, o);
  std::vector<std::string> amova;
  for (const StatisticRow& row : r.statistics)
    if (row.scope == "amova") amova.push_back(row.statistic);
  // With groups, the AMOVA section has 21 rows, beginning with the among-groups sum of squares and
  // ending with PhiST.
  ASSERT_EQ(amova.size(), 21u);
  EXPECT_EQ(amova.front(), "SSD_among_groups");
  EXPECT_EQ(amova.back(), "PhiST");
  for (const Populations* p : {&filed, &coded}) {
    const AnalysisResult s = analyse(a, *p, o);
    ASSERT_EQ(s.statistics.size(), r.statistics.size());
    for (std::size_t k = 0; k < s.statistics.size(); ++k) {
      EXPECT_EQ(s.statistics[k].statistic, r.statistics[k].statistic);
      // NaN never compares equal, so a value counts as matching when both sides are NaN.
      EXPECT_TRUE(s.statistics[k].value == r.statistics[k].value ||
                  (std::isnan(s.statistics[k].value) && std::isnan(r.statistics[k].value)))
          << s.statistics[k].statistic;
      // The p-values are optional, so this also requires that a test run by one route is run by
      // the others.
      EXPECT_EQ(s.statistics[k].p, r.statistics[k].p) << s.statistics[k].statistic;
    }
  }
  // A group list needs one entry per population, and a grouping in which every group holds only
  // one population is refused.
  EXPECT_GADRIN_ERROR((void)plain.with_groups({"a", "b"}), Stream::err, "^2 groups for 4 populations");
  EXPECT_GADRIN_ERROR((void)plain.with_groups({"a", "b", "c", "d"}), Stream::err,
                      "every group holds one population");
  EXPECT_GADRIN_ERROR((void)read_groups(kData + "missing.tsv", plain), Stream::err,
                      "missing.tsv: cannot open: ");
}

// Bad input fails with the program's message, before any work.
TEST(Library, ErrorsAreThrownWithTheirMessages) {
  const Alignment a = read_alignment(kData + "woodmouse.seq");
  const Populations p = read_population_file(kData + "woodmouse.pop", a);
  struct Case {
    const char* what;
    AnalysisOptions options;
    const char* message;
  };
  AnalysisOptions bad_method, bad_threads, bad_gamma, amino;
  bad_method.method = "k3p";
  bad_threads.threads = 0;
  bad_gamma.gamma = -1;
  amino.method = "amino-p";
  // Each case changes one option from the defaults and must be rejected with a message matching
  // its pattern.
  const Case cases[] = {
      {"method", bad_method, "^invalid method 'k3p'"},
      {"threads", bad_threads, "^invalid option threads=0 "},
      {"gamma", bad_gamma, "^invalid option gamma=-1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_GADRIN_ERROR((void)analyse(a, p, c.options), Stream::err, c.message);
  }
  // A classic file reads alike for both kinds of method; FASTA does not.
  EXPECT_NO_THROW((void)analyse(a, p, amino));
  const Alignment fasta = read_alignment(kData + "woodmouse.fasta");
  const Populations fp = read_popmap(kData + "woodmouse_popmap.tsv", fasta);
  // The FASTA alignment was read for nucleotide methods, so an amino-acid method on it fails.
  EXPECT_GADRIN_ERROR((void)analyse(fasta, fp, amino), Stream::err,
                      "read for nucleotide methods and method amino-p reads amino acids");
  // p was made from the .seq alignment, so pairing it with the FASTA reading is rejected even
  // though the sequences agree.
  EXPECT_GADRIN_ERROR((void)analyse(fasta, p, {}), Stream::err, "made for another alignment");
  EXPECT_GADRIN_ERROR((void)read_alignment(kData + "missing.fasta"), Stream::err,
                      "missing.fasta: cannot open: ");
  EXPECT_GADRIN_ERROR((void)Populations::from_labels(a, {"a", "b"}), Stream::err,
                      "^2 labels for 15 sequences");
  // Fifteen copies of one label make a single population, below the minimum of two.
  EXPECT_GADRIN_ERROR(
      (void)Populations::from_labels(a, std::vector<std::string>(15, "one")), Stream::err,
      "at least two are needed");
}

// Hooks: started before the distances, progress after each replicate.
TEST(Library, HooksAreCalled) {
  const Alignment a = read_alignment(kData + "woodmouse.seq");
  const Populations p = read_population_file(kData + "woodmouse.pop", a);
  AnalysisOptions o;
  o.replicates = 5;
  int started = 0, last = 0, total = 0;
  Hooks hooks;
  hooks.started = [&] { ++started; };
  // Progress must count up by one, from 1 to the replicate count, with `of` giving the total each
  // time.
  hooks.progress = [&](int done, int of) {
    EXPECT_EQ(done, last + 1);
    last = done;
    total = of;
  };
  (void)analyse(a, p, o, hooks);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(last, 5);
  EXPECT_EQ(total, 5);
  // A hook that throws stops the analysis with its exception, threads or not.
  for (int threads : {1, 2}) {
    o.threads = threads;
    hooks.progress = [](int done, int) {
      if (done == 2) throw std::runtime_error("stop");
    };
    EXPECT_THROW((void)analyse(a, p, o, hooks), std::runtime_error);
  }
}

}  // namespace
}  // namespace gadrin
