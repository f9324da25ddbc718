// The AVX2 kernels, four words per vector, and the packing for them. Built
// with -mavx2 -mpopcnt; reached only through kernels_for() and
// packing_for(), on a CPU that has both.
#include <immintrin.h>

#include "distance/kernels.h"
#include "distance/kernels_impl.h"
#include "distance/packing.h"
#include "distance/packing_impl.h"

namespace gadrin {
namespace {

// Without a vector popcount, the bits of each byte are counted by two
// 16-entry table lookups (one per nibble) and added up in byte counters,
// which sum-of-absolute-differences folds into 64-bit lanes: a byte counter
// grows by at most 8 per vector, so 31 vectors stay below 256.
struct Avx2 {
  using V = __m256i;
  using Partial = __m256i;
  using Total = __m256i;
  static constexpr int kWords = 4;
  static constexpr int kChunk = 31;
  [[gnu::always_inline]] static V load(const Word* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  [[gnu::always_inline]] static V zero() { return _mm256_setzero_si256(); }
  [[gnu::always_inline]] static V and_(V a, V b) { return _mm256_and_si256(a, b); }
  [[gnu::always_inline]] static V andnot(V a, V b) { return _mm256_andnot_si256(a, b); }
  [[gnu::always_inline]] static V or_(V a, V b) { return _mm256_or_si256(a, b); }
  [[gnu::always_inline]] static V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
  [[gnu::always_inline]] static Partial count(Partial p, V x) {
    const __m256i table =
        _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                         2, 2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i low = _mm256_shuffle_epi8(table, _mm256_and_si256(x, nibble));
    const __m256i high =
        _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
    return _mm256_add_epi8(p, _mm256_add_epi8(low, high));
  }
  [[gnu::always_inline]] static Total drain(Total t, Partial p) {
    return _mm256_add_epi64(t, _mm256_sad_epu8(p, _mm256_setzero_si256()));
  }
  // The lane sums of `count` totals into out[0 .. count), four at a time:
  // adjacent lanes added, then halves, each step interleaving two vectors so
  // that the last one holds the four sums.
  [[gnu::always_inline]] static void sums(const Total* t, int count, std::int64_t* out) {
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
  // Pairs per block (see kernels_impl.h; 16 vector registers): 4 (13 to 46%
  // saved), 2 where a masked pair takes two counters or more and for
  // comparison 3 (9 to 31%; 4 is slower).
  static constexpr int kBlock[kComparisonCount + 1][2] = {
      {1, 1}, {4, 2}, {4, 2}, {2, 2}, {4, 2}, {4, 4}, {4, 4}};
};

}  // namespace

constinit const KernelSet kAvx2Kernels = Kernels<Avx2>::set(BitCounting::avx2);
constinit const Packing kAvx2Packing{pack_planes};

}  // namespace gadrin
