// Pairwise site comparison: the counts that the distance formulas take.
// The comparison of each method, and the codes and site list of each
// comparison, are in the catalogue (distance/methods.h).
#pragma once

#include "distance/methods.h"
#include "storage/storage.h"

namespace gadrin {

// [code of the first sequence][code of the second], bases in the order A T G C.
// -1 identical, 0 transition, 1 transversion.
extern const int tstv_class[4][4];
// 0 identical, 1 A<->G transition, 2 T<->C transition, 3 transversion.
extern const int tn_class[4][4];
// A T G C gap: -1 identical, 0 different.
extern const int match5[5][5];

// Counts of one pair. Only the fields of the pair's comparison are
// meaningful; all start at 0 for every pair.
struct PairCounts {
  int valid = 0;  // listed sites where both codes are in the comparison's range
  int S = 0;   // identical sites (comparisons 2..6; comparison 1 leaves it 0)
  int P = 0;   // transitions (comparisons 1, 2)
  int Q = 0;   // transversions (comparisons 1..3)
  int P1 = 0;  // A<->G transitions (comparison 3)
  int P2 = 0;  // T<->C transitions (comparison 3)
  int D = 0;   // differing sites (comparisons 4, 5, 6)
  int M[4][4] = {};  // [base of the first][base of the second] (comparison 2)
  int base[4] = {};  // A, T, G, C among both sequences' bases (comparison 3)
};

// The sites of one engine call. For a bootstrap replicate both lists hold
// the drawn sites with their repeats.
struct SiteLists {
  const int* complete;  // n site numbers
  int n;
  const int* variable;  // v site numbers
  int v;
};

// The two counts that a pair's distance depends on for a fixed n under
// comparisons 1, 4, 5 and 6, which index the memo's direct table: P and Q,
// or D and whether any site was compared.
[[nodiscard]] inline bool keyed_by_two_counts(int comparison) {
  return comparison == 1 || comparison >= 4;
}
[[nodiscard]] inline int key_x(int comparison, const PairCounts& c) {
  return comparison == 1 ? c.P : c.D;
}
[[nodiscard]] inline int key_y(int comparison, const PairCounts& c) {
  return comparison == 1 ? c.Q : (c.S + c.D == 0 ? 0 : 1);
}

// The step that turns a pair of sequences into counts. The engine prepares
// it once per call and then asks for every pair it visits; compare() must
// give exactly the counts of the straightforward walk over the list its
// comparison walks. compare() is const so that pairs may be counted from
// several threads at once.
class PairComparer {
 public:
  virtual ~PairComparer() = default;
  virtual void prepare(const CharMatrix& seqs, int comparison, const SiteLists& sites) = 0;
  virtual void compare(int i, int j, PairCounts& counts) const = 0;
  // Sequence i against sequences first_j .. first_j + count - 1, into
  // out[0 .. count): the counts compare() gives, pair by pair. A comparer
  // may count such a row faster than one pair at a time.
  virtual void compare_row(int i, int first_j, int count, PairCounts* out) const {
    for (int k = 0; k < count; ++k) compare(i, first_j + k, out[k]);
  }
  // The same row reduced to the two counts of key_x() and key_y() of the
  // prepared comparison (1, 4, 5 or 6), into x and y.
  virtual void compare_row_keys(int i, int first_j, int count, int comparison, int* x,
                                int* y) const {
    for (int k = 0; k < count; ++k) {
      PairCounts c;
      compare(i, first_j + k, c);
      x[k] = key_x(comparison, c);
      y[k] = key_y(comparison, c);
    }
  }
};

// Walks the listed sites of the two sequences one by one.
class ReferenceComparer final : public PairComparer {
 public:
  void prepare(const CharMatrix& seqs, int comparison, const SiteLists& sites) override;
  void compare(int i, int j, PairCounts& counts) const override;

 private:
  const CharMatrix* seqs_ = nullptr;
  int comparison_ = 1;
  SiteLists sites_{};
};

// One straightforward comparison of sequences i and j (i first): every
// field of counts is cleared, then the listed sites of the comparison are
// walked in list order. Sites where a code lies outside the comparison's
// range (bases 0..3, residues 0..19, bases and gap 0..4) are passed over.
void compare_pair(const CharMatrix& seqs, int comparison, const SiteLists& sites, int i, int j,
                  PairCounts& counts);

}  // namespace gadrin
