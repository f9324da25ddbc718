#include "distance/pair_counts.h"

#include <cstdint>
#include <cstring>

namespace gadrin {
namespace {

// Transitions and transversions of a pair (comparisons 1 and 3); the
// pyrimidine transitions (T<->C) for comparison 3 only.
struct TsTv {
  int transitions = 0;
  int transversions = 0;
  int pyrimidine_transitions = 0;
};

// Comparison 2 from the T/G/C block of the base-pair table, the T, G, C
// counts of each sequence and the number n of sites, all over the same
// sites: the A row and column follow from the base counts, A/A from n.
// Inlined, so that tgc stays in registers: built from the terms by single
// stores and read back as pairs by a called copy, it stalls the loads that
// span two stores.
[[gnu::always_inline]] inline void fill_pair_table(const int tgc[3][3], const int* ci,
                                                   const int* cj, int n, PairCounts& counts) {
  // Worked out in locals and stored once: stores into counts.M would make
  // the compiler reload ci and cj, which may alias it.
  const int row[3] = {ci[0] - tgc[0][0] - tgc[0][1] - tgc[0][2],
                      ci[1] - tgc[1][0] - tgc[1][1] - tgc[1][2],
                      ci[2] - tgc[2][0] - tgc[2][1] - tgc[2][2]};
  const int col[3] = {cj[0] - tgc[0][0] - tgc[1][0] - tgc[2][0],
                      cj[1] - tgc[0][1] - tgc[1][1] - tgc[2][1],
                      cj[2] - tgc[0][2] - tgc[1][2] - tgc[2][2]};
  int inner = 0;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) inner += tgc[x][y];
  const int aa = n - inner - (row[0] + row[1] + row[2]) - (col[0] + col[1] + col[2]);
  auto& m = counts.M;
  m[0][0] = aa;
  for (int x = 1; x < 4; ++x) {
    m[x][0] = row[x - 1];
    m[0][x] = col[x - 1];
    for (int y = 1; y < 4; ++y) m[x][y] = tgc[x - 1][y - 1];
  }
  counts.valid = n;
  counts.S = aa + tgc[0][0] + tgc[1][1] + tgc[2][2];
  // A<->G, T<->C: G is code 2, C code 3.
  counts.P = col[1] + row[1] + tgc[0][2] + tgc[2][0];
  counts.Q = n - counts.S - counts.P;
}

// Comparison 3 from the transitions and transversions, the T, G, C counts
// of each sequence and the number n of sites, all over the same sites.
[[gnu::always_inline]] inline void fill_tamura_nei(const TsTv& t, const int* ci, const int* cj,
                                                   int n, PairCounts& counts) {
  counts.valid = n;
  counts.P2 = t.pyrimidine_transitions;
  counts.P1 = t.transitions - t.pyrimidine_transitions;
  counts.Q = t.transversions;
  counts.S = n - t.transitions - t.transversions;
  counts.base[0] = 2 * n;
  for (int x = 1; x < 4; ++x) {
    counts.base[x] = ci[x - 1] + cj[x - 1];
    counts.base[0] -= counts.base[x];
  }
}

// Counts of one pair from the terms its kernel returned (see kTerms);
// bi and bj are the T, G, C counts of both sequences over the whole list,
// used by comparisons 2 and 3 when nothing is masked; inv the sites of the
// list that were not packed (see Rows), added to comparisons 2 and 3.
template <int C, bool Masked>
[[gnu::always_inline]] inline void fill_counts(const std::int64_t* terms, const int* bi,
                                               const int* bj, int length, const int* inv,
                                               PairCounts& counts) {
  constexpr int K = kTerms<C, Masked>;
  int t[K];
  for (int k = 0; k < K; ++k) t[k] = static_cast<int>(terms[k]);
  int n = Masked ? t[K - 1] : length;
  if constexpr (C == 2 || C == 3) {
    n += inv[4];
    if constexpr (Masked) {
      // Each sequence's T, G, C over the shared sites.
      for (int x = 0; x < 3; ++x) {
        t[K - 7 + x] += inv[x + 1];
        t[K - 4 + x] += inv[x + 1];
      }
    }
  }
  // Cleared by a copy, which compiles to a few vector stores (assigning
  // PairCounts{} becomes a rep stos, slower than counting the pair).
  static constexpr PairCounts kCleared{};
  std::memcpy(&counts, &kCleared, sizeof counts);
  PairCounts& c = counts;
  if constexpr (C == 1) {
    c.valid = n;
    c.P = t[1];
    c.Q = t[0];
  } else if constexpr (C == 2) {
    const int tgc[3][3] = {{t[0] + inv[1], t[1], t[2]},
                           {t[3], t[4] + inv[2], t[5]},
                           {t[6], t[7], t[8] + inv[3]}};
    if constexpr (Masked) {
      fill_pair_table(tgc, &t[9], &t[12], n, c);
    } else {
      fill_pair_table(tgc, bi, bj, n, c);
    }
  } else if constexpr (C == 3) {
    const TsTv ts{.transitions = t[1], .transversions = t[0], .pyrimidine_transitions = t[2]};
    if constexpr (Masked) {
      fill_tamura_nei(ts, &t[3], &t[6], n, c);
    } else {
      fill_tamura_nei(ts, bi, bj, n, c);
    }
  } else {
    c.valid = n;
    c.D = t[0];
    c.S = n - t[0];
  }
}

// Walks sequence rows.i against first_j .. first_j + count - 1, `size`
// pairs per call of `block`, handing each call's terms (K per pair) to
// take(terms, k, n) for pairs k .. k + n - 1 of the row. A last block of at
// most half that size is counted pair by pair with `pair`: a block costs
// about as much as half its size in single pairs.
template <int K, class Take>
[[gnu::always_inline]] inline void walk_row(const Rows& rows, RowKernel block, RowKernel pair,
                                            int size, int first_j, int count, Take take) {
  const Word* a = rows.planes + static_cast<std::size_t>(rows.i) * rows.stride;
  // Aligned to a cache line, so that its place does not hang on the caller's frame.
  alignas(64) std::int64_t terms[kMaxBlock * K];
  for (int k = 0; k < count;) {
    const int left = count - k;
    const int n = left >= size ? size : 2 * left > size ? left : 1;
    const int j = first_j + k;
    (n == 1 ? pair : block)(a, rows.planes + static_cast<std::size_t>(j) * rows.stride,
                            rows.stride, rows.plane_words, rows.words, n, terms);
    take(terms, k, n);
    k += n;
  }
}

// A RowCounter.
template <int C, bool Masked>
void count_row(const Rows& rows, RowKernel block, RowKernel pair, int size, int first_j,
               int count, PairCounts* out) {
  constexpr int K = kTerms<C, Masked>;
  const int* bi = rows.base_counts + rows.i * 3;
  walk_row<K>(rows, block, pair, size, first_j, count,
              [&](const std::int64_t* terms, int k, int n) {
                for (int t = 0; t < n; ++t) {
                  fill_counts<C, Masked>(terms + t * K, bi,
                                         rows.base_counts + (first_j + k + t) * 3, rows.length,
                                         rows.invariant, out[k + t]);
                }
              });
}

template <int C>
void keys_of_row(const Rows& rows, RowKernel block, RowKernel pair, int size, int first_j,
                 int count, int* x, int* y) {
  constexpr int K = kTerms<C, false>;
  walk_row<K>(rows, block, pair, size, first_j, count,
              [&](const std::int64_t* terms, int k, int n) {
                for (int t = 0; t < n; ++t) {
                  const std::int64_t* term = terms + t * K;
                  if constexpr (C == 1) {
                    x[k + t] = static_cast<int>(term[1]);  // P
                    y[k + t] = static_cast<int>(term[0]);  // Q
                  } else {
                    x[k + t] = static_cast<int>(term[0]);  // D
                    y[k + t] = rows.length == 0 ? 0 : 1;   // S + D is the list's length
                  }
                }
              });
}

}  // namespace

constinit const RowCounter kRowCounters[kComparisonCount + 1][2] = {
    {nullptr, nullptr},
    {count_row<1, false>, count_row<1, true>},
    {count_row<2, false>, count_row<2, true>},
    {count_row<3, false>, count_row<3, true>},
    {count_row<4, false>, count_row<4, true>},
    {count_row<5, false>, count_row<5, true>},
    {count_row<6, false>, count_row<6, true>},
};

void key_row(int comparison, const Rows& rows, RowKernel block, RowKernel pair, int size,
             int first_j, int count, int* x, int* y) {
  switch (comparison) {
    case 1: keys_of_row<1>(rows, block, pair, size, first_j, count, x, y); break;
    case 4: keys_of_row<4>(rows, block, pair, size, first_j, count, x, y); break;
    case 5: keys_of_row<5>(rows, block, pair, size, first_j, count, x, y); break;
    default: keys_of_row<6>(rows, block, pair, size, first_j, count, x, y); break;
  }
}

}  // namespace gadrin
