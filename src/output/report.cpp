#include "output/report.h"

#include <cstring>

#include "distance/methods.h"

namespace gadrin {

void write_report_head(std::FILE* out, const Populations& pops) {
  std::fprintf(out, "   %d otus\n", pops.npop);
  std::fflush(out);
  for (int p = 0; p < pops.npop; ++p) std::fprintf(out, "%d %s\n", p + 1, pops.names[p]);
  std::fflush(out);
}

namespace {

void write_tree_lines(std::FILE* out, int n, const NjTree& tree) {
  for (int k = 0; k <= n - 3; ++k) {
    const int slots = k == n - 3 ? 3 : 2;
    for (int m = 0; m < slots; ++m)
      std::fprintf(out, "%3d and %3d        %f\n", n + k + 1, tree.join[k][m], tree.brlen[k][m]);
  }
}

void write_settings(std::FILE* out, const ReportInput& in) {
  const Parameters& s = in.parameters;
  std::fprintf(out, "\n");
  std::fprintf(out, "%s was used\n", method_info(s.method).name);
  if (method_info(s.method).reads_gamma) std::fprintf(out, "gamma = %f\n", s.gamma);
  std::fprintf(out, "\n");
  if (s.deletion == Deletion::pairwise) {
    const DistanceSummary& o = in.observed;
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
  const Populations& pops = in.populations;
  const bool se = in.summary.has_se();
  std::fprintf(out, "Within populations\n");
  std::fprintf(out, se ? "population from  to (#  )   diversity     se\n"
                       : "population from  to (#  )   diversity\n");
  for (int p = 0; p < pops.npop; ++p) {
    const char* name = pops.names[p];
    std::fprintf(out, "%2d %s", p + 1, name);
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
    std::fprintf(out, "%d bootstrapping\n", in.summary.replicates);
  } else {
    std::fprintf(out, "Diversity = %10.8f\n", diversity);
  }
  std::fprintf(out, in.parameters.allow_neg
                        ? "Negative values of average distances between populations were allowed\n"
                          "when the NJ tree was constructed.\n"
                        : "Negative values of average distances between populations were set to "
                          "zero\nwhen the NJ tree was constructed.\n");
}

}  // namespace

void write_report_body(std::FILE* out, const ReportInput& in) {
  if (in.tree != nullptr) write_tree_lines(out, in.populations.npop, *in.tree);
  write_settings(out, in);
  write_within(out, in);
  write_between(out, in);
  write_whole(out, in);
}

}  // namespace gadrin
