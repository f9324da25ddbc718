#include "distance/comparison.h"

namespace gadrin {

const int tstv_class[4][4] = {
    {-1, 1, 0, 1},
    {1, -1, 1, 0},
    {0, 1, -1, 1},
    {1, 0, 1, -1},
};

const int tn_class[4][4] = {
    {0, 3, 1, 3},
    {3, 0, 3, 2},
    {1, 3, 0, 3},
    {3, 2, 3, 0},
};

const int match5[5][5] = {
    {-1, 0, 0, 0, 0},
    {0, -1, 0, 0, 0},
    {0, 0, -1, 0, 0},
    {0, 0, 0, -1, 0},
    {0, 0, 0, 0, -1},
};

namespace {

// Walks the sites of the comparison's list in list order and hands the two
// codes of every site to `tally`, counting those sites in `valid`. A code
// outside [0, limit) is not taken by the comparison: the site is passed over
// uncounted.
template <class Tally>
void walk(const CharMatrix& seqs, int comparison, const SiteLists& sites, int i, int j,
          int& valid, Tally tally) {
  const ComparisonInfo& info = comparison_info(comparison);
  const int* list = info.variable_sites ? sites.variable : sites.complete;
  const int length = info.variable_sites ? sites.v : sites.n;
  const auto in_range = [&info](int code) { return code >= 0 && code < info.code_limit; };
  for (int k = 0; k < length; ++k) {
    const char* site = seqs[list[k]];
    const int a = site[i];
    const int b = site[j];
    if (in_range(a) && in_range(b)) {
      ++valid;
      tally(a, b);
    }
  }
}

}  // namespace

void compare_pair(const CharMatrix& seqs, int comparison, const SiteLists& sites, int i, int j,
                  PairCounts& counts) {
  counts = PairCounts{};
  PairCounts& c = counts;
  switch (comparison) {
    case 1:  // transitions and transversions
      walk(seqs, comparison, sites, i, j, c.valid, [&c](int a, int b) {
        const int cls = tstv_class[a][b];
        if (cls == 0) {
          ++c.P;
        } else if (cls == 1) {
          ++c.Q;
        }
      });
      break;
    case 2:  // classes and the base-pair table
      walk(seqs, comparison, sites, i, j, c.valid, [&c](int a, int b) {
        const int cls = tstv_class[a][b];
        if (cls == -1) {
          ++c.S;
        } else if (cls == 0) {
          ++c.P;
        } else {
          ++c.Q;
        }
        ++c.M[a][b];
      });
      break;
    case 3:  // Tamura-Nei classes and base counts
      walk(seqs, comparison, sites, i, j, c.valid, [&c](int a, int b) {
        ++c.base[a];
        ++c.base[b];
        switch (tn_class[a][b]) {
          case 0: ++c.S; break;
          case 1: ++c.P1; break;
          case 2: ++c.P2; break;
          default: ++c.Q; break;
        }
      });
      break;
    case 4:  // residue identity
      walk(seqs, comparison, sites, i, j, c.valid, [&c](int a, int b) {
        if (a == b) {
          ++c.S;
        } else {
          ++c.D;
        }
      });
      break;
    case 5:  // identity of four bases and the gap
    case 6:  // identity of four bases
      walk(seqs, comparison, sites, i, j, c.valid, [&c](int a, int b) {
        if (match5[a][b] == -1) {
          ++c.S;
        } else {
          ++c.D;
        }
      });
      break;
    default:
      break;
  }
}

void ReferenceComparer::prepare(const CharMatrix& seqs, int comparison, const SiteLists& sites) {
  seqs_ = &seqs;
  comparison_ = comparison;
  sites_ = sites;
}

void ReferenceComparer::compare(int i, int j, PairCounts& counts) const {
  compare_pair(*seqs_, comparison_, sites_, i, j, counts);
}

}  // namespace gadrin
