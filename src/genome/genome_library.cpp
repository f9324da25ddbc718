// The public genome() (gadrin/genome.h) over the genome-wide run.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/fatal.h"
#include "base/parameters.h"
#include "gadrin/gadrin.h"
#include "gadrin/genome.h"
#include "genome/genome_wide.h"
#include "output/newick.h"

namespace gadrin {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The Newick line, written by the program's writer into memory.
std::string newick_of(const GenomeWide& g, const PopulationTable& pops) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  if (stream == nullptr) fatal(stderr, "cannot write to memory\n");
  write_newick(stream, TreeView{pops.npop, pops.names, g.trees->observed, g.trees->observed_partitions.branches,
                                g.trees->support, g.support_replicates});
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

AnalysisResult genome(const std::string& vcf, const std::string& popmap, const GenomeOptions& o) {
  if (o.block < 1)
    throw Error("invalid option block=" + std::to_string(o.block) + " (a number of bases, 1 or more)\n");
  if (o.replicates < 0)
    throw Error("invalid option replicates=" + std::to_string(o.replicates) + " (0 or more)\n");
  if (o.seed < kMinSeed || o.seed > kMaxSeed)
    throw Error("invalid option seed=" + std::to_string(o.seed) + " (an integer from -2147483647 to 2147428874)\n");
  if (o.jackknife && o.replicates > 0)
    throw Error("jackknife and replicates both resample the blocks: give one\n");
  GenomeRequest request;
  request.windows = o.windows;
  request.windows.stats = {"pi", "dxy", "fst"};
  // Only the blocks are read: the window plan of the options is not used.
  request.windows.window = o.block;
  request.windows.step = 0;
  request.windows.bed.clear();
  request.block = o.block;
  request.resampling = o.jackknife ? Resampling::jackknife : o.replicates > 0 ? Resampling::bootstrap : Resampling::none;
  request.replicates = o.replicates;
  request.seed = o.seed;
  request.use_dxy = o.tree_from == TreeFrom::dxy;
  request.allow_neg = o.keep_negative;
  std::vector<std::string> warnings;
  const GenomeWide g = genome_wide(vcf, popmap, request, warnings);

  const PopulationTable pops = genome_population_table(g);
  const DistanceSummary observed = genome_summary(g);
  const Summary errors = genome_errors(g);
  const bool se = g.resampling == Resampling::jackknife || g.replicates > 0;
  AnalysisResult r;
  r.method = "genome-wide pi and dxy";
  for (int p = 0; p < pops.npop; ++p)
    r.populations.push_back(PopulationResult{pops.names[p], pops.pops[p][2], observed.within[p],
                                             se ? errors.within_se[p] : kNaN});
  for (int p = 0; p < pops.npop - 1; ++p)
    for (int q = p + 1; q < pops.npop; ++q)
      r.pairs.push_back(PairResult{pops.names[p], pops.names[q], observed.between[q][p],
                                   se ? errors.between_se[q][p] : kNaN, observed.between[p][q],
                                   se ? errors.between_se[p][q] : kNaN});
  r.whole = WholeResult{whole_diversity(observed), se ? errors.whole_se : kNaN};
  const int used = static_cast<int>(std::min<std::int64_t>(g.reading.sites_used, std::numeric_limits<int>::max()));
  r.sites = SitesCompared{used, used, static_cast<double>(g.reading.sites_used), used};
  r.replicates = g.replicates;
  if (g.trees) r.newick = newick_of(g, pops);
  r.statistics = genome_statistic_rows(g);
  return r;
}

}  // namespace gadrin
