// The popcnt kernels: one word at a time with the popcnt instruction. Built
// with -mpopcnt; reached only through kernels_for(), on a CPU that has it.
#include "distance/kernels.h"
#include "distance/kernels_impl.h"

namespace gadrin {
namespace {

struct Popcnt : OneWord {
  using Partial = Word;
  using Total = Word;
  static constexpr int kChunk = 0;
  [[gnu::always_inline]] static Partial count(Partial p, V x) {
    return p + static_cast<Word>(__builtin_popcountll(x));
  }
  [[gnu::always_inline]] static Total drain(Total t, Partial p) { return t + p; }
  // Pairs per block (see kernels_impl.h): 8 (32 to 46% saved), 4 for the
  // five planes of comparison 4 (29 to 32%; 8 is slower).
  static constexpr int kBlock[kComparisonCount + 1][2] = {
      {1, 1}, {8, 8}, {8, 8}, {8, 8}, {4, 4}, {8, 8}, {8, 8}};
};

}  // namespace

constinit const KernelSet kPopcntKernels = Kernels<Popcnt>::set(BitCounting::popcnt);

}  // namespace gadrin
