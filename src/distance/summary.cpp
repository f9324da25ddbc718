/*
 * Copies da or dxy of each population pair into both triangles of the tree input, with a zero
 * diagonal and negatives set to 0 unless allowed.
 */
#include "distance/summary.h"

namespace gadrin {

void fill_tree_input(const DistanceSummary& s, int npop, const TreeInputRule& rule,
                     DoubleMatrix& nj) {
  for (int p = 0; p < npop; ++p) {
    nj[p][p] = 0.0;
    for (int q = p + 1; q < npop; ++q) {
      double x = rule.use_dxy ? s.between[q][p] : s.between[p][q];
      if (!rule.allow_neg && x < 0.0) x = 0.0;
      nj[p][q] = nj[q][p] = x;
    }
  }
}

}  // namespace gadrin
