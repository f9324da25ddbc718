// gadrin as a library: read an alignment and its populations, analyse them,
// and receive the results as plain data.
//
//   gadrin::Alignment a = gadrin::read_alignment("aln.fasta");
//   gadrin::Populations p = gadrin::read_popmap("samples.tsv", a);
//   gadrin::AnalysisOptions o;
//   o.method = "k2p";
//   o.replicates = 100;
//   gadrin::AnalysisResult r = gadrin::analyse(a, p, o);
//
// Every failure is thrown as gadrin::Error (gadrin/error.h) with the message
// the command-line program prints. Nothing is printed unless a Hooks member
// asks for it. Calls on different objects may run on different threads at
// once; an Alignment and a Populations are immutable once made.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gadrin/error.h"
#include "gadrin/genome.h"
#include "gadrin/types.h"

namespace gadrin {

// The version of the library and the program.
[[nodiscard]] const char* version();

struct ReadOptions {
  std::optional<Format> format;  // told from the content when empty
  // Read the letters as amino acids (for the amino-acid methods: X ? B Z J
  // U O unknown, * a stop) instead of nucleotides (U as T, N ? and the
  // IUPAC codes unknown). It matters for FASTA, PHYLIP, NEXUS, Clustal and
  // sequences from memory; analyse() refuses an alignment read for the
  // other kind of method.
  bool amino = false;
};

struct SequenceData;    // the library's own containers
struct PopulationTable;

// Aligned sequences and their names, as read. Copies share the data.
class Alignment {
 public:
  // From memory: one name and one string of characters per sequence, as a
  // FASTA file would hold them (the same rules apply), all of one length.
  [[nodiscard]] static Alignment from_sequences(const std::vector<std::string>& names,
                                                const std::vector<std::string>& sequences,
                                                const ReadOptions& options = {});

  [[nodiscard]] int n_sequences() const;
  [[nodiscard]] int n_sites() const;
  [[nodiscard]] std::vector<std::string> names() const;
  // The characters of sequence i (0-based) as the program holds them after
  // reading (upper case, U as T for nucleotides, unknowns as '?').
  [[nodiscard]] std::string sequence(int i) const;
  [[nodiscard]] bool amino() const { return amino_; }
  // Whether the letters were read for one kind of method (every format but
  // the classic one, whose characters mean the same for both).
  [[nodiscard]] bool letters_read() const { return letters_; }

  // The library's own form; not part of the stable interface.
  [[nodiscard]] const SequenceData& data() const { return *data_; }
  Alignment(std::shared_ptr<const SequenceData> data, bool amino, bool letters);

 private:
  std::shared_ptr<const SequenceData> data_;
  bool amino_ = false;
  bool letters_ = false;
};

// Every format the program reads (told from the content unless `options`
// names one), gzip-compressed or not; "-" reads standard input.
[[nodiscard]] Alignment read_alignment(const std::string& path, const ReadOptions& options = {});

// Populations of an alignment's sequences.
class Populations {
 public:
  // One population label per sequence of `alignment`, in its order. Every
  // label names a population of two sequences or more; at least two
  // populations. Populations are numbered in the order their labels first
  // appear; sequences keep the alignment's order within each.
  [[nodiscard]] static Populations from_labels(const Alignment& alignment,
                                               const std::vector<std::string>& labels);
  // The entries of a sample map held in memory: sequence names[k] belongs to
  // population populations[k]. The rules and messages are those of
  // read_popmap(), the map called "<map>" and entry k its line k + 1: every
  // name is a sequence of the alignment, listed once; sequences not listed
  // are left out, with a warning.
  [[nodiscard]] static Populations from_map(const Alignment& alignment,
                                            const std::vector<std::string>& names,
                                            const std::vector<std::string>& populations);

  [[nodiscard]] int size() const;
  [[nodiscard]] std::vector<std::string> names() const;
  // The number of sequences of each population.
  [[nodiscard]] std::vector<int> sizes() const;
  // The sequences of population p (0-based), as indices of the alignment
  // they were made for.
  [[nodiscard]] std::vector<int> members(int p) const;
  // Warnings of the reading (sequences a map left out), one line each.
  [[nodiscard]] const std::vector<std::string>& warnings() const { return warnings_; }

  // The group of each population (from a map's third column, read_groups
  // or with_groups); empty without groups. With groups, the statistics
  // hold the AMOVA among groups.
  [[nodiscard]] std::vector<std::string> groups() const;
  // The same populations in groups: one group name per population, in the
  // order of names(). At least two groups, one of them of two populations
  // or more.
  [[nodiscard]] Populations with_groups(const std::vector<std::string>& groups) const;

  // The library's own form; not part of the stable interface.
  [[nodiscard]] const PopulationTable& table() const { return *table_; }
  // The alignment in the order the table counts (null: the alignment's own).
  [[nodiscard]] const std::shared_ptr<const SequenceData>& ordered() const { return ordered_; }
  [[nodiscard]] const SequenceData* source() const { return source_; }
  Populations(std::shared_ptr<const PopulationTable> table,
              std::shared_ptr<const SequenceData> ordered, const SequenceData* source,
              std::vector<int> order, std::vector<std::string> warnings);

 private:
  std::shared_ptr<const PopulationTable> table_;
  std::shared_ptr<const SequenceData> ordered_;
  const SequenceData* source_ = nullptr;  // the alignment these were made for
  std::vector<int> order_;  // alignment index of each sequence in table order
  std::vector<std::string> warnings_;
};

// A sample map: one line per sequence, its name and its population's name,
// and optionally on every line the population's group (tabs or blanks
// between; # starts a comment).
[[nodiscard]] Populations read_popmap(const std::string& path, const Alignment& alignment);

// A classic population file: "N populations", then per population its
// number, name and first and last sequence (from 1, inclusive).
[[nodiscard]] Populations read_population_file(const std::string& path,
                                               const Alignment& alignment);

// The populations in the groups a group file gives: one line per
// population, its name and its group's name (tabs or blanks between; #
// starts a comment).
[[nodiscard]] Populations read_groups(const std::string& path, const Populations& populations);

struct AnalysisOptions {
  std::string method = "jc";  // a name (jc, k2p, tn93, ...; any case) or a number 0..16
  double gamma = 1.0;         // shape parameter of the gamma methods; positive
  std::array<bool, 3> codon_positions = {true, true, true};  // nucleotide methods
  Deletion deletion = Deletion::complete;
  int replicates = 0;  // bootstrap replicates (0: no standard errors, no support)
  int seed = 0;        // of the bootstrap and the permutations
  int threads = 1;     // 1..256; the results are the same for any number
  TreeFrom tree_from = TreeFrom::da;
  bool keep_negative = false;  // negative distances enter the tree as they are
  bool statistics = false;     // the population statistics (the --stats rows)
  int permutations = 1000;     // permutation tests of the statistics (0: none)
  int coalescent = 1000;       // coalescent simulations of the neutrality tests (0: none)
  bool distance_matrix = false;  // keep every pair of sequences' distance
  int dumps = 0;  // 1: the partition tables of the trees, 2: their node records (to Hooks::dumps)
};

// Called during analyse(); every member may be empty.
struct Hooks {
  // After each applicable bootstrap replicate: replicates done, of total.
  std::function<void(int done, int total)> progress;
  // Once the inputs are checked and the containers made, just before the
  // observed distances are computed.
  std::function<void()> started;
  // Where the diagnostic dumps of AnalysisOptions::dumps are written.
  std::FILE* dumps = nullptr;
};

struct PopulationResult {
  std::string name;
  int size = 0;
  double diversity = 0;
  double se = 0;  // NaN without replicates
  double sites = 0;  // mean number of sites compared over its pairs of sequences
};

struct PairResult {
  std::string population1, population2;
  double dxy = 0, dxy_se = 0;  // standard errors NaN without replicates
  double da = 0, da_se = 0;
  double sites = 0;  // mean number of sites compared over its pairs of sequences
};

struct WholeResult {
  double diversity = 0;
  double se = 0;
};

// Sites compared per pair of sequences: all equal under complete deletion.
struct SitesCompared {
  int min = 0, max = 0;
  double mean = 0;
  int nsite = 0;  // sites of the alignment
};

// One row of the population statistics, as the --stats file writes it.
struct StatisticRow {
  std::string scope;        // population, whole, pair or amova (docs/statistics.md)
  std::string population;   // empty where it does not apply
  std::string population2;
  std::string statistic;
  double value = 0;         // NaN: undefined (NA)
  std::optional<double> se;  // when the statistic has one (NaN: NA)
  std::optional<double> p;   // when it was tested
};

struct AnalysisResult {
  std::string method;  // as the report names it
  std::vector<PopulationResult> populations;
  std::vector<PairResult> pairs;  // (1,2), (1,3), ..., (2,3), ...
  WholeResult whole;
  SitesCompared sites;
  int replicates = 0;
  int redrawn = 0;     // replicates drawn again because a distance could not be computed
  std::string newick;  // the populations' tree with support; empty below three populations
  std::vector<StatisticRow> statistics;
  // With AnalysisOptions::distance_matrix: the sequences in the order
  // analysed and their distances, row by row (NaN where inapplicable).
  std::vector<std::string> sequence_names;
  std::vector<double> distance_matrix;
};

// The whole analysis: distances, diversity within and between populations,
// the tree, the bootstrap and, on request, the statistics.
[[nodiscard]] AnalysisResult analyse(const Alignment& alignment, const Populations& populations,
                                     const AnalysisOptions& options, const Hooks& hooks = {});

}  // namespace gadrin
