// The portable kernels: plain C++, one word at a time, for any CPU. Built
// without instruction-set flags.
#include "distance/kernels.h"
#include "distance/kernels_impl.h"

namespace gadrin {
namespace {

// Without the popcnt instruction a popcount is a library call; here each
// word's bits are counted per byte within the word (shifts, masks, adds),
// and byte counters add up over 31 words (at most 8 per word, below 256)
// before they are folded into a total.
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
  // Pairs per block (see kernels_impl.h): 2 (11 to 33% saved; 4 or 8 are
  // no faster), 4 for comparisons 4 and 5 (22 to 33%).
  static constexpr int kBlock[kComparisonCount + 1][2] = {
      {1, 1}, {2, 2}, {2, 2}, {2, 2}, {4, 4}, {4, 4}, {2, 2}};
};

}  // namespace

constinit const KernelSet kPortableKernels = Kernels<Portable>::set(BitCounting::portable);

}  // namespace gadrin
