/*
 * Turns population statistics into a flat list of rows (scope, one or two population names,
 * statistic, value, optional se and p-value) and writes them as tab-separated text. statistic_rows
 * emits each population's group, then the whole sample, then each pair, then the AMOVA blocks when
 * flagged. It builds every row through a Rows helper that stamps the scope and names.
 * write_statistic_rows prints a header and then each row through write_row, so the order of the
 * add calls is the file's row order.
 */
#include "output/stats_table.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/quoting.h"

namespace gadrin {
namespace {

// The rows of one scope and population(s), in file order.
struct Rows {
  // A reference to the caller's vector: every Rows built in statistic_rows appends to the same
  // list, so rows of all scopes land in it in call order.
  std::vector<StatisticRow>& rows;
  const char* scope;
  const char* population;
  const char* population2;

  // One value. `se`, when given, is the statistic's standard error (NA in
  // the file when it is not a number: one replicate, or an undefined
  // replicate value); `p` is its p-value when it is a number.
  void add(const char* statistic, double value, std::optional<double> se = std::nullopt,
           double p = NAN) const {
    StatisticRow r;
    r.scope = scope;
    // A null name becomes an empty string, which gives an empty cell for whole-sample and AMOVA
    // rows and for population2 of single-population rows.
    r.population = population != nullptr ? population : "";
    r.population2 = population2 != nullptr ? population2 : "";
    r.statistic = statistic;
    r.value = value;
    r.se = se;
    // NaN stands for no p-value: p stays unset and its cell empty, just as when p is not passed,
    // e.g. a NaN tajima_p.
    if (!std::isnan(p)) r.p = p;
    rows.push_back(std::move(r));
  }
};

// Emits fourteen rows per group in a fixed order; only Hd carries a standard error, and the five
// test statistics carry their p-values.
void add_group(const Rows& rows, const GroupStatistics& g) {
  rows.add("n", g.n);
  rows.add("sites", g.sites);
  rows.add("S", g.segregating);
  rows.add("theta_W", g.theta_w);
  rows.add("pi", g.pi);
  rows.add("tajima_D", g.tajima_d, std::nullopt, g.tajima_p);
  rows.add("haplotypes", g.haplotypes);
  rows.add("Hd", g.hd, g.hd_se);
  rows.add("eta", g.eta);
  rows.add("eta_s", g.eta_s);
  rows.add("fu_Fs", g.fu_fs, std::nullopt, g.fu_fs_p);
  rows.add("fu_li_D_star", g.d_star, std::nullopt, g.d_star_p);
  rows.add("fu_li_F_star", g.f_star, std::nullopt, g.f_star_p);
  rows.add("R2", g.r2, std::nullopt, g.r2_p);
}

void number(std::FILE* out, double v) {
  // Infinities are spelled Inf and -Inf; finite values get 17 significant digits, enough for the
  // text to read back as the same double.
  if (std::isinf(v)) {
    std::fprintf(out, v > 0 ? "Inf" : "-Inf");
  } else {
    std::fprintf(out, "%.17g", v);
  }
}

void write_name(std::FILE* out, const std::string& name) {
  // Only names holding a single or double quote go through write_quoted with '"'; any other name
  // is written as it is.
  if (name.find_first_of("\"'") != std::string::npos) {
    write_quoted(out, name.c_str(), '"');
  } else {
    std::fprintf(out, "%s", name.c_str());
  }
}

// An undefined value leaves its se and p_value cells empty.
void write_row(std::FILE* out, const StatisticRow& r) {
  std::fprintf(out, "%s\t", r.scope.c_str());
  write_name(out, r.population);
  std::fprintf(out, "\t");
  write_name(out, r.population2);
  std::fprintf(out, "\t%s\t", r.statistic.c_str());
  // A NaN value ends the row after NA with two empty cells, so se and p are dropped even when they
  // are set.
  if (std::isnan(r.value)) {
    std::fprintf(out, "NA\t\t\n");
    return;
  }
  number(out, r.value);
  std::fprintf(out, "\t");
  // No se leaves the cell empty; an se that is NaN, e.g. Hd from one replicate, is written as NA.
  if (r.se) {
    if (std::isnan(*r.se)) {
      std::fprintf(out, "NA");
    } else {
      number(out, *r.se);
    }
  }
  std::fprintf(out, "\t");
  if (r.p) number(out, *r.p);
  std::fprintf(out, "\n");
}

}  // namespace

std::vector<StatisticRow> statistic_rows(const PopulationTable& pops,
                                         const PopulationStatistics& stats) {
  std::vector<StatisticRow> rows;
  // Populations come in index order, names[p] paired with stats.populations[p], so populations
  // needs at least npop entries.
  for (int p = 0; p < pops.npop; ++p)
    add_group(Rows{rows, "population", pops.names[p], nullptr},
              stats.populations[static_cast<std::size_t>(p)]);
  add_group(Rows{rows, "whole", nullptr, nullptr}, stats.whole);
  for (const PairStatistics& r : stats.pairs) {
    const Rows pair{rows, "pair", pops.names[r.p], pops.names[r.q]};
    // Fst gets an se only when stats.fst_se is set; otherwise the cell stays empty whatever
    // r.fst_se holds.
    pair.add("Fst", r.fst, stats.fst_se ? std::optional<double>(r.fst_se) : std::nullopt, r.fst_p);
    pair.add("Kst_star", r.kst, std::nullopt, r.kst_p);
    pair.add("Snn", r.snn, std::nullopt, r.snn_p);
    pair.add("PhiST", r.phi_st, std::nullopt, r.phi_st_p);
  }
  // has_amova and has_groups are checked separately, so both blocks can appear under scope
  // "amova", each ending in a PhiST row with stats.phi_st_p.
  if (stats.has_amova) {
    const Rows amova{rows, "amova", nullptr, nullptr};
    const Amova& a = stats.amova;
    amova.add("SSD_among", a.ssd_among);
    amova.add("SSD_within", a.ssd_within);
    amova.add("df_among", a.df_among);
    amova.add("df_within", a.df_within);
    amova.add("MSD_among", a.msd_among);
    amova.add("MSD_within", a.msd_within);
    amova.add("n0", a.n0);
    amova.add("sigma2_among", a.sigma2_among);
    amova.add("sigma2_within", a.sigma2_within);
    amova.add("percent_among", a.percent_among);
    amova.add("percent_within", a.percent_within);
    amova.add("PhiST", a.phi_st, std::nullopt, stats.phi_st_p);
  }
  if (stats.has_groups) {
    const Rows amova{rows, "amova", nullptr, nullptr};
    const HierarchicalAmova& a = stats.hierarchical;
    // Rows of the table are the three sources and columns the quantities; each loop emits one
    // quantity for all three sources, giving the SSD rows, then df, then MSD.
    static const char* const kSources[3][5] = {
        {"SSD_among_groups", "df_among_groups", "MSD_among_groups", "sigma2_among_groups",
         "percent_among_groups"},
        {"SSD_among_populations_within_groups", "df_among_populations_within_groups",
         "MSD_among_populations_within_groups", "sigma2_among_populations_within_groups",
         "percent_among_populations_within_groups"},
        {"SSD_within_populations", "df_within_populations", "MSD_within_populations",
         "sigma2_within_populations", "percent_within_populations"}};
    for (int s = 0; s < 3; ++s) amova.add(kSources[s][0], a.ssd[s]);
    for (int s = 0; s < 3; ++s) amova.add(kSources[s][1], a.df[s]);
    for (int s = 0; s < 3; ++s) amova.add(kSources[s][2], a.msd[s]);
    amova.add("n", a.n);
    amova.add("n_prime", a.n_prime);
    amova.add("n_double_prime", a.n_double_prime);
    for (int s = 0; s < 3; ++s) amova.add(kSources[s][3], a.sigma2[s]);
    for (int s = 0; s < 3; ++s) amova.add(kSources[s][4], a.percent[s]);
    amova.add("PhiCT", a.phi_ct, std::nullopt, stats.phi_ct_p);
    amova.add("PhiSC", a.phi_sc, std::nullopt, stats.phi_sc_p);
    amova.add("PhiST", a.phi_st, std::nullopt, stats.phi_st_p);
  }
  return rows;
}

int write_stats_table(std::FILE* out, const PopulationTable& pops, const PopulationStatistics& stats) {
  return write_statistic_rows(out, statistic_rows(pops, stats));
}

int write_statistic_rows(std::FILE* out, const std::vector<StatisticRow>& rows) {
  // The header is written even when rows is empty, which leaves a file of one line.
  std::fprintf(out, "scope\tpopulation\tpopulation2\tstatistic\tvalue\tse\tp_value\n");
  for (const StatisticRow& r : rows) write_row(out, r);
  return 0;
}

}  // namespace gadrin
