#include "distance/fast_comparer.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal.h"

namespace gadrin {
namespace {

using Word = std::uint64_t;
constexpr int kWordBits = 64;

// Planes are padded with zero words to a multiple of one AVX-512 vector and
// the buffer is aligned to it: every plane starts on a cache line and the
// vector kernels read whole vectors only. Zero words count nothing in any
// kernel (no difference, no T/G/C, no valid site).
constexpr int kPadWords = 8;
constexpr std::align_val_t kAlignment{kPadWords * sizeof(Word)};

std::size_t padded(int words) {
  return static_cast<std::size_t>((words + kPadWords - 1) / kPadWords * kPadWords);
}

// The terms a kernel counts for one pair, in this order; the masked kernels
// append the counts over the pair's shared sites (the T, G, C of each
// sequence for comparisons 2 and 3, then the number of shared sites):
//   1     transversions, transitions
//   2     T/G/C base pairs, [x][y] at 3 * x + y for codes x + 1, y + 1
//   3     transversions, transitions, T<->C transitions
//   4..6  differences
constexpr int term_count(int comparison, bool masked) {
  const int own = comparison == 1 ? 2 : comparison == 2 ? 9 : comparison == 3 ? 3 : 1;
  return own + (masked ? (comparison == 2 || comparison == 3 ? 7 : 1) : 0);
}
constexpr int kMaxBlock = 8;

// Sequence i's planes at a against `count` sequences, the first at b, the
// others at b + stride, b + 2 * stride ..., planes of plane_words words of
// which `words` hold the list. A kernel counts a fixed block of pairs (1 to
// kMaxBlock, count at most that) and writes term_count() terms per pair to
// out, pair after pair, for the whole block: past `count` it counts the
// last sequence again.
using RowKernel = void (*)(const Word* a, const Word* b, std::size_t stride,
                           std::size_t plane_words, int words, int count, std::int64_t* out);
// T, G and C of one sequence's two planes (plane 0 at a, plane 1 at
// a + plane_words) into out[0 .. 3).
using BaseKernel = void (*)(const Word* a, std::size_t plane_words, int words, std::int64_t* out);

// The operations of one instruction set. The kernels, written once below,
// load vectors of kWords words, combine them bitwise, and count the bits of
// each result into a Partial; Partials are drained into 64-bit Totals every
// kChunk vectors (0: never, a Partial does not overflow), whose lanes are
// summed at the end of the list.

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

// std::popcount, the popcnt instruction in kernels built with its target.
struct Popcnt : OneWord {
  using Partial = Word;
  using Total = Word;
  static constexpr int kChunk = 0;
  [[gnu::always_inline]] static Partial count(Partial p, V x) {
    return p + static_cast<Word>(std::popcount(x));
  }
  [[gnu::always_inline]] static Total drain(Total t, Partial p) { return t + p; }
};

// Any CPU. Without the instruction std::popcount is a library call; here
// each word's bits are counted per byte within the word (shifts, masks,
// adds), and byte counters add up over 31 words (at most 8 per word, below
// 256) before they are folded into a total.
struct Portable : OneWord {
  using Partial = Word;
  using Total = Word;
  static constexpr int kChunk = 31;
  [[gnu::always_inline]] static Partial count(Partial p, V x) {
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    return p + ((x + (x >> 4)) & 0x0f0f0f0f0f0f0f0f);
  }
  // Bytes added in pairs (at most 496 each), then the four 16-bit sums by
  // one multiplication into the top 16 bits (at most 1984).
  [[gnu::always_inline]] static Total drain(Total t, Partial p) {
    p = (p & 0x00ff00ff00ff00ff) + ((p >> 8) & 0x00ff00ff00ff00ff);
    return t + ((p * 0x0001000100010001) >> 48);
  }
};

#define GADRIN_AVX2 gnu::target("avx2,popcnt"), gnu::always_inline

// Four words per vector. Without a vector popcount, the bits of each byte
// are counted by two 16-entry table lookups (one per nibble) and added up
// in byte counters, which sum-of-absolute-differences folds into 64-bit
// lanes: a byte counter grows by at most 8 per vector, so 31 vectors stay
// below 256.
struct Avx2 {
  using V = __m256i;
  using Partial = __m256i;
  using Total = __m256i;
  static constexpr int kWords = 4;
  static constexpr int kChunk = 31;
  [[GADRIN_AVX2]] static V load(const Word* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  [[GADRIN_AVX2]] static V zero() { return _mm256_setzero_si256(); }
  [[GADRIN_AVX2]] static V and_(V a, V b) { return _mm256_and_si256(a, b); }
  [[GADRIN_AVX2]] static V andnot(V a, V b) { return _mm256_andnot_si256(a, b); }
  [[GADRIN_AVX2]] static V or_(V a, V b) { return _mm256_or_si256(a, b); }
  [[GADRIN_AVX2]] static V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
  [[GADRIN_AVX2]] static Partial count(Partial p, V x) {
    const __m256i table =
        _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                         2, 2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i low = _mm256_shuffle_epi8(table, _mm256_and_si256(x, nibble));
    const __m256i high =
        _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
    return _mm256_add_epi8(p, _mm256_add_epi8(low, high));
  }
  [[GADRIN_AVX2]] static Total drain(Total t, Partial p) {
    return _mm256_add_epi64(t, _mm256_sad_epu8(p, _mm256_setzero_si256()));
  }
  // The lane sums of `count` totals into out[0 .. count), four at a time:
  // adjacent lanes added, then halves, each step interleaving two vectors so
  // that the last one holds the four sums.
  [[GADRIN_AVX2]] static void sums(const Total* t, int count, std::int64_t* out) {
    int k = 0;
    for (; k + 4 <= count; k += 4) {
      const __m256i a = __builtin_shufflevector(t[k], t[k + 1], 0, 4, 2, 6) +
                        __builtin_shufflevector(t[k], t[k + 1], 1, 5, 3, 7);
      const __m256i b = __builtin_shufflevector(t[k + 2], t[k + 3], 0, 4, 2, 6) +
                        __builtin_shufflevector(t[k + 2], t[k + 3], 1, 5, 3, 7);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                          __builtin_shufflevector(a, b, 0, 1, 4, 5) +
                              __builtin_shufflevector(a, b, 2, 3, 6, 7));
    }
    for (; k < count; ++k) out[k] = (t[k][0] + t[k][1]) + (t[k][2] + t[k][3]);
  }
};

#undef GADRIN_AVX2
#define GADRIN_AVX512 gnu::target("avx512f,avx512vpopcntdq,popcnt"), gnu::always_inline

// Eight words per vector, counted by vpopcntq straight into 64-bit lanes.
struct Avx512 {
  using V = __m512i;
  using Partial = __m512i;
  using Total = __m512i;
  static constexpr int kWords = 8;
  static constexpr int kChunk = 0;
  [[GADRIN_AVX512]] static V load(const Word* p) { return _mm512_loadu_si512(p); }
  [[GADRIN_AVX512]] static V zero() { return _mm512_setzero_si512(); }
  // Vector operators rather than _mm512_and_si512 and the like, whose
  // builtins with an undefined source draw -Wmaybe-uninitialized from g++ 12.
  [[GADRIN_AVX512]] static V and_(V a, V b) { return a & b; }
  [[GADRIN_AVX512]] static V andnot(V a, V b) { return ~a & b; }
  [[GADRIN_AVX512]] static V or_(V a, V b) { return a | b; }
  [[GADRIN_AVX512]] static V xor_(V a, V b) { return a ^ b; }
  [[GADRIN_AVX512]] static Partial count(Partial p, V x) {
    return _mm512_add_epi64(p, _mm512_popcnt_epi64(x));
  }
  [[GADRIN_AVX512]] static Total drain(Total t, Partial p) { return _mm512_add_epi64(t, p); }
  // The lane sums of `count` totals into out[0 .. count), eight at a time
  // as for AVX2 with one more step. Generic shuffles rather than
  // _mm512_unpacklo_epi64, _mm512_shuffle_i64x2 or _mm512_reduce_add_epi64,
  // whose builtins with an undefined source draw -Wmaybe-uninitialized from
  // g++ 12.
  [[GADRIN_AVX512]] static V pairs(V a, V b) {
    return __builtin_shufflevector(a, b, 0, 8, 2, 10, 4, 12, 6, 14) +
           __builtin_shufflevector(a, b, 1, 9, 3, 11, 5, 13, 7, 15);
  }
  [[GADRIN_AVX512]] static V halves(V a, V b) {
    return __builtin_shufflevector(a, b, 0, 1, 4, 5, 8, 9, 12, 13) +
           __builtin_shufflevector(a, b, 2, 3, 6, 7, 10, 11, 14, 15);
  }
  [[GADRIN_AVX512]] static void sums(const Total* t, int count, std::int64_t* out) {
    int k = 0;
    for (; k + 8 <= count; k += 8) {
      const V x = halves(pairs(t[k], t[k + 1]), pairs(t[k + 2], t[k + 3]));
      const V y = halves(pairs(t[k + 4], t[k + 5]), pairs(t[k + 6], t[k + 7]));
      _mm512_storeu_si512(out + k, halves(x, y));
    }
    for (; k < count; ++k) {
      const V v = t[k];
      out[k] = ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
    }
  }
};

#undef GADRIN_AVX512

// Pairs per block of compare_row(), [comparison][masked]: sequence i's
// vectors are loaded once per block and the block's counters summed
// together. Measured on the 300 x 3,000 benchmark set (bench/comparer_bench.cpp,
// rows of 1 to 299 pairs, least of 4 runs of 1, 2, 4 and 8 pairs per block),
// time saved against blocks of one pair:
// - portable: 2 (11 to 33%; 4 or 8 are no faster), 4 for comparisons 4 and
//   5 (22 to 33%).
// - popcnt: 8 (32 to 46%), 4 for the five planes of comparison 4 (29 to 32%;
//   8 is slower).
// - avx2 (16 vector registers): 4 (13 to 46%), 2 where a masked pair takes
//   two counters or more and for comparison 3 (9 to 31%; 4 is slower).
// - avx512 (32 vector registers): 4 (20 to 51%; 8 is at best 3% faster), 2
//   for the 16 counters of masked comparison 2 (27%; 4 spills).
constexpr int kPortableBlock[kComparisonCount + 1][2] = {
    {1, 1}, {2, 2}, {2, 2}, {2, 2}, {4, 4}, {4, 4}, {2, 2}};
constexpr int kPopcntBlock[kComparisonCount + 1][2] = {
    {1, 1}, {8, 8}, {8, 8}, {8, 8}, {4, 4}, {8, 8}, {8, 8}};
constexpr int kAvx2Block[kComparisonCount + 1][2] = {
    {1, 1}, {4, 2}, {4, 2}, {2, 2}, {4, 2}, {4, 4}, {4, 4}};
constexpr int kAvx512Block[kComparisonCount + 1][2] = {
    {1, 1}, {4, 4}, {4, 2}, {4, 4}, {4, 4}, {4, 4}, {4, 4}};
constexpr bool blocks_fit(const int (&sizes)[kComparisonCount + 1][2]) {
  for (const auto& size : sizes) {
    if (size[0] < 1 || size[0] > kMaxBlock || size[1] < 1 || size[1] > kMaxBlock) return false;
  }
  return true;
}
static_assert(blocks_fit(kPortableBlock) && blocks_fit(kPopcntBlock) &&
              blocks_fit(kAvx2Block) && blocks_fit(kAvx512Block));

}  // namespace

struct FastComparer::Kernels {
  BitCounting counting;
  RowKernel pair[kComparisonCount + 1][2];   // [comparison][masked], one pair
  RowKernel block[kComparisonCount + 1][2];  // up to block_size pairs
  int block_size[kComparisonCount + 1][2];
  BaseKernel bases;
};

namespace {

// The kernels of one instruction set ISA in namespace NS, every function
// built with the attribute TARGET. A function built for a target inlines
// only functions built for the same or a smaller one, so the code that
// calls ISA is repeated per set rather than shared as a template.
//
// row<C, Masked, J> counts sequence i against J sequences at once: per
// vector position it loads i's planes once, then each j's, and adds the
// popcounts of comparison C's terms into J x K partial counters.
#define GADRIN_KERNEL_SET(NS, TARGET, ISA, COUNTING, BLOCK)                                        \
  namespace NS {                                                                                   \
  using I = ISA;                                                                                   \
  using V = I::V;                                                                                  \
  using Partial = I::Partial;                                                                      \
  using Total = I::Total;                                                                          \
                                                                                                   \
  template <bool Masked>                                                                           \
  TARGET [[gnu::always_inline]] inline V under(V x, V m) {                                         \
    if constexpr (Masked) {                                                                        \
      return I::and_(x, m);                                                                        \
    } else {                                                                                       \
      return x;                                                                                    \
    }                                                                                              \
  }                                                                                                \
                                                                                                   \
  /* T, G, C of two-plane words: 01, 10, 11 (A is 00, as is padding). */                           \
  TARGET [[gnu::always_inline]] inline void one_hot(const V* a, V* tgc) {                          \
    tgc[0] = I::andnot(a[1], a[0]);                                                                \
    tgc[1] = I::andnot(a[0], a[1]);                                                                \
    tgc[2] = I::and_(a[0], a[1]);                                                                  \
  }                                                                                                \
                                                                                                   \
  /* The terms of comparison C at one vector position of a pair (see            */                 \
  /* term_count); m is the AND of both validity planes when Masked.             */                 \
  template <int C, bool Masked>                                                                    \
  TARGET [[gnu::always_inline]] inline void add_terms(Partial* p, const V* a, const V* b, V m) {   \
    constexpr int kPlanes = comparison_info(C).planes;                                             \
    constexpr int kOwn = term_count(C, false);                                                     \
    if constexpr (C == 1 || C == 3) {                                                              \
      /* Bit 0 differing: transversion; else bit 1 differing: transition, */                       \
      /* T<->C when the first base is a pyrimidine.                       */                       \
      const V x0 = I::xor_(a[0], b[0]);                                                            \
      const V ts = under<Masked>(I::andnot(x0, I::xor_(a[1], b[1])), m);                           \
      p[0] = I::count(p[0], under<Masked>(x0, m));                                                 \
      p[1] = I::count(p[1], ts);                                                                   \
      if constexpr (C == 3) p[2] = I::count(p[2], I::and_(ts, a[0]));                              \
    } else if constexpr (C == 2) {                                                                 \
      V ai[3], bj[3];                                                                              \
      one_hot(a, ai);                                                                              \
      one_hot(b, bj);                                                                              \
      _Pragma("GCC unroll 3") for (int x = 0; x < 3; ++x) {                                        \
        ai[x] = under<Masked>(ai[x], m);                                                           \
        _Pragma("GCC unroll 3") for (int y = 0; y < 3; ++y) {                                      \
          p[3 * x + y] = I::count(p[3 * x + y], I::and_(ai[x], bj[y]));                            \
        }                                                                                          \
      }                                                                                            \
    } else {                                                                                       \
      V x = I::xor_(a[0], b[0]);                                                                   \
      _Pragma("GCC unroll 4") for (int k = 1; k < kPlanes; ++k) {                                  \
        x = I::or_(x, I::xor_(a[k], b[k]));                                                        \
      }                                                                                            \
      p[0] = I::count(p[0], under<Masked>(x, m));                                                  \
    }                                                                                              \
    if constexpr (Masked && (C == 2 || C == 3)) {                                                  \
      V ai[3], bj[3];                                                                              \
      one_hot(a, ai);                                                                              \
      one_hot(b, bj);                                                                              \
      _Pragma("GCC unroll 3") for (int x = 0; x < 3; ++x) {                                        \
        p[kOwn + x] = I::count(p[kOwn + x], I::and_(ai[x], m));                                    \
        p[kOwn + 3 + x] = I::count(p[kOwn + 3 + x], I::and_(bj[x], m));                            \
      }                                                                                            \
    }                                                                                              \
    if constexpr (Masked) p[term_count(C, true) - 1] = I::count(p[term_count(C, true) - 1], m);    \
  }                                                                                                \
                                                                                                   \
  /* Adds the terms of vector positions [begin, end) of pair j into     */                         \
  /* p[j * K .. (j + 1) * K), K = term_count(C, Masked).                 */                        \
  template <int C, bool Masked, int J>                                                             \
  TARGET [[gnu::always_inline]] inline void add_vectors(const Word* a, const Word* const* bj,      \
                                                        std::size_t plane_words, int begin,        \
                                                        int end, Partial* p) {                     \
    constexpr int kPlanes = comparison_info(C).planes;                                             \
    for (int v = begin; v < end; ++v) {                                                            \
      const std::size_t at = static_cast<std::size_t>(v) * I::kWords;                              \
      V av[kPlanes];                                                                               \
      _Pragma("GCC unroll 5") for (int k = 0; k < kPlanes; ++k) {                                  \
        av[k] = I::load(a + k * plane_words + at);                                                 \
      }                                                                                            \
      V am = I::zero();                                                                            \
      if constexpr (Masked) am = I::load(a + kPlanes * plane_words + at);                          \
      _Pragma("GCC unroll 8") for (int j = 0; j < J; ++j) {                                        \
        V bv[kPlanes];                                                                             \
        _Pragma("GCC unroll 5") for (int k = 0; k < kPlanes; ++k) {                                \
          bv[k] = I::load(bj[j] + k * plane_words + at);                                           \
        }                                                                                          \
        V m = am;                                                                                  \
        if constexpr (Masked) m = I::and_(am, I::load(bj[j] + kPlanes * plane_words + at));        \
        add_terms<C, Masked>(p + j * term_count(C, Masked), av, bv, m);                            \
      }                                                                                            \
    }                                                                                              \
  }                                                                                                \
                                                                                                   \
  template <int C, bool Masked, int J>                                                             \
  TARGET void row(const Word* a, const Word* b, std::size_t stride, std::size_t plane_words,       \
                  int words, int count, std::int64_t* out) {                                       \
    constexpr int K = term_count(C, Masked);                                                       \
    const Word* bj[J];                                                                             \
    _Pragma("GCC unroll 8") for (int j = 0; j < J; ++j) {                                          \
      bj[j] = b + static_cast<std::size_t>(std::min(j, count - 1)) * stride;                       \
    }                                                                                              \
    const int n = (words + I::kWords - 1) / I::kWords;                                             \
    Partial p[J][K];                                                                               \
    _Pragma("GCC unroll 8") for (int j = 0; j < J; ++j) {                                          \
      _Pragma("GCC unroll 16") for (int k = 0; k < K; ++k) p[j][k] = I::zero();                    \
    }                                                                                              \
    Total total[J][K];                                                                             \
    if constexpr (I::kChunk == 0) {                                                                \
      add_vectors<C, Masked, J>(a, bj, plane_words, 0, n, p[0]);                                   \
      _Pragma("GCC unroll 8") for (int j = 0; j < J; ++j) {                                        \
        _Pragma("GCC unroll 16") for (int k = 0; k < K; ++k) {                                     \
          total[j][k] = I::drain(I::zero(), p[j][k]);                                              \
        }                                                                                          \
      }                                                                                            \
    } else {                                                                                       \
      _Pragma("GCC unroll 8") for (int j = 0; j < J; ++j) {                                        \
        _Pragma("GCC unroll 16") for (int k = 0; k < K; ++k) total[j][k] = I::zero();              \
      }                                                                                            \
      for (int v = 0; v < n; v += I::kChunk) {                                                     \
        add_vectors<C, Masked, J>(a, bj, plane_words, v, std::min(n, v + I::kChunk), p[0]);        \
        _Pragma("GCC unroll 8") for (int j = 0; j < J; ++j) {                                      \
          _Pragma("GCC unroll 16") for (int k = 0; k < K; ++k) {                                   \
            total[j][k] = I::drain(total[j][k], p[j][k]);                                          \
            p[j][k] = I::zero();                                                                   \
          }                                                                                        \
        }                                                                                          \
      }                                                                                            \
    }                                                                                              \
    I::sums(total[0], J * K, out);                                                                 \
  }                                                                                                \
                                                                                                   \
  TARGET void bases(const Word* a, std::size_t plane_words, int words, std::int64_t* out) {        \
    const int n = (words + I::kWords - 1) / I::kWords;                                             \
    const int chunk = I::kChunk == 0 ? n : I::kChunk;                                              \
    Total total[3] = {I::zero(), I::zero(), I::zero()};                                            \
    for (int v = 0; v < n;) {                                                                      \
      const int end = std::min(n, v + chunk);                                                      \
      Partial p[3] = {I::zero(), I::zero(), I::zero()};                                            \
      for (; v < end; ++v) {                                                                       \
        const std::size_t at = static_cast<std::size_t>(v) * I::kWords;                            \
        const V planes[2] = {I::load(a + at), I::load(a + plane_words + at)};                      \
        V tgc[3];                                                                                  \
        one_hot(planes, tgc);                                                                      \
        _Pragma("GCC unroll 3") for (int x = 0; x < 3; ++x) p[x] = I::count(p[x], tgc[x]);         \
      }                                                                                            \
      _Pragma("GCC unroll 3") for (int x = 0; x < 3; ++x) total[x] = I::drain(total[x], p[x]);     \
    }                                                                                              \
    I::sums(total, 3, out);                                                                        \
  }                                                                                                \
                                                                                                   \
  template <int C>                                                                                 \
  constexpr void set_comparison(FastComparer::Kernels& k) {                                        \
    k.pair[C][0] = row<C, false, 1>;                                                               \
    k.pair[C][1] = row<C, true, 1>;                                                                \
    k.block[C][0] = row<C, false, BLOCK[C][0]>;                                                    \
    k.block[C][1] = row<C, true, BLOCK[C][1]>;                                                     \
    k.block_size[C][0] = BLOCK[C][0];                                                              \
    k.block_size[C][1] = BLOCK[C][1];                                                              \
  }                                                                                                \
                                                                                                   \
  constexpr FastComparer::Kernels make_kernels() {                                                 \
    FastComparer::Kernels k{};                                                                     \
    k.counting = COUNTING;                                                                         \
    k.bases = bases;                                                                               \
    set_comparison<1>(k);                                                                          \
    set_comparison<2>(k);                                                                          \
    set_comparison<3>(k);                                                                          \
    set_comparison<4>(k);                                                                          \
    set_comparison<5>(k);                                                                          \
    set_comparison<6>(k);                                                                          \
    return k;                                                                                      \
  }                                                                                                \
  constexpr FastComparer::Kernels kKernels = make_kernels();                                       \
  }  // namespace NS

GADRIN_KERNEL_SET(portable, , Portable, BitCounting::portable, kPortableBlock)
GADRIN_KERNEL_SET(popcnt, [[gnu::target("popcnt")]], Popcnt, BitCounting::popcnt, kPopcntBlock)
GADRIN_KERNEL_SET(avx2, [[gnu::target("avx2,popcnt")]], Avx2, BitCounting::avx2, kAvx2Block)
GADRIN_KERNEL_SET(avx512, [[gnu::target("avx512f,avx512vpopcntdq,popcnt")]], Avx512,
                  BitCounting::avx512, kAvx512Block)

#undef GADRIN_KERNEL_SET

// Kernels from the fastest down; fastest picks the first the CPU runs.
constexpr BitCounting kByPreference[] = {BitCounting::avx512, BitCounting::avx2,
                                         BitCounting::popcnt, BitCounting::portable};

BitCounting resolve(BitCounting counting) {
  if (counting != BitCounting::fastest) return counting;
  for (BitCounting k : kByPreference) {
    if (kernel_supported(k)) return k;
  }
  return BitCounting::portable;
}

const FastComparer::Kernels* kernels_for(BitCounting counting) {
  const BitCounting k = resolve(counting);
  if (!kernel_supported(k)) {
    std::string available;
    for (BitCounting s : supported_kernels()) {
      available += ' ';
      available += kernel_name(s);
    }
    const char* needs = k == BitCounting::avx512 ? "AVX-512F and AVX-512 VPOPCNTDQ"
                        : k == BitCounting::avx2 ? "AVX2 and popcnt"
                                                 : "popcnt";
    fatal(stderr, "kernel %s needs %s, which this CPU lacks (kernels available:%s)\n",
          kernel_name(k), needs, available.c_str());
  }
  switch (k) {
    case BitCounting::popcnt: return &popcnt::kKernels;
    case BitCounting::avx2: return &avx2::kKernels;
    case BitCounting::avx512: return &avx512::kKernels;
    default: return &portable::kKernels;
  }
}

// Scratch space of the packing, `width` (nseq rounded up to a multiple of 64,
// one AVX-512 vector of bytes) elements per plane, so that the loops over
// sequences have no odd tail.
struct Scratch {
  std::ptrdiff_t nseq;
  std::ptrdiff_t width;
  unsigned char* row;    // one site's codes; entries past nseq stay 0
  unsigned char* bytes;  // eight sites' bits per sequence and plane
  Word* words;           // 64 sites' bits per sequence and plane
};

// Where the packed words go: sequence q's planes at planes + q * stride,
// plane k (the validity plane after the data planes) at k * plane_words
// from there.
struct Packed {
  Word* planes;
  std::size_t stride;
  std::size_t plane_words;
};

// Site rows fetched this many list entries ahead of the packing.
constexpr int kFetchAhead = 8;

void fetch_row(const char* row, std::ptrdiff_t n) {
  for (std::ptrdiff_t at = 0; at < n; at += 64) __builtin_prefetch(row + at);
  __builtin_prefetch(row + n - 1);
}

// Packs list entries [first, first + count) (count <= 64) into word `w` of
// every sequence's planes, and with Masked into word `w` of its validity
// plane (bit set: code below `limit`). Bits are gathered eight sites at a
// time in one byte per sequence and plane, the latest site in the lowest bit
// (the order of bits in a word is free as long as every sequence shares it,
// and unused bits stay 0), then moved into place in one word per sequence
// and plane; both are plane-major, so the loop over sequences reads one site
// row and writes contiguous elements. Without Masked, returns whether a code
// at or above `limit` was met, taken as an unsigned byte (a negative code
// reads as 128 or more); the flags live in the byte plane that the validity
// takes when Masked.
template <int Planes, bool Masked>
[[gnu::always_inline]] inline bool pack_word(const CharMatrix& seqs, const int* list, int length,
                                             int first, int count, unsigned char limit,
                                             const Scratch& sc, const Packed& out, int w) {
  constexpr int kAccumulated = Masked ? Planes + 1 : Planes;  // validity last
  const std::ptrdiff_t width = sc.width;
  unsigned char* const beyond = sc.bytes + Planes * width;
  std::fill(sc.words, sc.words + kAccumulated * width, Word{0});
  if constexpr (!Masked) std::fill(beyond, beyond + width, static_cast<unsigned char>(0));
  for (int octet = 0; octet * 8 < count; ++octet) {
    std::fill(sc.bytes, sc.bytes + kAccumulated * width, static_cast<unsigned char>(0));
    const int end = std::min(count, octet * 8 + 8);
    for (int t = octet * 8; t < end; ++t) {
      // Drawn sites come in random order, so their rows are fetched ahead.
      if (first + t + kFetchAhead < length) fetch_row(seqs[list[first + t + kFetchAhead]], sc.nseq);
      std::memcpy(sc.row, seqs[list[first + t]], static_cast<std::size_t>(sc.nseq));
      // The row and the byte planes are distinct buffers. (clang has no
      // plain no-alias hint: its vectorize(assume_safety) warns wherever the
      // loop is not vectorised, as in sanitizer and -O0 builds.)
#ifndef __clang__
#pragma GCC ivdep
#endif
      for (std::ptrdiff_t q = 0; q < width; ++q) {
        const unsigned char c = sc.row[q];
        if constexpr (Masked) {
          beyond[q] = static_cast<unsigned char>((beyond[q] << 1) | (c < limit ? 1u : 0u));
        } else {
          beyond[q] = static_cast<unsigned char>(beyond[q] | (c < limit ? 0u : 1u));
        }
        for (int k = 0; k < Planes; ++k) {
          unsigned char& b = sc.bytes[k * width + q];
          b = static_cast<unsigned char>((b << 1) | ((c >> k) & 1u));
        }
      }
    }
    for (std::ptrdiff_t q = 0; q < kAccumulated * width; ++q) {
      sc.words[q] |= Word{sc.bytes[q]} << (8 * octet);
    }
  }
  for (std::ptrdiff_t q = 0; q < sc.nseq; ++q) {
    Word* planes = out.planes + static_cast<std::size_t>(q) * out.stride + w;
    for (int k = 0; k < kAccumulated; ++k) planes[k * out.plane_words] = sc.words[k * width + q];
  }
  if constexpr (Masked) return false;
  unsigned char met = 0;
  for (std::ptrdiff_t q = 0; q < width; ++q) met = static_cast<unsigned char>(met | beyond[q]);
  return met != 0;
}

// Packs the list's data planes and returns whether a code at or above
// `limit` was met; from the word holding the first such code on, the
// validity planes are packed too. The words before it are full and hold
// only codes in range, so their validity words are all ones. The padding
// words of every plane are cleared.
template <int Planes>
[[gnu::always_inline]] inline bool pack_list(const CharMatrix& seqs, const int* list, int length,
                                             unsigned char limit, const Scratch& sc,
                                             const Packed& out) {
  bool masked = false;
  int w = 0;
  for (int first = 0; first < length; first += kWordBits, ++w) {
    const int count = std::min(kWordBits, length - first);
    if (!masked) {
      if (!pack_word<Planes, false>(seqs, list, length, first, count, limit, sc, out, w)) continue;
      masked = true;
      for (std::ptrdiff_t q = 0; q < sc.nseq; ++q) {
        Word* validity = out.planes + static_cast<std::size_t>(q) * out.stride +
                         Planes * out.plane_words;
        std::fill_n(validity, w, ~Word{0});
      }
    }
    pack_word<Planes, true>(seqs, list, length, first, count, limit, sc, out, w);
  }
  for (std::ptrdiff_t q = 0; q < sc.nseq; ++q) {
    Word* planes = out.planes + static_cast<std::size_t>(q) * out.stride;
    for (int k = 0; k <= Planes; ++k) {
      std::fill(planes + k * out.plane_words + w, planes + (k + 1) * out.plane_words, Word{0});
    }
  }
  return masked;
}

// The packing compiled for the vector width of each kernel set, whose loops
// over sequences the compiler vectorises; every one packs the same bits.
// (Scratch and Packed come by value: as locals they cannot alias the bytes
// written, which would keep the loops from being vectorised.)

#define GADRIN_PACK_LIST(NAME, TARGET)                                                           \
  TARGET bool NAME(int planes, const CharMatrix& seqs, const int* list, int length,              \
                   unsigned char limit, Scratch sc, Packed out) {                                \
    switch (planes) {                                                                            \
      case 2: return pack_list<2>(seqs, list, length, limit, sc, out);                           \
      case 3: return pack_list<3>(seqs, list, length, limit, sc, out);                           \
      default: return pack_list<5>(seqs, list, length, limit, sc, out);                          \
    }                                                                                            \
  }
GADRIN_PACK_LIST(pack_portable, )
GADRIN_PACK_LIST(pack_avx2, [[gnu::target("avx2")]])
GADRIN_PACK_LIST(pack_avx512, [[gnu::target("avx512f,avx512bw")]])
#undef GADRIN_PACK_LIST

}  // namespace

struct FastComparer::Packing {
  bool (*pack)(int planes, const CharMatrix& seqs, const int* list, int length,
               unsigned char limit, Scratch sc, Packed out);
};

namespace {

constexpr FastComparer::Packing kPackPortable{pack_portable};
constexpr FastComparer::Packing kPackAvx2{pack_avx2};
constexpr FastComparer::Packing kPackAvx512{pack_avx512};

// The packing that goes with a kernel set, chosen once per comparer: the
// wide kernels' CPUs have AVX2, and nearly all of those with AVX-512
// VPOPCNTDQ have AVX-512BW too.
const FastComparer::Packing* packing_for(BitCounting counting) {
  if (counting == BitCounting::avx512 && __builtin_cpu_supports("avx512bw")) return &kPackAvx512;
  if (counting == BitCounting::avx512 || counting == BitCounting::avx2) return &kPackAvx2;
  return &kPackPortable;
}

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
void fill_pair_table(const int tgc[3][3], const int* ci, const int* cj, int n,
                     PairCounts& counts) {
  int rest = n;
  for (int x = 1; x < 4; ++x) {
    counts.M[x][0] = ci[x - 1];
    counts.M[0][x] = cj[x - 1];
    for (int y = 1; y < 4; ++y) {
      counts.M[x][y] = tgc[x - 1][y - 1];
      counts.M[x][0] -= tgc[x - 1][y - 1];
      counts.M[0][x] -= tgc[y - 1][x - 1];
    }
  }
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 4; ++y) {
      if (x != 0 || y != 0) rest -= counts.M[x][y];
    }
  }
  counts.M[0][0] = rest;
  const auto& m = counts.M;
  counts.valid = n;
  counts.S = m[0][0] + m[1][1] + m[2][2] + m[3][3];
  counts.P = m[0][2] + m[2][0] + m[1][3] + m[3][1];
  counts.Q = n - counts.S - counts.P;
}

// Comparison 3 from the transitions and transversions, the T, G, C counts
// of each sequence and the number n of sites, all over the same sites.
void fill_tamura_nei(const TsTv& t, const int* ci, const int* cj, int n, PairCounts& counts) {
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

// Counts of one pair from the terms its kernel returned (see term_count);
// bi and bj are the T, G, C counts of both sequences over the whole list,
// used by comparisons 2 and 3 when nothing is masked.
template <int C, bool Masked>
[[gnu::always_inline]] inline void fill_counts(const std::int64_t* terms, const int* bi,
                                               const int* bj, int length, PairCounts& counts) {
  constexpr int K = term_count(C, Masked);
  int t[K];
  for (int k = 0; k < K; ++k) t[k] = static_cast<int>(terms[k]);
  const int n = Masked ? t[K - 1] : length;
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
    const int tgc[3][3] = {{t[0], t[1], t[2]}, {t[3], t[4], t[5]}, {t[6], t[7], t[8]}};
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

// What the row counters read of a prepared comparer, and the row's sequence.
struct Rows {
  const Word* planes;
  std::size_t stride;
  std::size_t plane_words;
  int words;
  int length;
  const int* base_counts;
  int i;
};

// Walks sequence rows.i against first_j .. first_j + count - 1, `size`
// pairs per call of `block`, handing each call's terms (K per pair) to
// take(terms, k, n) for pairs k .. k + n - 1 of the row. A last block of at
// most half that size is counted pair by pair with `pair`: a block costs
// about as much as half its size in single pairs.
template <int K, class Take>
[[gnu::always_inline]] inline void walk_row(const Rows& rows, RowKernel block, RowKernel pair,
                                            int size, int first_j, int count, Take take) {
  const Word* a = rows.planes + static_cast<std::size_t>(rows.i) * rows.stride;
  std::int64_t terms[kMaxBlock * K];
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

// The row's counts into out.
template <int C, bool Masked>
void count_row(const Rows& rows, RowKernel block, RowKernel pair, int size, int first_j,
               int count, PairCounts* out) {
  constexpr int K = term_count(C, Masked);
  const int* bi = rows.base_counts + rows.i * 3;
  walk_row<K>(rows, block, pair, size, first_j, count,
              [&](const std::int64_t* terms, int k, int n) {
                for (int t = 0; t < n; ++t) {
                  fill_counts<C, Masked>(terms + t * K, bi,
                                         rows.base_counts + (first_j + k + t) * 3, rows.length,
                                         out[k + t]);
                }
              });
}

// The keys of a row (comparisons 1, 4, 5, 6 without validity planes), as
// fill_counts() and key_x(), key_y() would give them.
template <int C>
void key_row(const Rows& rows, RowKernel block, RowKernel pair, int size, int first_j, int count,
             int* x, int* y) {
  constexpr int K = term_count(C, false);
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

using RowCounter = void (*)(const Rows& rows, RowKernel block, RowKernel pair, int size,
                            int first_j, int count, PairCounts* out);
// [comparison][masked]
constexpr RowCounter kRowCounters[kComparisonCount + 1][2] = {
    {nullptr, nullptr},
    {count_row<1, false>, count_row<1, true>},
    {count_row<2, false>, count_row<2, true>},
    {count_row<3, false>, count_row<3, true>},
    {count_row<4, false>, count_row<4, true>},
    {count_row<5, false>, count_row<5, true>},
    {count_row<6, false>, count_row<6, true>},
};

}  // namespace

const char* kernel_name(BitCounting counting) {
  switch (counting) {
    case BitCounting::fastest: return "fastest";
    case BitCounting::portable: return "portable";
    case BitCounting::popcnt: return "popcnt";
    case BitCounting::avx2: return "avx2";
    case BitCounting::avx512: return "avx512";
  }
  return "?";
}

std::optional<BitCounting> kernel_from_name(std::string_view name) {
  for (BitCounting k : {BitCounting::fastest, BitCounting::portable, BitCounting::popcnt,
                        BitCounting::avx2, BitCounting::avx512}) {
    if (name == kernel_name(k)) return k;
  }
  return std::nullopt;
}

bool kernel_supported(BitCounting counting) {
  __builtin_cpu_init();
  const bool popcnt = __builtin_cpu_supports("popcnt");
  switch (counting) {
    case BitCounting::popcnt: return popcnt;
    case BitCounting::avx2: return popcnt && __builtin_cpu_supports("avx2");
    case BitCounting::avx512:
      return popcnt && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512vpopcntdq");
    default: return true;
  }
}

std::vector<BitCounting> supported_kernels() {
  std::vector<BitCounting> kernels;
  for (auto k = std::rbegin(kByPreference); k != std::rend(kByPreference); ++k) {
    if (kernel_supported(*k)) kernels.push_back(*k);
  }
  return kernels;
}

void FastComparer::AlignedDelete::operator()(std::uint64_t* words) const {
  ::operator delete[](words, kAlignment);
}

FastComparer::FastComparer(int nseq, int max_sites, int comparison, BitCounting counting)
    : kernels_(kernels_for(counting)),
      packing_(packing_for(kernels_->counting)),
      nseq_(std::max(nseq, 0)),
      max_words_((std::max(max_sites, 0) + kWordBits - 1) / kWordBits),
      max_planes_(comparison_info(comparison).planes),
      capacity_(padded(max_words_) * static_cast<std::size_t>(max_planes_ + 1) *
                static_cast<std::size_t>(nseq_)),
      planes_(static_cast<Word*>(::operator new[](capacity_ * sizeof(Word), kAlignment))),
      base_counts_(std::make_unique<int[]>(static_cast<std::size_t>(nseq_) * 3)),
      width_((nseq_ + 63) / 64 * 64),
      row_(std::make_unique<unsigned char[]>(width_)),
      acc_bytes_(
          std::make_unique<unsigned char[]>(width_ * static_cast<std::size_t>(max_planes_ + 1))),
      acc_words_(std::make_unique<Word[]>(width_ * static_cast<std::size_t>(max_planes_ + 1))) {
  std::fill_n(planes_.get(), capacity_, Word{0});
}

const char* FastComparer::kernel_name() const { return gadrin::kernel_name(kernels_->counting); }

std::size_t FastComparer::buffer_bytes() const {
  const std::size_t n = static_cast<std::size_t>(nseq_);
  const std::size_t planes = static_cast<std::size_t>(max_planes_ + 1);
  return capacity_ * sizeof(Word) + n * 3 * sizeof(int) + width_ +
         width_ * planes * (1 + sizeof(Word));
}

void FastComparer::prepare(const CharMatrix& seqs, int comparison, const SiteLists& sites) {
  seqs_ = &seqs;
  sites_ = sites;
  comparison_ = comparison;
  const ComparisonInfo& info = comparison_info(comparison);
  nplanes_ = info.planes;
  const bool variable = info.variable_sites;
  const int* list = variable ? sites.variable : sites.complete;
  length_ = std::max(variable ? sites.v : sites.n, 0);
  words_ = (length_ + kWordBits - 1) / kWordBits;
  plane_words_ = padded(words_);
  stride_ = static_cast<std::size_t>(nplanes_ + 1) * plane_words_;
  masked_ = false;
  packed_ = comparison >= 1 && comparison <= kComparisonCount && nplanes_ <= max_planes_ &&
            words_ <= max_words_;
  if (!packed_) return;

  const Scratch sc{nseq_, static_cast<std::ptrdiff_t>(width_), row_.get(), acc_bytes_.get(),
                   acc_words_.get()};
  const Packed out{planes_.get(), stride_, plane_words_};
  const auto limit = static_cast<unsigned char>(info.code_limit);
  masked_ = packing_->pack(nplanes_, seqs, list, length_, limit, sc, out);
  // Masked pairs count their bases over their own shared sites.
  if (!masked_ && (comparison == 2 || comparison == 3)) {
    for (int q = 0; q < nseq_; ++q) {
      std::int64_t tgc[3];
      kernels_->bases(planes_of(q), plane_words_, words_, tgc);
      for (int b = 0; b < 3; ++b) base_counts_[q * 3 + b] = static_cast<int>(tgc[b]);
    }
  }
}

void FastComparer::compare(int i, int j, PairCounts& counts) const {
  if (!packed_) {
    compare_pair(*seqs_, comparison_, sites_, i, j, counts);
    return;
  }
  const Rows rows{planes_.get(), stride_,          plane_words_, words_,
                  length_,       base_counts_.get(), i};
  const RowKernel pair = kernels_->pair[comparison_][masked_];
  kRowCounters[comparison_][masked_](rows, pair, pair, 1, j, 1, &counts);
}

void FastComparer::compare_row_keys(int i, int first_j, int count, int comparison, int* x,
                                    int* y) const {
  if (!packed_ || masked_ || comparison != comparison_ || !keyed_by_two_counts(comparison)) {
    PairComparer::compare_row_keys(i, first_j, count, comparison, x, y);
    return;
  }
  const Rows rows{planes_.get(), stride_,          plane_words_, words_,
                  length_,       base_counts_.get(), i};
  const RowKernel block = kernels_->block[comparison][0];
  const RowKernel pair = kernels_->pair[comparison][0];
  const int size = kernels_->block_size[comparison][0];
  switch (comparison) {
    case 1: key_row<1>(rows, block, pair, size, first_j, count, x, y); break;
    case 4: key_row<4>(rows, block, pair, size, first_j, count, x, y); break;
    case 5: key_row<5>(rows, block, pair, size, first_j, count, x, y); break;
    default: key_row<6>(rows, block, pair, size, first_j, count, x, y); break;
  }
}

void FastComparer::compare_row(int i, int first_j, int count, PairCounts* out) const {
  if (!packed_) {
    PairComparer::compare_row(i, first_j, count, out);
    return;
  }
  const Rows rows{planes_.get(), stride_,          plane_words_, words_,
                  length_,       base_counts_.get(), i};
  kRowCounters[comparison_][masked_](rows, kernels_->block[comparison_][masked_],
                                     kernels_->pair[comparison_][masked_],
                                     kernels_->block_size[comparison_][masked_], first_j, count,
                                     out);
}

}  // namespace gadrin
