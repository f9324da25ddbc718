/*
 * Formats the genome-wide parts of a VCF or BCF report from one GenomeWide. The settings,
 * resampling and tree-caption lines are returned as strings; the statistics section and reading
 * summary are printed straight to a FILE. The statistics section relies on genome_statistic_rows
 * returning six rows per population and for the pooled sample, followed by one Fst row per pair.
 */
#include "output/genome_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/fatal.h"

namespace gadrin {
namespace {

// Only exactly one takes no suffix; zero and negative counts get "s".
const char* plural(std::int64_t n) { return n == 1 ? "" : "s"; }

std::string blocks_text(const GenomeWide& g) {
  return formatted("%d block%s of %lld bases", g.blocks, plural(g.blocks), static_cast<long long>(g.block));
}

// Any estimator other than wc is named Hudson.
const char* fst_name(const GenomeWide& g) {
  return g.layout.fst == FstEstimator::wc ? "Weir and Cockerham 1984" : "Hudson (Bhatia et al. 2013)";
}

// "%11.8f", NA when not a number, blank when absent.
std::string cell(double v, bool present = true) {
  // Every cell is 11 characters wide so columns line up under the headers: 0.5 prints "
  // 0.50000000" and NaN prints a right-aligned NA.
  if (!present) return formatted("%11s", "");
  if (std::isnan(v)) return formatted("%11s", "NA");
  return formatted("%11.8f", v);
}

}  // namespace

std::string genome_settings_text(const GenomeWide& g) {
  std::string text =
      "Genome-wide pi and dxy: differences over comparisons among the called alleles, summed over sites\n";
  std::int64_t samples = 0;
  // The sample count is the sum of the populations' members, so samples left out of the map are
  // not counted.
  for (const int m : g.members) samples += m;
  text += formatted("Sites used %lld on %lld chromosome%s, %lld sample%s\n",
                    static_cast<long long>(g.reading.sites_used), static_cast<long long>(g.reading.chromosomes),
                    plural(g.reading.chromosomes), static_cast<long long>(samples), plural(samples));
  text += formatted("Fst: %s\n", fst_name(g));
  switch (g.resampling) {
    case Resampling::bootstrap:
      text += formatted("Standard errors and tree support: block bootstrap, %d replicate%s of %s\n",
                        g.replicates, plural(g.replicates), blocks_text(g).c_str());
      text += formatted("seed=%d\n", g.seed);
      break;
    case Resampling::jackknife:
      text += formatted("Standard errors: weighted delete-one-block jackknife over %s\n", blocks_text(g).c_str());
      break;
    case Resampling::none:
      text += formatted("No standard errors (-b N or --jackknife resample the %s)\n", blocks_text(g).c_str());
      break;
  }
  return text;
}

std::string genome_resampling_text(const GenomeWide& g) {
  // Any resampling other than the jackknife gets the bootstrap wording.
  if (g.resampling == Resampling::jackknife)
    return formatted("%d blocks, delete-one jackknife", g.blocks);
  return formatted("%d block bootstrap replicate%s of %d blocks", g.replicates, plural(g.replicates), g.blocks);
}

void write_genome_statistics_section(std::FILE* out, const GenomeWide& g) {
  const std::vector<StatisticRow> rows = genome_statistic_rows(g);
  int longest = 0;
  for (const std::string& name : g.layout.populations) longest = std::max(longest, static_cast<int>(name.size()));
  // The label column holds "%2d " plus the longest population name, at least 10 wide: a longest
  // name of five letters gives 8, raised to 10.
  const int width = std::max(3 + longest, 10);
  // The se columns are filled for the jackknife or for any bootstrap replicates; otherwise blank
  // cells keep the alignment.
  const bool se = g.resampling == Resampling::jackknife || g.replicates > 0;
  std::fprintf(out, "\n\nGenome-wide statistics\n");
  std::fprintf(out, "%-*s %5s %10s %8s %11s %11s %11s %11s %11s %11s\n", width, "population", "n", "sites", "S",
               "theta_W", "se", "pi", "se", "tajima_D", "se");
  // Six rows per population and for the pooled sample, in the order of
  // genome_statistic_rows.
  const int npop = g.index.npop;
  // Pass p == npop is the pooled sample, labelled "whole". at advances six rows per pass, so after
  // the loop it points at the first Fst row. r[0..2] are n, sites and S, printed as integers;
  // r[3..5] are theta_W, pi and Tajima's D.
  std::size_t at = 0;
  for (int p = 0; p <= npop; ++p, at += 6) {
    const std::string label =
        p < npop ? formatted("%2d ", p + 1) + g.layout.populations[static_cast<std::size_t>(p)] : "whole";
    const StatisticRow* r = &rows[at];
    std::fprintf(out, "%-*s %5.0f %10.0f %8.0f %s %s %s %s %s %s\n", width, label.c_str(), r[0].value, r[1].value,
                 r[2].value, cell(r[3].value).c_str(), cell(r[3].se.value_or(0), se).c_str(),
                 cell(r[4].value).c_str(), cell(r[4].se.value_or(0), se).c_str(), cell(r[5].value).c_str(),
                 cell(r[5].se.value_or(0), se).c_str());
  }
  // Fst rows follow the same p<q pair order as the rows, with populations numbered from 1.
  if (npop >= 2) {
    std::fprintf(out, "\npopulations %11s %11s\n", "Fst", "se");
    int k = 0;
    for (int p = 0; p < npop; ++p)
      for (int q = p + 1; q < npop; ++q, ++k, ++at)
        std::fprintf(out, "   %2d %2d    %s %s\n", p + 1, q + 1, cell(rows[at].value).c_str(),
                     cell(rows[at].se.value_or(0), se).c_str());
    std::fprintf(out, "Fst: %s\n", fst_name(g));
  }
}

std::string genome_tree_caption(const GenomeWide& g, const Parameters& s) {
  std::string caption = s.use_dxy ? "genome-wide pi and dxy, tree from dxy" : "genome-wide pi and dxy, tree from da";
  if (s.allow_neg) caption += " with negative values";
  // Replicates and the seed are named only for a bootstrap with replicates; every other case names
  // just the blocks.
  if (g.resampling == Resampling::bootstrap && g.replicates > 0)
    caption += formatted(", %d block bootstrap replicate%s of %s, seed %d", g.replicates, plural(g.replicates),
                         blocks_text(g).c_str(), g.seed);
  else
    caption += ", " + blocks_text(g);
  return caption;
}

void write_genome_reading(std::FILE* out, const std::string& path, const GenomeWide& g) {
  const GenomeReading& r = g.reading;
  std::fprintf(out, "read %s: %s, %lld sample%s", path.c_str(), r.format.c_str(),
               static_cast<long long>(r.samples_in_file), plural(r.samples_in_file));
  // The left-out count appears only when positive.
  if (r.samples_left_out > 0)
    std::fprintf(out, " (%lld not in the map, left out)", static_cast<long long>(r.samples_left_out));
  std::fprintf(out, "\n");
  for (std::size_t p = 0; p < g.members.size(); ++p)
    std::fprintf(out, "  population %zu %s: %d sample%s\n", p + 1, g.layout.populations[p].c_str(), g.members[p],
                 plural(g.members[p]));
  const SkippedRecords& s = r.skipped;
  std::fprintf(out, "  sites used: %lld (%lld of them with no allele called)\n", static_cast<long long>(r.sites_used),
               static_cast<long long>(r.sites_without_calls));
  // Indels and other multi-base alleles are reported as one count.
  const std::int64_t indels = s.indels + s.other;
  std::fprintf(out,
               "  records skipped: %lld indel%s or other alleles of several bases, %lld multiallelic, %lld "
               "symbolic, %lld not in the --sites list\n",
               static_cast<long long>(indels), plural(indels), static_cast<long long>(s.multiallelic),
               static_cast<long long>(s.symbolic), static_cast<long long>(s.not_listed));
  std::fprintf(out, "  %lld chromosome%s or region%s, %s with data", static_cast<long long>(r.chromosomes),
               plural(r.chromosomes), plural(r.chromosomes), blocks_text(g).c_str());
  // The window count appears only when windows were made.
  if (r.windows > 0) std::fprintf(out, ", %lld window%s", static_cast<long long>(r.windows), plural(r.windows));
  std::fprintf(out, "\n");
}

}  // namespace gadrin
