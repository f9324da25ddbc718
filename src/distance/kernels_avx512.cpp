// The AVX-512 kernels, eight words per vector. Built with -mavx512f
// -mavx512vpopcntdq -mpopcnt; reached only through kernels_for(), on a CPU
// that has all three. (Their packing needs AVX-512BW as well and has its
// own file, packing_avx512bw.cpp.)
#include <immintrin.h>

#include "distance/kernels.h"
#include "distance/kernels_impl.h"

namespace gadrin {
namespace {

// Counted by vpopcntq straight into 64-bit lanes.
struct Avx512 {
  using V = __m512i;
  using Partial = __m512i;
  using Total = __m512i;
  static constexpr int kWords = 8;
  static constexpr int kChunk = 0;
  [[gnu::always_inline]] static V load(const Word* p) { return _mm512_loadu_si512(p); }
  [[gnu::always_inline]] static V zero() { return _mm512_setzero_si512(); }
  // Vector operators rather than _mm512_and_si512 and the like, whose
  // builtins with an undefined source draw -Wmaybe-uninitialized from g++ 12.
  [[gnu::always_inline]] static V and_(V a, V b) { return a & b; }
  [[gnu::always_inline]] static V andnot(V a, V b) { return ~a & b; }
  [[gnu::always_inline]] static V or_(V a, V b) { return a | b; }
  [[gnu::always_inline]] static V xor_(V a, V b) { return a ^ b; }
  [[gnu::always_inline]] static Partial count(Partial p, V x) {
    return _mm512_add_epi64(p, _mm512_popcnt_epi64(x));
  }
  [[gnu::always_inline]] static Total drain(Total t, Partial p) { return _mm512_add_epi64(t, p); }
  // The lane sums of `count` totals into out[0 .. count), eight at a time
  // as for AVX2 with one more step. Generic shuffles rather than
  // _mm512_unpacklo_epi64, _mm512_shuffle_i64x2 or _mm512_reduce_add_epi64,
  // whose builtins with an undefined source draw -Wmaybe-uninitialized from
  // g++ 12.
  [[gnu::always_inline]] static V pairs(V a, V b) {
    return __builtin_shufflevector(a, b, 0, 8, 2, 10, 4, 12, 6, 14) +
           __builtin_shufflevector(a, b, 1, 9, 3, 11, 5, 13, 7, 15);
  }
  [[gnu::always_inline]] static V halves(V a, V b) {
    return __builtin_shufflevector(a, b, 0, 1, 4, 5, 8, 9, 12, 13) +
           __builtin_shufflevector(a, b, 2, 3, 6, 7, 10, 11, 14, 15);
  }
  [[gnu::always_inline]] static void sums(const Total* t, int count, std::int64_t* out) {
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
  // Pairs per block (see kernels_impl.h; 32 vector registers): 4 (20 to 51%
  // saved; 8 is at best 3% faster), 2 for the 16 counters of masked
  // comparison 2 (27%; 4 spills).
  static constexpr int kBlock[kComparisonCount + 1][2] = {
      {1, 1}, {4, 4}, {4, 2}, {4, 4}, {4, 4}, {4, 4}, {4, 4}};
};

}  // namespace

constinit const KernelSet kAvx512Kernels = Kernels<Avx512>::set(BitCounting::avx512);

}  // namespace gadrin
