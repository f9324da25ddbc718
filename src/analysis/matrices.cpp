/*
 * Computes the observed distance between every two sequences in blocks of kBlockRows rows and
 * hands each finished row to a sink, so only one block of rows is held at a time.
 * write_sequence_matrix uses it with a sink that writes the sequence count and then each named
 * row.
 */
#include "analysis/matrices.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "output/matrix.h"

namespace gadrin {

namespace {

// Rows computed and held at a time.
constexpr int kBlockRows = 64;

}  // namespace

void sequence_matrix_rows(const SequenceData& al, const DistanceMethod& method,
                          PairComparer& comparer, DistanceMemo* memo, const MatrixRowSink& row) {
  const int n = al.nseq;
  const SiteLists sites{al.complete.data(), al.ncomplete, al.variable.data(), al.nvariable};
  comparer.prepare(al.seqs, comparison_for(method.method), sites);

  const auto un = static_cast<std::size_t>(n);
  std::vector<double> block(static_cast<std::size_t>(kBlockRows) * un);
  std::vector<PairCounts> counts(un);
  // A pair the method cannot measure becomes NaN in the row.
  const auto distance = [&](PairCounts& c) {
    const PairOutcome o = pair_outcome(c, method, sites, memo);
    return o.status == kApplicable ? o.distance : std::numeric_limits<double>::quiet_NaN();
  };

  for (int r0 = 0; r0 < n; r0 += kBlockRows) {
    const int rows = std::min(kBlockRows, n - r0);
    const auto at = [&](int i, int j) -> double& {
      return block[static_cast<std::size_t>(i - r0) * un + static_cast<std::size_t>(j)];
    };
    // Sequences before the block against the block's: column j of rows r0..
    for (int j = 0; j < r0; ++j) {
      comparer.compare_row(j, r0, rows, counts.data());
      for (int k = 0; k < rows; ++k) at(r0 + k, j) = distance(counts[static_cast<std::size_t>(k)]);
    }
    // Each block row against every later sequence, mirrored within the block.
    for (int i = r0; i < r0 + rows; ++i) {
      at(i, i) = 0.0;
      const int count = n - i - 1;
      if (count > 0) comparer.compare_row(i, i + 1, count, counts.data());
      for (int k = 0; k < count; ++k) {
        const int j = i + 1 + k;
        const double d = distance(counts[static_cast<std::size_t>(k)]);
        at(i, j) = d;
        // Only entries inside the block are mirrored. The later columns of a block's rows are
        // filled when a later block counts them in its first loop.
        if (j < r0 + rows) at(j, i) = d;
      }
    }
    for (int i = r0; i < r0 + rows; ++i) row(i, &at(i, 0));
  }
}

void write_sequence_matrix(std::FILE* out, const SequenceData& al, const DistanceMethod& method,
                           PairComparer& comparer, DistanceMemo* memo) {
  write_matrix_count(out, al.nseq);
  sequence_matrix_rows(al, method, comparer, memo, [&](int i, const double* values) {
    write_matrix_row(out, al.names[i], values, al.nseq);
  });
}

}  // namespace gadrin
