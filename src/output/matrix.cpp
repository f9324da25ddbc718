/*
 * Writes a square matrix as a count line followed by one named row per population, each row
 * printed by write_matrix_row. The two matrix writers differ only in how they fill a row: one
 * mirrors the two triangles of `between`, the other scatters pair records into a flat npop x npop
 * grid.
 */
#include "output/matrix.h"

#include <cmath>
#include <vector>

namespace gadrin {

void write_matrix_count(std::FILE* out, int n) { std::fprintf(out, "%d\n", n); }

void write_matrix_row(std::FILE* out, const char* name, const double* values, int n) {
  std::fprintf(out, "%-10s", name);
  for (int j = 0; j < n; ++j) {
    const double v = values[j];
    if (!std::isfinite(v)) {
      std::fputs(" NA", out);
    } else {
      // -0 from a formula such as -3/4 log(1) reads as 0.
      std::fprintf(out, " %.10g", v == 0 ? 0.0 : v);
    }
  }
  std::fputc('\n', out);
}

void write_population_matrix(std::FILE* out, const PopulationTable& pops,
                             const DistanceSummary& observed, bool da) {
  const int npop = pops.npop;
  std::vector<double> row(static_cast<std::size_t>(npop));
  write_matrix_count(out, npop);
  for (int p = 0; p < npop; ++p) {
    for (int q = 0; q < npop; ++q) {
      // Both orders of a pair read the same cell: p=2, q=0 and p=0, q=2 both give lo=0, hi=2, so
      // dxy comes from between[2][0] in row 2 and in row 0.
      const int lo = p < q ? p : q;
      const int hi = p < q ? q : p;
      // dxy sits below the diagonal of `between`, da above it.
      row[static_cast<std::size_t>(q)] =
          p == q ? 0.0 : (da ? observed.between[lo][hi] : observed.between[hi][lo]);
    }
    write_matrix_row(out, pops.names[p], row.data(), npop);
  }
}

void write_pair_test_matrix(std::FILE* out, const PopulationTable& pops,
                            const std::vector<PairStatistics>& pairs,
                            double PairStatistics::*value, double PairStatistics::*p_value) {
  const auto npop = static_cast<std::size_t>(pops.npop);
  std::vector<double> cells(npop * npop, 0.0);
  for (const PairStatistics& r : pairs) {
    const auto p = static_cast<std::size_t>(r.p), q = static_cast<std::size_t>(r.q);
    // The grid is row-major. With npop = 4, a record with p=1, q=3 puts its value at 3*4+1 = 13
    // (row 3, column 1) and its p-value at 1*4+3 = 7 (row 1, column 3).
    cells[q * npop + p] = r.*value;
    cells[p * npop + q] = r.*p_value;
  }
  write_matrix_count(out, pops.npop);
  for (std::size_t p = 0; p < npop; ++p)
    write_matrix_row(out, pops.names[static_cast<int>(p)], &cells[p * npop], pops.npop);
}

}  // namespace gadrin
