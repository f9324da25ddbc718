/*
 * Builds and writes the per-window statistic tables. window_tables makes one empty Table per
 * wanted statistic, in window_statistics order, and names and types its columns. append_window
 * adds each window's rows, one per population or population pair, through Row, which fills the
 * columns left to right. write_window_header and write_window_rows turn the columns into
 * tab-separated lines, and clear_rows empties them while keeping the columns. Undefined ratios
 * become NaN and are written as NA.
 */
#include "output/window_files.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "stats/site_estimators.h"

namespace gadrin {
namespace {

constexpr double kNA = std::numeric_limits<double>::quiet_NaN();

// A zero denominator, or a result that is not finite (infinite, or NaN from NaN inputs), gives
// NaN, which write_value prints as NA.
double ratio(double numerator, double denominator) {
  if (denominator == 0) return kNA;
  const double r = numerator / denominator;
  return std::isfinite(r) ? r : kNA;
}

double ratio(std::int64_t numerator, std::int64_t denominator) {
  return ratio(static_cast<double>(numerator), static_cast<double>(denominator));
}

// Each column starts empty, and only the vector matching its Type receives values.
Column text(const char* name) { return {name, Column::Type::text, {}, {}, {}}; }
Column integer(const char* name) { return {name, Column::Type::integer, {}, {}, {}}; }
Column real(const char* name) { return {name, Column::Type::real, {}, {}, {}}; }

bool wanted(const WindowLayout& layout, const std::string& stat) {
  return std::find(layout.stats.begin(), layout.stats.end(), stat) != layout.stats.end();
}

// Appends values to the columns of a row, left to right.
class Row {
 public:
  // The overload is picked by the static type of the value, so each value must have its column's
  // Type. A row takes exactly one value per column, in column order.
  explicit Row(Table& table) : columns_(table.columns) {}
  Row& operator<<(const std::string& value) {
    columns_[at_++].text.push_back(value);
    return *this;
  }
  Row& operator<<(std::int64_t value) {
    columns_[at_++].integers.push_back(value);
    return *this;
  }
  Row& operator<<(double value) {
    columns_[at_++].reals.push_back(value);
    return *this;
  }

 private:
  std::vector<Column>& columns_;
  std::size_t at_ = 0;
};

double avg_pi(const PopulationWindow& p) { return ratio(p.diffs, p.comparisons); }
double avg_dxy(const PairWindow& q) { return ratio(q.diffs, q.comparisons); }

// Reads the row-th entry of the vector matching the column's Type; infinities and NaN both print
// as NA.
void write_value(std::FILE* out, const Column& c, std::size_t row) {
  switch (c.type) {
    case Column::Type::text:
      std::fputs(c.text[row].c_str(), out);
      break;
    case Column::Type::integer:
      std::fprintf(out, "%lld", static_cast<long long>(c.integers[row]));
      break;
    case Column::Type::real:
      if (std::isfinite(c.reals[row])) {
        std::fprintf(out, "%.17g", c.reals[row]);
      } else {
        std::fputs("NA", out);
      }
      break;
  }
}

}  // namespace

const std::vector<std::string>& window_statistics() {
  static const std::vector<std::string> names = {"pi", "dxy", "da", "fst", "watterson_theta", "tajima_d"};
  return names;
}

std::vector<Table> window_tables(const WindowLayout& layout) {
  std::vector<Table> tables;
  // The chromosome and the window bounds follow the population columns in every table.
  const auto place = [](std::vector<Column>& c) {
    c.insert(c.end(), {text("chromosome"), integer("window_pos_1"), integer("window_pos_2")});
  };
  // Tables come in window_statistics order, whatever the order of layout.stats.
  for (const std::string& stat : window_statistics()) {
    if (!wanted(layout, stat)) continue;
    Table t;
    t.name = stat;
    std::vector<Column>& c = t.columns;
    if (stat == "pi") {
      c.push_back(text("pop"));
      place(c);
      c.insert(c.end(), {real("avg_pi"), integer("no_sites"), integer("count_diffs"),
                         integer("count_comparisons"), integer("count_missing")});
    } else if (stat == "dxy") {
      c.insert(c.end(), {text("pop1"), text("pop2")});
      place(c);
      c.insert(c.end(), {real("avg_dxy"), integer("no_sites"), integer("count_diffs"),
                         integer("count_comparisons"), integer("count_missing")});
    } else if (stat == "da") {
      c.insert(c.end(), {text("pop1"), text("pop2")});
      place(c);
      c.insert(c.end(), {real("avg_da"), integer("no_sites")});
    } else if (stat == "fst") {
      c.insert(c.end(), {text("pop1"), text("pop2")});
      place(c);
      const bool wc = layout.fst == FstEstimator::wc;
      c.push_back(real(wc ? "avg_wc_fst" : "avg_hudson_fst"));
      c.push_back(integer("no_snps"));
      if (layout.fst_components) {
        if (wc) {
          c.insert(c.end(), {real("wc_fst_a"), real("wc_fst_b"), real("wc_fst_c")});
        } else {
          c.insert(c.end(), {real("hudson_fst_num"), real("hudson_fst_den")});
        }
      }
    } else if (stat == "watterson_theta") {
      c.push_back(text("pop"));
      place(c);
      c.insert(c.end(), {real("avg_watterson_theta"), integer("no_sites"), real("raw_watterson_theta"),
                         integer("no_var_sites"), real("weighted_no_sites")});
    } else {
      c.push_back(text("pop"));
      place(c);
      c.insert(c.end(), {real("tajima_d"), integer("no_sites"), real("raw_pi"),
                         real("raw_watterson_theta"), real("tajima_d_stdev")});
    }
    tables.push_back(std::move(t));
  }
  return tables;
}

void append_window(std::vector<Table>& tables, const WindowLayout& layout, const Window& window) {
  const WindowCounts& w = *window.counts;
  const std::string& chromosome = *window.chromosome;
  const std::int64_t start = window.start, end = window.end;
  const std::vector<std::string>& pops = layout.populations;
  const std::size_t npop = pops.size();
  for (Table& t : tables) {
    if (t.name == "pi" || t.name == "watterson_theta" || t.name == "tajima_d") {
      for (std::size_t p = 0; p < npop; ++p) {
        const PopulationWindow& x = w.populations[p];
        Row row(t);
        row << pops[p] << chromosome << start << end;
        // A no_sites of 0 makes the raw estimators NaN rather than computing them on empty
        // classes.
        const bool data = x.no_sites > 0;
        if (t.name == "pi") {
          // count_missing is the number of comparisons that were possible but not made.
          row << avg_pi(x) << x.no_sites << x.diffs << x.comparisons << (x.possible - x.comparisons);
        } else if (t.name == "watterson_theta") {
          const double raw = data ? raw_watterson_theta(x.classes) : kNA;
          // avg is raw per site. weighted_no_sites is called over most_called, and is NaN when
          // most_called is 0.
          row << ratio(raw, static_cast<double>(x.no_sites)) << x.no_sites << raw
              << segregating_sites(x.classes) << ratio(x.called, std::int64_t{x.most_called});
        } else {
          row << tajima_d_of(x.classes) << x.no_sites << (data ? raw_pi(x.classes) : kNA)
              << (data ? raw_watterson_theta(x.classes) : kNA) << (data ? tajima_stdev(x.classes) : kNA);
        }
      }
      continue;
    }
    // k walks w.pairs in the same (p, q) order as the loops. With three populations, k is 0 for
    // (1,2), 1 for (1,3) and 2 for (2,3).
    std::size_t k = 0;
    for (std::size_t p = 0; p < npop; ++p) {
      for (std::size_t q = p + 1; q < npop; ++q, ++k) {
        const PairWindow& x = w.pairs[k];
        Row row(t);
        row << pops[p] << pops[q] << chromosome << start << end;
        if (t.name == "dxy") {
          row << avg_dxy(x) << x.no_sites << x.diffs << x.comparisons << (x.possible - x.comparisons);
        } else if (t.name == "da") {
          // da is dxy minus the mean of the two within-population pi values; any NaN among them
          // makes it NaN.
          row << (avg_dxy(x) - (avg_pi(w.populations[p]) + avg_pi(w.populations[q])) / 2.0) << x.no_sites;
        } else if (layout.fst == FstEstimator::wc) {
          // Writes the ratio a / (a + b + c) of the summed components. no_snps is the window's
          // count, the same in every pair's row.
          row << ratio(x.wc_a, x.wc_a + x.wc_b + x.wc_c) << w.snps;
          if (layout.fst_components) row << x.wc_a << x.wc_b << x.wc_c;
        } else {
          // Hudson's FST is written only for a positive denominator; a zero or negative one gives
          // NaN.
          row << (x.hudson_denominator > 0 ? ratio(x.hudson_numerator, x.hudson_denominator) : kNA) << w.snps;
          if (layout.fst_components) row << x.hudson_numerator << x.hudson_denominator;
        }
      }
    }
  }
}

// Columns keep their names and types, so the same tables can take the rows of further windows.
void clear_rows(std::vector<Table>& tables) {
  for (Table& t : tables)
    for (Column& c : t.columns) {
      c.text.clear();
      c.integers.clear();
      c.reals.clear();
    }
}

void write_window_header(std::FILE* out, const Table& table) {
  for (std::size_t k = 0; k < table.columns.size(); ++k)
    std::fprintf(out, "%s%s", k == 0 ? "" : "\t", table.columns[k].name.c_str());
  std::fputc('\n', out);
}

// Every column must hold table.rows() values, as each is indexed by the same row number.
void write_window_rows(std::FILE* out, const Table& table) {
  const std::size_t rows = table.rows();
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t k = 0; k < table.columns.size(); ++k) {
      if (k > 0) std::fputc('\t', out);
      write_value(out, table.columns[k], r);
    }
    std::fputc('\n', out);
  }
}

}  // namespace gadrin
