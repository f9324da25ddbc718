// The public interface of <gadrin/gadrin.h> over the analysis, the readers
// and the writers' row builders.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "analysis/analysis.h"
#include "analysis/matrices.h"
#include "base/fatal.h"
#include "base/version.h"
#include "distance/methods.h"
#include "gadrin/gadrin.h"
#include "input/alignment.h"
#include "input/groups.h"
#include "input/popmap.h"
#include "input/reading.h"
#include "output/newick.h"
#include "output/stats_table.h"

namespace gadrin {
namespace {

// Fills the standard-error fields of a result whenever summary.has_se() is false, so a caller can
// tell them apart with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A text the C library writes to a FILE*, gathered in memory.
class MemoryOutput {
 public:
  // open_memstream points buffer_ and size_ at a growing buffer that holds what is written to the
  // stream. If the stream cannot be made, fatal throws Error.
  MemoryOutput() : stream_(open_memstream(&buffer_, &size_)) {
    if (stream_ == nullptr) fatal(stderr, "cannot write to memory\n");
  }
  // The stream is closed before the buffer is freed, because closing it may still update buffer_
  // and size_.
  ~MemoryOutput() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(buffer_);
  }
  MemoryOutput(const MemoryOutput&) = delete;
  MemoryOutput& operator=(const MemoryOutput&) = delete;

  [[nodiscard]] std::FILE* stream() const { return stream_; }
  // The flush brings buffer_ and size_ up to date with everything written so far. The text is
  // copied out, so later writes do not change it.
  [[nodiscard]] std::string text() {
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  // These are declared before stream_ so their initializers run first. In the other order they
  // would reset the pointer and size that open_memstream had just set.
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A file opened for reading by path; "-" is standard input.
FilePtr open_for_reading(const std::string& path) {
  FilePtr stream;
  if (path == "-") {
    // Standard input is duplicated so that closing the returned handle closes the copy and leaves
    // the process's standard input open.
    const int fd = ::dup(STDIN_FILENO);
    if (fd >= 0) stream.reset(::fdopen(fd, "r"));
  } else {
    stream.reset(std::fopen(path.c_str(), "r"));
  }
  // A folder can be opened for reading, so the open handle is checked with fstat and refused with
  // its own message. Any failure to open is thrown by fatal as Error, with the reason taken from
  // errno.
  struct stat info {};
  if (stream && ::fstat(fileno(stream.get()), &info) == 0 && S_ISDIR(info.st_mode))
    fatal(stderr, "%s: is a folder, not a file\n", path.c_str());
  if (!stream) fatal(stderr, "%s: cannot open: %s\n", path.c_str(), std::strerror(errno));
  return stream;
}

std::string name_of(const CharMatrix& names, int i) { return names[i]; }

// The name is lower-cased first, so a method is found whatever its case. Any negative answer from
// method_from_name counts as unknown and is thrown as Error.
int method_number(const std::string& method) {
  std::string name = method;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const int m = method_from_name(name);
  if (m < 0)
    throw Error("invalid method '" + method + "' (a method name or number 0 to 16)\n");
  return m;
}

[[noreturn]] void bad_option(const char* option, const std::string& value, const char* expected) {
  throw Error(std::string("invalid option ") + option + "=" + value + " (" + expected + ")\n");
}

// Every option is checked before any is copied, and each failure is thrown through bad_option. The
// method is looked up first, so a bad method is reported before a bad value. Writing the gamma
// test as !(gamma > 0) refuses NaN, for which every comparison is false, along with zero and
// negatives; isfinite refuses infinity.
Parameters parameters_for(const AnalysisOptions& o) {
  Parameters par;
  par.method = method_number(o.method);
  if (!(o.gamma > 0) || !std::isfinite(o.gamma))
    bad_option("gamma", formatted("%g", o.gamma), "a positive number");
  if (o.replicates < 0)
    bad_option("replicates", std::to_string(o.replicates), "0 or more");
  if (o.permutations < 0)
    bad_option("permutations", std::to_string(o.permutations), "0 or more");
  if (o.coalescent < 0)
    bad_option("coalescent", std::to_string(o.coalescent), "0 or more");
  if (o.threads < 1 || o.threads > kMaxThreads)
    bad_option("threads", std::to_string(o.threads), "a number of threads from 1 to 256");
  if (o.seed < kMinSeed || o.seed > kMaxSeed)
    bad_option("seed", std::to_string(o.seed), "an integer from -2147483647 to 2147428874");
  par.nboot = o.replicates;
  par.seed = o.seed;
  par.gamma = o.gamma;
  // Each of the three codon-position switches becomes a 1 or 0 flag. The tree is built from dxy
  // only when tree_from is dxy.
  for (std::size_t c = 0; c < 3; ++c) par.codon[c] = o.codon_positions[c] ? 1 : 0;
  par.use_dxy = o.tree_from == TreeFrom::dxy ? 1 : 0;
  par.allow_neg = o.keep_negative ? 1 : 0;
  par.verbosity = o.dumps;
  par.threads = o.threads;
  par.deletion = o.deletion;
  par.permutations = o.permutations;
  par.coalescent = o.coalescent;
  return par;
}

// The order that leaves sequences where they are: identity(3) is 0, 1, 2, and identity(0) is
// empty.
std::vector<int> identity(int n) {
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int q = 0; q < n; ++q) order[static_cast<std::size_t>(q)] = q;
  return order;
}

// Turns what run_analysis left in `run` into the public result. It must run after run_analysis,
// since it reads the observed distances, the summary, the bootstrap and the trees from it.
AnalysisResult result_of(AnalysisRun& run, const PopulationTable& pops, const AnalysisOptions& o) {
  AnalysisResult r;
  const Parameters& par = run.parameters;
  const DistanceSummary& observed = run.observed;
  const Summary& summary = run.summary;
  const bool se = summary.has_se();
  r.method = method_info(par.method).name;
  for (int p = 0; p < pops.npop; ++p)
    r.populations.push_back(PopulationResult{name_of(pops.names, p), pops.pops[p][2],
                                             observed.within[p], se ? summary.within_se[p] : kNaN,
                                             observed.within_sites[p]});
  // Each unordered pair p < q appears once: (0,1), (0,2), (1,2) for three populations. Its two
  // distances come from both triangles of observed.between, [q][p] before [p][q], each with the
  // standard error of the same cell. Its site count comes from the [q][p] cell.
  for (int p = 0; p < pops.npop - 1; ++p)
    for (int q = p + 1; q < pops.npop; ++q)
      r.pairs.push_back(PairResult{name_of(pops.names, p), name_of(pops.names, q),
                                   observed.between[q][p], se ? summary.between_se[q][p] : kNaN,
                                   observed.between[p][q], se ? summary.between_se[p][q] : kNaN,
                                   observed.between_sites[q][p]});
  r.whole = WholeResult{whole_diversity(observed), se ? summary.whole_se : kNaN};
  const SequenceData& al = run.alignment;
  // With pairwise deletion the sites compared vary from pair to pair, so the least, the most and
  // the mean are given; a site_sum of 900 over 10 pairs gives a mean of 90. Otherwise every pair
  // uses the ncomplete complete sites, so all three are that count.
  if (run.method.pairwise) {
    r.sites = SitesCompared{observed.min_sites, observed.max_sites,
                            static_cast<double>(observed.site_sum) / static_cast<double>(observed.npairs),
                            al.nsite};
  } else {
    r.sites = SitesCompared{al.ncomplete, al.ncomplete, static_cast<double>(al.ncomplete), al.nsite};
  }
  r.replicates = par.nboot;
  r.redrawn = run.bootstrap.ninap;
  // The tree is written into memory by the same Newick writer as the files. The line feeds that
  // end it are then trimmed.
  if (run.trees) {
    MemoryOutput newick;
    write_newick(newick.stream(),
                 TreeView{pops.npop, pops.names, run.trees->observed,
                          run.trees->observed_partitions.branches, run.trees->support, par.nboot});
    r.newick = newick.text();
    while (!r.newick.empty() && r.newick.back() == '\n') r.newick.pop_back();
  }
  if (run.statistics) r.statistics = statistic_rows(pops, *run.statistics);
  // The matrix is stored row by row in n*n values, with row i starting at i*n. Each row is copied
  // at once because the sink's pointer holds only for that call. The rows are counted with the
  // comparer and memo left in the run.
  if (o.distance_matrix) {
    const int n = al.nseq;
    for (int q = 0; q < n; ++q) r.sequence_names.push_back(name_of(al.names, q));
    r.distance_matrix.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    sequence_matrix_rows(al, run.method, *run.comparer, run.memo.get(),
                         [&](int i, const double* values) {
                           std::copy(values, values + n,
                                     r.distance_matrix.begin() + static_cast<std::ptrdiff_t>(i) * n);
                         });
  }
  return r;
}

}  // namespace

const char* version() { return kVersion; }

Alignment::Alignment(std::shared_ptr<const SequenceData> data, bool amino, bool letters)
    : data_(std::move(data)), amino_(amino), letters_(letters) {}

int Alignment::n_sequences() const { return data_->nseq; }
int Alignment::n_sites() const { return data_->nsite; }

std::vector<std::string> Alignment::names() const {
  std::vector<std::string> names;
  for (int q = 0; q < data_->nseq; ++q) names.push_back(name_of(data_->names, q));
  return names;
}

// Sites are stored site-major, as seqs[site][sequence], so a sequence's characters are gathered
// one site at a time. An index out of range is thrown as Error that names the valid range.
std::string Alignment::sequence(int i) const {
  if (i < 0 || i >= data_->nseq)
    throw Error("sequence " + std::to_string(i) + " out of range (0 to " +
                std::to_string(data_->nseq - 1) + ")\n");
  std::string s(static_cast<std::size_t>(data_->nsite), '\0');
  for (int site = 0; site < data_->nsite; ++site) s[static_cast<std::size_t>(site)] = data_->seqs[site][i];
  return s;
}

// Unequal counts are refused first. A name holding a line break, or a sequence holding a line
// break or '>', would end or start a record in the FASTA text, so each is thrown as Error with its
// 1-based number. An empty list is refused after the loop, before reading.
Alignment Alignment::from_sequences(const std::vector<std::string>& names,
                                    const std::vector<std::string>& sequences,
                                    const ReadOptions& options) {
  if (names.size() != sequences.size())
    throw Error(formatted("%zu names for %zu sequences\n", names.size(), sequences.size()));
  // The text of a FASTA file of them, read by the FASTA reader, so that the
  // same characters mean the same things.
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k].find_first_of("\n\r") != std::string::npos)
      throw Error(formatted("sequence %zu: a name holds a line break\n", k + 1));
    if (sequences[k].find_first_of("\n\r>") != std::string::npos)
      throw Error(formatted("sequence %zu '%s': a line break or '>' among its characters\n", k + 1,
                            names[k].c_str()));
    text += '>' + names[k] + '\n' + sequences[k] + '\n';
  }
  auto data = std::make_shared<SequenceData>();
  if (names.empty()) throw Error("no sequences\n");
  RawAlignment raw = read_formatted(text, Format::fasta, "sequences", options.amino);
  fill_alignment(*data, raw.names, raw.seqs);
  return Alignment(std::move(data), options.amino, true);
}

// Only the classic format leaves letters_read false. analyse then skips its check that the
// alignment was read for the method's alphabet.
Alignment read_alignment(const std::string& path, const ReadOptions& options) {
  InputSource source = load(path, open_for_reading(path));
  auto data = std::make_shared<SequenceData>();
  const Format format = read_sequence_file(source, options.format, options.amino, ReadStreams{}, *data);
  const bool letters = format != Format::classic;
  return Alignment(std::move(data), options.amino, letters);
}

// analyse compares source_ with an alignment's data and refuses populations made for another
// alignment. ordered_ is null when the populations follow the alignment's own order.
Populations::Populations(std::shared_ptr<const PopulationTable> table,
                         std::shared_ptr<const SequenceData> ordered, const SequenceData* source,
                         std::vector<int> order, std::vector<std::string> warnings)
    : table_(std::move(table)),
      ordered_(std::move(ordered)),
      source_(source),
      order_(std::move(order)),
      warnings_(std::move(warnings)) {}

int Populations::size() const { return table_->npop; }

std::vector<std::string> Populations::names() const {
  std::vector<std::string> names;
  for (int p = 0; p < table_->npop; ++p) names.push_back(name_of(table_->names, p));
  return names;
}

std::vector<int> Populations::sizes() const {
  std::vector<int> sizes;
  for (int p = 0; p < table_->npop; ++p) sizes.push_back(table_->pops[p][2]);
  return sizes;
}

// pops[p][0] and pops[p][1] are the 1-based first and last positions of the population in the
// ordered alignment, and order_ maps a 0-based position back to a sequence of the source
// alignment. With pops[p] = {3, 5, 3}, the members are order_[2], order_[3] and order_[4].
std::vector<int> Populations::members(int p) const {
  if (p < 0 || p >= table_->npop)
    throw Error("population " + std::to_string(p) + " out of range (0 to " +
                std::to_string(table_->npop - 1) + ")\n");
  std::vector<int> members;
  for (int q = table_->pops[p][0]; q <= table_->pops[p][1]; ++q)
    members.push_back(order_[static_cast<std::size_t>(q - 1)]);
  return members;
}

namespace {

// The group name of each population; empty without groups.
std::vector<std::string> group_labels(const PopulationTable& table) {
  std::vector<std::string> groups;
  for (const int g : table.group) groups.push_back(table.group_names[static_cast<std::size_t>(g)]);
  return groups;
}

// A copy of a population table, groups aside.
std::shared_ptr<PopulationTable> copied(const PopulationTable& from) {
  auto table = std::make_shared<PopulationTable>();
  table->npop = from.npop;
  table->maxpopnm = from.maxpopnm;
  allocate_populations(*table);
  for (int p = 0; p < from.npop; ++p) {
    std::memcpy(table->names[p], from.names[p], static_cast<std::size_t>(from.maxpopnm) + 1);
    for (int c = 0; c < 3; ++c) table->pops[p][c] = from.pops[p][c];
  }
  return table;
}

}  // namespace

std::vector<std::string> Populations::groups() const { return group_labels(*table_); }

// The table is copied, so this object keeps its own groups. The copy shares the ordered alignment,
// source pointer and order, so analyse still accepts it with the same alignment.
Populations Populations::with_groups(const std::vector<std::string>& groups) const {
  if (static_cast<int>(groups.size()) != table_->npop)
    throw Error(formatted("%zu groups for %d populations\n", groups.size(), table_->npop));
  std::shared_ptr<PopulationTable> table = copied(*table_);
  set_groups(groups, "groups", *table);
  return Populations(std::move(table), ordered_, source_, order_, warnings_);
}

// The file's groups are applied to a copy of the table and read back as labels. Those labels go
// through with_groups, so groups from a file and groups given in memory are set the same way.
Populations read_groups(const std::string& path, const Populations& populations) {
  InputSource source = load(path, open_for_reading(path));
  std::shared_ptr<PopulationTable> table = copied(populations.table());
  apply_groups(read_groups(source_text(source), source.name.c_str()), source.name.c_str(), *table);
  return populations.with_groups(group_labels(*table));
}

namespace {

// Populations from a map of the alignment's sequences: the alignment copied
// in the order of the map's populations.
Populations mapped(const Alignment& alignment, const PopMap& map, const char* file) {
  auto ordered = std::make_shared<SequenceData>(
      copy_sequences(alignment.data(), identity(alignment.n_sequences()), false));
  auto table = std::make_shared<PopulationTable>();
  MemoryOutput warnings;
  std::vector<int> order = apply_popmap(map, file, *ordered, *table, warnings.stream());
  return Populations(std::move(table), std::move(ordered), &alignment.data(), std::move(order),
                     lines_of(warnings.text()));
}

}  // namespace

// When every sequence name is distinct, the labels become a name-to-population map and take the
// map's path. Otherwise the table is built here, with populations in the order their labels first
// appear and members in alignment order. Labels A, B, A, B give order 0, 2, 1, 3 and runs A = {1,
// 2, 2} and B = {3, 4, 2}.
Populations Populations::from_labels(const Alignment& alignment,
                                     const std::vector<std::string>& labels) {
  if (static_cast<int>(labels.size()) != alignment.n_sequences())
    throw Error(formatted("%zu labels for %d sequences\n", labels.size(), alignment.n_sequences()));
  PopMap map;
  for (std::size_t q = 0; q < labels.size(); ++q) {
    if (labels[q].empty()) throw Error(formatted("sequence %zu: an empty population label\n", q + 1));
    map.entries.push_back(PopMapEntry{alignment.data().names[q], labels[q], static_cast<int>(q + 1)});
  }
  // Names repeated in the alignment cannot be told apart by name: number them.
  std::map<std::string, int> seen;
  bool repeated = false;
  for (const PopMapEntry& e : map.entries) repeated |= ++seen[e.sequence] > 1;
  if (!repeated) return mapped(alignment, map, "labels");
  auto table = std::make_shared<PopulationTable>();
  std::vector<std::string> names;
  std::vector<std::vector<int>> members;
  for (std::size_t q = 0; q < labels.size(); ++q) {
    const auto at = std::find(names.begin(), names.end(), labels[q]);
    if (at == names.end()) {
      names.push_back(labels[q]);
      members.push_back({static_cast<int>(q)});
    } else {
      members[static_cast<std::size_t>(at - names.begin())].push_back(static_cast<int>(q));
    }
  }
  // At least two populations, each of at least two sequences, are required. These checks run
  // before the table is allocated.
  if (names.size() < 2)
    throw Error(formatted("labels: the labels name %zu population; at least two are needed\n",
                          names.size()));
  std::vector<int> order;
  for (std::size_t p = 0; p < names.size(); ++p) {
    if (members[p].size() < 2)
      throw Error(formatted("labels: population '%s' has %zu sequence; at least two are needed\n",
                            names[p].c_str(), members[p].size()));
    order.insert(order.end(), members[p].begin(), members[p].end());
  }
  table->npop = static_cast<int>(names.size());
  for (const std::string& n : names) table->maxpopnm = std::max(table->maxpopnm, static_cast<int>(n.size()));
  allocate_populations(*table);
  // Positions are 1-based, and each population's run starts just after the one before.
  int first = 1;
  for (int p = 0; p < table->npop; ++p) {
    const std::string& n = names[static_cast<std::size_t>(p)];
    std::memcpy(table->names[p], n.data(), n.size());
    const int count = static_cast<int>(members[static_cast<std::size_t>(p)].size());
    table->pops[p][0] = first;
    table->pops[p][1] = first + count - 1;
    table->pops[p][2] = count;
    first += count;
  }
  auto ordered = std::make_shared<SequenceData>(copy_sequences(alignment.data(), order, true));
  return Populations(std::move(table), std::move(ordered), &alignment.data(), std::move(order), {});
}

// Each entry takes a 1-based line number in the pseudo-file <map>, so messages read like those of
// a map file. An empty population name or a name listed twice is thrown as Error; a repeat also
// cites the first line.
Populations Populations::from_map(const Alignment& alignment, const std::vector<std::string>& names,
                                  const std::vector<std::string>& populations) {
  if (names.size() != populations.size())
    throw Error(formatted("%zu names for %zu populations\n", names.size(), populations.size()));
  PopMap map;
  std::map<std::string, int> seen;  // name -> line
  for (std::size_t k = 0; k < names.size(); ++k) {
    const int line = static_cast<int>(k + 1);
    if (populations[k].empty())
      throw Error(formatted("<map>:%d: sequence '%s': an empty population name\n", line, names[k].c_str()));
    const auto [at, added] = seen.emplace(names[k], line);
    if (!added)
      throw Error(formatted("<map>:%d: sequence '%s' is listed twice (first on line %d)\n", line,
                            names[k].c_str(), at->second));
    map.entries.push_back(PopMapEntry{names[k], populations[k], line});
  }
  return mapped(alignment, map, "<map>");
}

Populations read_popmap(const std::string& path, const Alignment& alignment) {
  InputSource source = load(path, open_for_reading(path));
  const PopMap map = read_popmap(source_text(source), source.name.c_str());
  return mapped(alignment, map, source.name.c_str());
}

// Populations from this file are runs of the alignment in its own order, so no reordered copy is
// made: ordered is null and the order is the identity.
Populations read_population_file(const std::string& path, const Alignment& alignment) {
  InputSource source = load(path, open_for_reading(path));
  auto table = std::make_shared<PopulationTable>();
  read_population_file(source, alignment.n_sequences(), ReadStreams{}, *table);
  return Populations(std::move(table), nullptr, &alignment.data(), identity(alignment.n_sequences()),
                     {});
}

// Checks the options first. Then it checks that the populations came from this very alignment
// object, compared by address. Finally, when the alignment was read as letters, it checks that the
// alignment was read for the method's alphabet. The data is copied because run_analysis codes it
// in place, which keeps the caller's alignment uncoded for other analyses.
AnalysisResult analyse(const Alignment& alignment, const Populations& populations,
                       const AnalysisOptions& options, const Hooks& hooks) {
  AnalysisRun run;
  run.parameters = parameters_for(options);
  if (populations.source() != &alignment.data())
    throw Error("the populations were made for another alignment\n");
  const bool amino = method_info(run.parameters.method).amino;
  if (alignment.letters_read() && alignment.amino() != amino)
    throw Error(std::string("the alignment was read for ") +
                (alignment.amino() ? "amino-acid" : "nucleotide") + " methods and method " +
                method_info(run.parameters.method).short_name + " reads " +
                (amino ? "amino acids" : "nucleotides") + ": read it with ReadOptions::amino = " +
                (amino ? "true" : "false") + "\n");
  const SequenceData& data = populations.ordered() ? *populations.ordered() : alignment.data();
  run.alignment = copy_sequences(data, identity(data.nseq), false);
  AnalysisRequest request;
  request.statistics = options.statistics;
  run_analysis(run, populations.table(), request, hooks);
  return result_of(run, populations.table(), options);
}

}  // namespace gadrin
