/*
 * Writes the text report in a fixed order. The head, with the population count and names, comes
 * first. The body follows: tree join lines, settings, within-population, between-population and
 * whole-sample diversity. The statistics section is written by a separate call. Standard-error
 * columns appear only when the Summary has them. Every real statistic in the statistics section
 * goes through the Cell formatter, so NA, infinities and columns of tests not run all keep the
 * eleven-column alignment of the headers.
 */
#include "output/report.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "distance/methods.h"

namespace gadrin {

void write_report_head(std::FILE* out, const PopulationTable& pops) {
  std::fprintf(out, "   %d otus\n", pops.npop);
  // Flushing after the count and again after the names puts the head on the stream before any
  // later output, even when the stream is buffered.
  std::fflush(out);
  for (int p = 0; p < pops.npop; ++p) std::fprintf(out, "%d %s\n", p + 1, pops.names[p]);
  std::fflush(out);
}

namespace {

void write_tree_lines(std::FILE* out, int n, const NjTree& tree) {
  // Join row k creates node n+k+1, with leaves numbered 1..n. The last row, k = n-3, lists the
  // three nodes joined at the centre. With n = 4, row 0 prints two lines for node 5 and row 1
  // prints three lines for node 6.
  for (int k = 0; k <= n - 3; ++k) {
    const int slots = k == n - 3 ? 3 : 2;
    for (int m = 0; m < slots; ++m)
      std::fprintf(out, "%3d and %3d        %f\n", n + k + 1, tree.join[k][m], tree.brlen[k][m]);
  }
}

void write_settings(std::FILE* out, const ReportInput& in) {
  const Parameters& s = in.parameters;
  // A genome report swaps the method, gamma, site-count, seed and codon lines for the supplied
  // text and keeps only the dxy note.
  if (in.genome_settings != nullptr) {
    std::fprintf(out, "\n%s", in.genome_settings);
    if (s.use_dxy) std::fprintf(out, "dxy was used to construct an NJ tree.\n");
    std::fprintf(out, "\n\n");
    return;
  }
  std::fprintf(out, "\n");
  std::fprintf(out, "%s was used\n", method_info(s.method).name);
  if (method_info(s.method).reads_gamma) std::fprintf(out, "gamma = %f\n", s.gamma);
  std::fprintf(out, "\n");
  if (s.deletion == Deletion::pairwise) {
    const DistanceSummary& o = in.observed;
    // The method's amino flag picks the unit word here, while the complete-deletion line below
    // always says nucleotide.
    std::fprintf(out, "Number of %s sites compared %d to %d per pair, mean %.1f (nsite=%d)\n",
                 method_info(s.method).amino ? "amino acid" : "nucleotide", o.min_sites,
                 o.max_sites, static_cast<double>(o.site_sum) / static_cast<double>(o.npairs),
                 in.alignment.nsite);
    std::fprintf(out, "Pairwise deletion of missing data\n");
  } else {
    std::fprintf(out, "Number of nucleotide sites compared %d (nsite=%d)\n",
                 in.alignment.ncomplete, in.alignment.nsite);
  }
  std::fprintf(out, "seed=%d ninap=%d\n", s.seed, in.ninap);
  // A position is listed when its flag is 1. The line is left out when the three flags sum to 3,
  // so flags 1,1,0 print "codon position: 1 2".
  if (s.codon[0] + s.codon[1] + s.codon[2] != 3) {
    std::fprintf(out, "codon position:");
    for (int p = 1; p <= 3; ++p)
      if (s.codon[p - 1] == 1) std::fprintf(out, " %d", p);
    std::fprintf(out, "\n");
  }
  if (s.use_dxy) std::fprintf(out, "dxy was used to construct an NJ tree.\n");
  std::fprintf(out, "\n\n");
}

void write_within(std::FILE* out, const ReportInput& in) {
  const PopulationTable& pops = in.populations;
  const bool se = in.summary.has_se();
  std::fprintf(out, "Within populations\n");
  std::fprintf(out, se ? "population from  to (#  )   diversity     se\n"
                       : "population from  to (#  )   diversity\n");
  for (int p = 0; p < pops.npop; ++p) {
    const char* name = pops.names[p];
    std::fprintf(out, "%2d %s", p + 1, name);
    // Pads the name out to maxpopnm characters so the count columns start at the same place on
    // every row. A name of that length or longer gets no padding.
    for (int pad = static_cast<int>(std::strlen(name)); pad < pops.maxpopnm; ++pad)
      std::fprintf(out, " ");
    std::fprintf(out, "    %3d %3d (%3d)", pops.pops[p][0], pops.pops[p][1], pops.pops[p][2]);
    if (se) {
      std::fprintf(out, "  %10.8f  %10.8f\n", in.observed.within[p], in.summary.within_se[p]);
    } else {
      std::fprintf(out, "  %10.8f\n", in.observed.within[p]);
    }
  }
  std::fprintf(out, "\n");
}

void write_between(std::FILE* out, const ReportInput& in) {
  const bool se = in.summary.has_se();
  const int npop = in.populations.npop;
  std::fprintf(out, "Between populations\n");
  std::fprintf(out, se ? "populations     dxy        se            da          se\n"
                       : "populations     dxy        da\n");
  for (int i = 0; i < npop - 1; ++i) {
    for (int j = i + 1; j < npop; ++j) {
      // `between` keeps dxy below the diagonal and da above it, and between_se uses the same
      // layout for their standard errors, so pair i<j reads [j][i] for dxy and [i][j] for da.
      const double dxy = in.observed.between[j][i];
      const double da = in.observed.between[i][j];
      if (se) {
        std::fprintf(out, "   %2d %2d    %10.8f  %10.8f    %10.8f  %10.8f\n", i + 1, j + 1, dxy,
                     in.summary.between_se[j][i], da, in.summary.between_se[i][j]);
      } else {
        std::fprintf(out, "   %2d %2d    %10.8f  %10.8f\n", i + 1, j + 1, dxy, da);
      }
    }
  }
  std::fprintf(out, "\n\n");
}

void write_whole(std::FILE* out, const ReportInput& in) {
  const double diversity = whole_diversity(in.observed);
  std::fprintf(out, "Diversity in whole population\n");
  if (in.summary.has_se()) {
    std::fprintf(out, "Diversity = %10.8f s.e. %10.8f\n", diversity, in.summary.whole_se);
    // A supplied resampling line stands in for the bootstrap count line.
    if (in.resampling != nullptr) {
      std::fprintf(out, "%s\n", in.resampling);
    } else {
      std::fprintf(out, "%d bootstrapping\n", in.summary.replicates);
    }
  } else {
    std::fprintf(out, "Diversity = %10.8f\n", diversity);
  }
  std::fprintf(out, in.parameters.allow_neg
                        ? "Negative values of average distances between populations were allowed\n"
                          "when the NJ tree was constructed.\n"
                        : "Negative values of average distances between populations were set to "
                          "zero\nwhen the NJ tree was constructed.\n");
}

// A real value in eleven columns, so that negative values align:
// "%11.8f", NA when it is not a number, blank when absent.
struct Cell {
  char text[48];
};

// Returns the text by value inside a struct, so several cells can be passed to one printf; each
// temporary lives until that statement ends. With present = false the cell is eleven blanks, which
// keeps the column of a test not run aligned.
Cell cell(double v, bool present = true) {
  Cell c;
  if (!present) {
    std::snprintf(c.text, sizeof c.text, "%11s", "");
  } else if (std::isnan(v)) {
    std::snprintf(c.text, sizeof c.text, "%11s", "NA");
  } else if (std::isinf(v)) {
    std::snprintf(c.text, sizeof c.text, "%11s", v > 0 ? "Inf" : "-Inf");
  } else {
    std::snprintf(c.text, sizeof c.text, "%11.8f", v);
  }
  return c;
}

void write_group_line(std::FILE* out, const char* label, int width, const GroupStatistics& g) {
  std::fprintf(out, "%-*s %5d %6d %6d %s %s %s %s %6d %s %s\n", width, label, g.n, g.sites,
               g.segregating, cell(g.theta_w).text, cell(g.pi).text, cell(g.tajima_d).text,
               cell(g.tajima_p).text, g.haplotypes, cell(g.hd).text, cell(g.hd_se).text);
}

void write_tests_line(std::FILE* out, const char* label, int width, const GroupStatistics& g,
                      bool simulated) {
  // Only the p-value cells take `simulated`, so without coalescent simulations the statistics
  // still print and their p-value columns are blank.
  std::fprintf(out, "%-*s %5d %6d %6d %s %s %s %s %s %s %s %s\n", width, label, g.n, g.eta, g.eta_s,
               cell(g.fu_fs).text, cell(g.fu_fs_p, simulated).text, cell(g.d_star).text,
               cell(g.d_star_p, simulated).text, cell(g.f_star).text,
               cell(g.f_star_p, simulated).text, cell(g.r2).text, cell(g.r2_p, simulated).text);
}

std::string numbered(int p, const char* name) {
  char label[64];
  std::snprintf(label, sizeof label, "%2d ", p + 1);
  // For index 2 and name "north" this gives " 3 north". The name is appended whole and is never
  // cut to the column width.
  return std::string(label) + name;
}

void write_value_and_p(std::FILE* out, const char* name, double value, bool tested, double p) {
  if (std::isnan(value)) {
    std::fprintf(out, "%s = NA", name);
  } else {
    std::fprintf(out, "%s = %.8f", name, value);
  }
  // The p-value is printed only when permutations ran and the statistic is defined, so a NaN
  // statistic never shows a p-value.
  if (tested && !std::isnan(value)) std::fprintf(out, "  p_value = %.8f", p);
  std::fprintf(out, "\n");
}

void write_hierarchical(std::FILE* out, const PopulationStatistics& stats, bool tested) {
  const HierarchicalAmova& a = stats.hierarchical;
  // The rows follow the index order of the df, SSD, MSD, sigma2 and percent arrays: 0 among
  // groups, 1 among populations within groups, 2 within populations.
  static const char* const kSources[3] = {"among groups", "among populations within groups",
                                          "within populations"};
  std::fprintf(out, "\nAMOVA\n%-31s %6s %11s %11s %11s %11s\n", "source", "df", "SSD", "MSD",
               "sigma2", "percent");
  for (int s = 0; s < 3; ++s)
    std::fprintf(out, "%-31s %6.0f %s %s %s %s\n", kSources[s], a.df[s], cell(a.ssd[s]).text,
                 cell(a.msd[s]).text, cell(a.sigma2[s]).text, cell(a.percent[s]).text);
  std::fprintf(out, "n = %.8f  n' = %.8f  n'' = %.8f\n", a.n, a.n_prime, a.n_double_prime);
  write_value_and_p(out, "PhiCT", a.phi_ct, tested, stats.phi_ct_p);
  write_value_and_p(out, "PhiSC", a.phi_sc, tested, stats.phi_sc_p);
  write_value_and_p(out, "PhiST", a.phi_st, tested, stats.phi_st_p);
}

}  // namespace

void write_statistics_section(std::FILE* out, const PopulationTable& pops,
                              const PopulationStatistics& stats) {
  // A numbered label is three characters plus its name, so 3 + maxpopnm fits every label up to
  // population 99. The floor of 10 fits the "population" header.
  const int width = std::max(3 + pops.maxpopnm, 10);
  const bool tested = stats.permutations > 0;
  std::fprintf(out, "\n\nPopulation statistics\n");
  std::fprintf(out, "%-*s %5s %6s %6s %11s %11s %11s %11s %6s %11s %11s\n", width, "population",
               "n", "sites", "S", "theta_W", "pi", "tajima_D", "p_value", "haps", "Hd", "se");
  for (int p = 0; p < pops.npop; ++p)
    write_group_line(out, numbered(p, pops.names[p]).c_str(), width,
                     stats.populations[static_cast<std::size_t>(p)]);
  write_group_line(out, "whole", width, stats.whole);

  const bool simulated = stats.coalescent > 0;
  std::fprintf(out, "\n%-*s %5s %6s %6s %11s %11s %11s %11s %11s %11s %11s %11s\n", width,
               "population", "n", "eta", "eta_s", "fu_Fs", "p_value", "fu_li_D*", "p_value",
               "fu_li_F*", "p_value", "R2", "p_value");
  for (int p = 0; p < pops.npop; ++p)
    write_tests_line(out, numbered(p, pops.names[p]).c_str(), width,
                     stats.populations[static_cast<std::size_t>(p)], simulated);
  write_tests_line(out, "whole", width, stats.whole, simulated);
  if (simulated) std::fprintf(out, "%d coalescent simulations\n", stats.coalescent);

  if (!stats.pairs.empty()) {
    std::fprintf(out, "\npopulations %11s %11s %11s %11s %11s %11s %11s %11s %11s\n", "Fst",
                 "se", "p_value", "Kst_star", "p_value", "Snn", "p_value", "PhiST", "p_value");
    for (const PairStatistics& r : stats.pairs) {
      // A NaN Fst, Kst or PhiST shows NA and blanks its own se and p-value cells. Snn's p-value
      // cell depends only on whether permutations ran.
      const bool fst = !std::isnan(r.fst), kst = !std::isnan(r.kst), phi = !std::isnan(r.phi_st);
      std::fprintf(out, "   %2d %2d    %s %s %s %s %s %s %s %s %s\n", r.p + 1, r.q + 1,
                   cell(r.fst).text, cell(r.fst_se, stats.fst_se && fst).text,
                   cell(r.fst_p, tested && fst).text, cell(r.kst).text,
                   cell(r.kst_p, tested && kst).text, cell(r.snn).text, cell(r.snn_p, tested).text,
                   cell(r.phi_st).text, cell(r.phi_st_p, tested && phi).text);
    }
  }

  if (stats.has_amova) {
    const Amova& a = stats.amova;
    std::fprintf(out, "\nAMOVA\n%-6s %6s %11s %11s %11s %11s\n", "source", "df", "SSD", "MSD",
                 "sigma2", "percent");
    std::fprintf(out, "%-6s %6.0f %s %s %s %s\n", "among", a.df_among, cell(a.ssd_among).text,
                 cell(a.msd_among).text, cell(a.sigma2_among).text, cell(a.percent_among).text);
    std::fprintf(out, "%-6s %6.0f %s %s %s %s\n", "within", a.df_within, cell(a.ssd_within).text,
                 cell(a.msd_within).text, cell(a.sigma2_within).text, cell(a.percent_within).text);
    std::fprintf(out, "n0 = %.8f\n", a.n0);
    if (std::isnan(a.phi_st)) {
      std::fprintf(out, "PhiST = NA");
    } else {
      std::fprintf(out, "PhiST = %.8f", a.phi_st);
    }
    // The p-value comes from stats.phi_st_p, the same field write_hierarchical prints beside the
    // hierarchical PhiST.
    if (tested && !std::isnan(a.phi_st)) std::fprintf(out, "  p_value = %.8f", stats.phi_st_p);
    std::fprintf(out, "\n");
  }
  if (stats.has_groups) write_hierarchical(out, stats, tested);
  // One permutation count line serves every AMOVA table printed above it.
  if (tested && (stats.has_amova || stats.has_groups))
    std::fprintf(out, "%d permutations\n", stats.permutations);
}

void write_report_body(std::FILE* out, const ReportInput& in) {
  // The tree lines are skipped when no tree was built; the other four parts always print.
  if (in.tree != nullptr) write_tree_lines(out, in.populations.npop, *in.tree);
  write_settings(out, in);
  write_within(out, in);
  write_between(out, in);
  write_whole(out, in);
}

}  // namespace gadrin
