// The pair kernels, written once over the operations of an instruction set
// and instantiated by each instruction set's file (kernels_*.cpp), which is
// compiled with that set's flags. Included only by those files.
//
// An instruction set is a struct I of static functions that load vectors of
// I::kWords words, combine them bitwise, and count the bits of each result
// into an I::Partial; Partials are drained into 64-bit I::Totals every
// I::kChunk vectors (0: never, a Partial does not overflow), whose lanes
// I::sums() adds up at the end of the list. I::kBlock holds the pairs per
// block of compare_row(), [comparison][masked]: sequence i's vectors are
// loaded once per block and the block's counters summed together. Each file
// notes beside its sizes the time they save against blocks of one pair,
// measured on the 300 x 3,000 benchmark set (bench/comparer_bench.cpp, rows
// of 1 to 299 pairs, least of 4 runs of 1, 2, 4 and 8 pairs per block).
//
// Everything here is in an anonymous namespace, and nothing here calls an
// inline function of another header (std::min, std::popcount and the like):
// each including file gets its own copies, compiled with its own flags,
// which the linker never mixes with another file's (see kernels.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "distance/kernels.h"

namespace gadrin {
namespace {

[[gnu::always_inline]] inline int least(int a, int b) { return b < a ? b : a; }

// One word at a time: the operations of the popcnt and portable kernels.
struct OneWord {
  using V = Word;
  static constexpr int kWords = 1;
  [[gnu::always_inline]] static V load(const Word* p) { return *p; }
  [[gnu::always_inline]] static V zero() { return 0; }
  [[gnu::always_inline]] static V and_(V a, V b) { return a & b; }
  [[gnu::always_inline]] static V andnot(V a, V b) { return ~a & b; }
  [[gnu::always_inline]] static V or_(V a, V b) { return a | b; }
  [[gnu::always_inline]] static V xor_(V a, V b) { return a ^ b; }
  [[gnu::always_inline]] static void sums(const Word* t, int count, std::int64_t* out) {
    for (int k = 0; k < count; ++k) out[k] = static_cast<std::int64_t>(t[k]);
  }
};

template <class I>
struct Kernels {
  using V = typename I::V;
  using Partial = typename I::Partial;
  using Total = typename I::Total;

  template <bool Masked>
  [[gnu::always_inline]] static V under(V x, V m) {
    if constexpr (Masked) {
      return I::and_(x, m);
    } else {
      return x;
    }
  }

  // T, G, C of two-plane words: 01, 10, 11 (A is 00, as is padding).
  [[gnu::always_inline]] static void one_hot(const V* a, V* tgc) {
    tgc[0] = I::andnot(a[1], a[0]);
    tgc[1] = I::andnot(a[0], a[1]);
    tgc[2] = I::and_(a[0], a[1]);
  }

  // The terms of comparison C at one vector position of a pair (see
  // kTerms); m is the AND of both validity planes when Masked.
  template <int C, bool Masked>
  [[gnu::always_inline]] static void add_terms(Partial* p, const V* a, const V* b, V m) {
    constexpr int kPlanes = comparison_info(C).planes;
    constexpr int kOwn = kTerms<C, false>;
    if constexpr (C == 1 || C == 3) {
      // Bit 0 differing: transversion; else bit 1 differing: transition,
      // T<->C when the first base is a pyrimidine.
      const V x0 = I::xor_(a[0], b[0]);
      const V ts = under<Masked>(I::andnot(x0, I::xor_(a[1], b[1])), m);
      p[0] = I::count(p[0], under<Masked>(x0, m));
      p[1] = I::count(p[1], ts);
      if constexpr (C == 3) p[2] = I::count(p[2], I::and_(ts, a[0]));
    } else if constexpr (C == 2) {
      V ai[3], bj[3];
      one_hot(a, ai);
      one_hot(b, bj);
#pragma GCC unroll 3
      for (int x = 0; x < 3; ++x) {
        ai[x] = under<Masked>(ai[x], m);
#pragma GCC unroll 3
        for (int y = 0; y < 3; ++y) {
          p[3 * x + y] = I::count(p[3 * x + y], I::and_(ai[x], bj[y]));
        }
      }
    } else {
      V x = I::xor_(a[0], b[0]);
#pragma GCC unroll 4
      for (int k = 1; k < kPlanes; ++k) {
        x = I::or_(x, I::xor_(a[k], b[k]));
      }
      p[0] = I::count(p[0], under<Masked>(x, m));
    }
    if constexpr (Masked && (C == 2 || C == 3)) {
      V ai[3], bj[3];
      one_hot(a, ai);
      one_hot(b, bj);
#pragma GCC unroll 3
      for (int x = 0; x < 3; ++x) {
        p[kOwn + x] = I::count(p[kOwn + x], I::and_(ai[x], m));
        p[kOwn + 3 + x] = I::count(p[kOwn + 3 + x], I::and_(bj[x], m));
      }
    }
    if constexpr (Masked) p[kTerms<C, true> - 1] = I::count(p[kTerms<C, true> - 1], m);
  }

  // Adds the terms of vector positions [begin, end) of pair j into
  // p[j * K .. (j + 1) * K), K = kTerms<C, Masked>.
  template <int C, bool Masked, int J>
  [[gnu::always_inline]] static void add_vectors(const Word* a, const Word* const* bj,
                                                 std::size_t plane_words, int begin, int end,
                                                 Partial* p) {
    constexpr int kPlanes = comparison_info(C).planes;
    for (int v = begin; v < end; ++v) {
      const std::size_t at = static_cast<std::size_t>(v) * I::kWords;
      V av[kPlanes];
#pragma GCC unroll 5
      for (int k = 0; k < kPlanes; ++k) {
        av[k] = I::load(a + k * plane_words + at);
      }
      V am = I::zero();
      if constexpr (Masked) am = I::load(a + kPlanes * plane_words + at);
#pragma GCC unroll 8
      for (int j = 0; j < J; ++j) {
        V bv[kPlanes];
#pragma GCC unroll 5
        for (int k = 0; k < kPlanes; ++k) {
          bv[k] = I::load(bj[j] + k * plane_words + at);
        }
        V m = am;
        if constexpr (Masked) m = I::and_(am, I::load(bj[j] + kPlanes * plane_words + at));
        add_terms<C, Masked>(p + j * kTerms<C, Masked>, av, bv, m);
      }
    }
  }

  // Sequence i against J sequences at once (a RowKernel): per vector
  // position it loads i's planes once, then each j's, and adds the
  // popcounts of comparison C's terms into J x K partial counters.
  template <int C, bool Masked, int J>
  static void row(const Word* a, const Word* b, std::size_t stride, std::size_t plane_words,
                  int words, int count, std::int64_t* out) {
    constexpr int K = kTerms<C, Masked>;
    const Word* bj[J];
#pragma GCC unroll 8
    for (int j = 0; j < J; ++j) {
      bj[j] = b + static_cast<std::size_t>(least(j, count - 1)) * stride;
    }
    const int n = (words + I::kWords - 1) / I::kWords;
    Partial p[J][K];
#pragma GCC unroll 8
    for (int j = 0; j < J; ++j) {
#pragma GCC unroll 16
      for (int k = 0; k < K; ++k) p[j][k] = I::zero();
    }
    Total total[J][K];
    if constexpr (I::kChunk == 0) {
      add_vectors<C, Masked, J>(a, bj, plane_words, 0, n, p[0]);
#pragma GCC unroll 8
      for (int j = 0; j < J; ++j) {
#pragma GCC unroll 16
        for (int k = 0; k < K; ++k) {
          total[j][k] = I::drain(I::zero(), p[j][k]);
        }
      }
    } else {
#pragma GCC unroll 8
      for (int j = 0; j < J; ++j) {
#pragma GCC unroll 16
        for (int k = 0; k < K; ++k) total[j][k] = I::zero();
      }
      for (int v = 0; v < n; v += I::kChunk) {
        add_vectors<C, Masked, J>(a, bj, plane_words, v, least(n, v + I::kChunk), p[0]);
#pragma GCC unroll 8
        for (int j = 0; j < J; ++j) {
#pragma GCC unroll 16
          for (int k = 0; k < K; ++k) {
            total[j][k] = I::drain(total[j][k], p[j][k]);
            p[j][k] = I::zero();
          }
        }
      }
    }
    I::sums(total[0], J * K, out);
  }

  // A BaseKernel.
  static void bases(const Word* a, std::size_t plane_words, int words, std::int64_t* out) {
    const int n = (words + I::kWords - 1) / I::kWords;
    const int chunk = I::kChunk == 0 ? n : I::kChunk;
    Total total[3] = {I::zero(), I::zero(), I::zero()};
    for (int v = 0; v < n;) {
      const int end = least(n, v + chunk);
      Partial p[3] = {I::zero(), I::zero(), I::zero()};
      for (; v < end; ++v) {
        const std::size_t at = static_cast<std::size_t>(v) * I::kWords;
        const V planes[2] = {I::load(a + at), I::load(a + plane_words + at)};
        V tgc[3];
        one_hot(planes, tgc);
#pragma GCC unroll 3
        for (int x = 0; x < 3; ++x) p[x] = I::count(p[x], tgc[x]);
      }
#pragma GCC unroll 3
      for (int x = 0; x < 3; ++x) total[x] = I::drain(total[x], p[x]);
    }
    I::sums(total, 3, out);
  }

  template <int C>
  static constexpr void set_comparison(KernelSet& k) {
    k.pair[C][0] = row<C, false, 1>;
    k.pair[C][1] = row<C, true, 1>;
    k.block[C][0] = row<C, false, I::kBlock[C][0]>;
    k.block[C][1] = row<C, true, I::kBlock[C][1]>;
    k.block_size[C][0] = I::kBlock[C][0];
    k.block_size[C][1] = I::kBlock[C][1];
  }

  static constexpr bool blocks_fit() {
    for (const auto& size : I::kBlock) {
      if (size[0] < 1 || size[0] > kMaxBlock || size[1] < 1 || size[1] > kMaxBlock) return false;
    }
    return true;
  }

  static constexpr KernelSet set(BitCounting counting) {
    static_assert(blocks_fit());
    KernelSet k{};
    k.counting = counting;
    k.bases = bases;
    set_comparison<1>(k);
    set_comparison<2>(k);
    set_comparison<3>(k);
    set_comparison<4>(k);
    set_comparison<5>(k);
    set_comparison<6>(k);
    return k;
  }
};

}  // namespace
}  // namespace gadrin
