/*
 * Writes the summary table as tab-separated text: a header, one row per population, one per pair
 * with i outer and j inner, and a closing row for the whole sample. Each value passes through
 * number, which fills a fixed buffer with NaN, Inf, -Inf or the %.17g text. se leaves the field
 * empty when there are no replicates.
 */
#include "output/table.h"

#include <cmath>
#include <cstring>

#include "output/quoting.h"

namespace gadrin {
namespace {

// Room for "%.17g" of any double.
struct Number {
  char text[32];
};

Number number(double v) {
  Number n;
  if (std::isnan(v))
    std::snprintf(n.text, sizeof n.text, "NaN");
  else if (std::isinf(v))
    std::snprintf(n.text, sizeof n.text, v > 0 ? "Inf" : "-Inf");
  else
    std::snprintf(n.text, sizeof n.text, "%.17g", v);
  return n;
}

// The standard error field: empty without replicates.
Number se(double v, int nboot) { return nboot > 0 ? number(v) : Number{""}; }

void write_name(std::FILE* out, const char* name) {
  if (std::strpbrk(name, "\"'") != nullptr) {
    write_quoted(out, name, '"');
  } else {
    std::fprintf(out, "%s", name);
  }
}

}  // namespace

int write_table(std::FILE* out, const PopulationTable& pops, const DistanceSummary& observed,
                const Summary& summary) {
  const int npop = pops.npop;
  const int nboot = summary.replicates;
  std::fprintf(out,
               "kind\tpop1\tpop2\tname1\tname2\tdiversity\tdiversity_se\tdxy\tdxy_se\tda\tda_se\tsites\n");
  for (int i = 0; i < npop; ++i) {
    std::fprintf(out, "population\t%d\t\t", i + 1);
    write_name(out, pops.names[i]);
    std::fprintf(out, "\t\t%s\t%s\t\t\t\t\t%s\n", number(observed.within[i]).text,
                 se(summary.within_se[i], nboot).text, number(observed.within_sites[i]).text);
  }
  for (int i = 0; i < npop - 1; ++i)
    for (int j = i + 1; j < npop; ++j) {
      std::fprintf(out, "pair\t%d\t%d\t", i + 1, j + 1);
      write_name(out, pops.names[i]);
      std::fprintf(out, "\t");
      write_name(out, pops.names[j]);
      // The pair's dxy, its standard error and its sites come from the lower triangle ([j][i],
      // with j > i). Its da and da standard error come from the upper triangle ([i][j]).
      std::fprintf(out, "\t\t\t%s\t%s\t%s\t%s\t%s\n", number(observed.between[j][i]).text,
                   se(summary.between_se[j][i], nboot).text, number(observed.between[i][j]).text,
                   se(summary.between_se[i][j], nboot).text,
                   number(observed.between_sites[j][i]).text);
    }
  // The whole row's sites is the mean over all compared pairs: site_sum divided by npairs.
  std::fprintf(out, "whole\t\t\t\t\t%s\t%s\t\t\t\t\t%s\n",
               number(whole_diversity(observed)).text, se(summary.whole_se, nboot).text,
               number(static_cast<double>(observed.site_sum) / static_cast<double>(observed.npairs))
                   .text);
  return 0;
}

}  // namespace gadrin
