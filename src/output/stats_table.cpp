#include "output/stats_table.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "output/quoting.h"

namespace gadrin {
namespace {

struct Row {
  std::FILE* out;
  const char* scope;
  const char* population;
  const char* population2;

  // One value. `se`, when given, fills the se cell (NA when it is not a
  // number: one replicate, or an undefined replicate value); `p` fills the
  // p_value cell when it is a number. An undefined value leaves both empty.
  void write(const char* statistic, double value, std::optional<double> se = std::nullopt,
             double p = NAN) const {
    std::fprintf(out, "%s\t", scope);
    write_name(population);
    std::fprintf(out, "\t");
    write_name(population2);
    std::fprintf(out, "\t%s\t", statistic);
    if (std::isnan(value)) {
      std::fprintf(out, "NA\t\t\n");
      return;
    }
    number(value);
    std::fprintf(out, "\t");
    if (se) {
      if (std::isnan(*se)) {
        std::fprintf(out, "NA");
      } else {
        number(*se);
      }
    }
    std::fprintf(out, "\t");
    if (!std::isnan(p)) number(p);
    std::fprintf(out, "\n");
  }

  void number(double v) const {
    if (std::isinf(v)) {
      std::fprintf(out, v > 0 ? "Inf" : "-Inf");
    } else {
      std::fprintf(out, "%.17g", v);
    }
  }
  void write_name(const char* name) const {
    if (name == nullptr) return;
    if (std::strpbrk(name, "\"'") != nullptr) {
      write_quoted(out, name, '"');
    } else {
      std::fprintf(out, "%s", name);
    }
  }
};

void write_group(const Row& row, const GroupStatistics& g) {
  row.write("n", g.n);
  row.write("sites", g.sites);
  row.write("S", g.segregating);
  row.write("theta_W", g.theta_w);
  row.write("pi", g.pi);
  row.write("tajima_D", g.tajima_d, std::nullopt, g.tajima_p);
  row.write("haplotypes", g.haplotypes);
  row.write("Hd", g.hd, g.hd_se);
}

}  // namespace

int write_stats_table(std::FILE* out, const PopulationTable& pops, const PopulationStatistics& stats) {
  std::fprintf(out, "scope\tpopulation\tpopulation2\tstatistic\tvalue\tse\tp_value\n");
  for (int p = 0; p < pops.npop; ++p)
    write_group(Row{out, "population", pops.names[p], nullptr}, stats.populations[static_cast<std::size_t>(p)]);
  write_group(Row{out, "whole", nullptr, nullptr}, stats.whole);
  for (const PairStatistics& r : stats.pairs) {
    const Row row{out, "pair", pops.names[r.p], pops.names[r.q]};
    row.write("Fst", r.fst, stats.fst_se ? std::optional<double>(r.fst_se) : std::nullopt, r.fst_p);
    row.write("Kst_star", r.kst, std::nullopt, r.kst_p);
    row.write("Snn", r.snn, std::nullopt, r.snn_p);
  }
  if (stats.has_amova) {
    const Row row{out, "amova", nullptr, nullptr};
    const Amova& a = stats.amova;
    row.write("SSD_among", a.ssd_among);
    row.write("SSD_within", a.ssd_within);
    row.write("df_among", a.df_among);
    row.write("df_within", a.df_within);
    row.write("MSD_among", a.msd_among);
    row.write("MSD_within", a.msd_within);
    row.write("n0", a.n0);
    row.write("sigma2_among", a.sigma2_among);
    row.write("sigma2_within", a.sigma2_within);
    row.write("percent_among", a.percent_among);
    row.write("percent_within", a.percent_within);
    row.write("PhiST", a.phi_st, std::nullopt, stats.phi_st_p);
  }
  return 0;
}

}  // namespace gadrin
