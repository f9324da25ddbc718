// The pair kernels of FastComparer: what the dispatch hands out and what
// each instruction set's file (kernels_portable.cpp, kernels_popcnt.cpp,
// kernels_avx2.cpp, kernels_avx512.cpp) provides. Private to distance/.
//
// Each instruction set's file is compiled with that set's flags, so its code
// runs only on a CPU that has them: nothing reaches it except through
// kernels_for(), which hands out a set only after checking the CPU. Those
// files define nothing else with external linkage (their helpers live in
// anonymous namespaces, and they call no inline function of another
// header), so that no copy compiled with wider flags can stand in for
// generic code at link time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "distance/fast_comparer.h"
#include "distance/methods.h"

namespace gadrin {

using Word = std::uint64_t;
inline constexpr int kWordBits = 64;

// Planes are padded with zero words to a multiple of one AVX-512 vector and
// the buffer is aligned to it: every plane starts on a cache line and the
// vector kernels read whole vectors only. Zero words count nothing in any
// kernel (no difference, no T/G/C, no valid site).
inline constexpr int kPadWords = 8;

// The number and order of the terms a kernel counts for one pair of
// comparison C; the masked kernels
// append the counts over the pair's shared sites (the T, G, C of each
// sequence for comparisons 2 and 3, then the number of shared sites):
//   1     transversions, transitions
//   2     T/G/C base pairs, [x][y] at 3 * x + y for codes x + 1, y + 1
//   3     transversions, transitions, T<->C transitions
//   4..6  differences
// (A constant rather than a function, so that the kernels' files call no
// inline function of this header.)
template <int C, bool Masked>
inline constexpr int kTerms = (C == 1 ? 2 : C == 2 ? 9 : C == 3 ? 3 : 1) +
                              (Masked ? (C == 2 || C == 3 ? 7 : 1) : 0);
inline constexpr int kMaxBlock = 8;

// Sequence i's planes at a against `count` sequences, the first at b, the
// others at b + stride, b + 2 * stride ..., planes of plane_words words of
// which `words` hold the list. A kernel counts a fixed block of pairs (1 to
// kMaxBlock, count at most that) and writes kTerms terms per pair to out,
// pair after pair, for the whole block: past `count` it counts the last
// sequence again.
using RowKernel = void (*)(const Word* a, const Word* b, std::size_t stride,
                           std::size_t plane_words, int words, int count, std::int64_t* out);
// T, G and C of one sequence's two planes (plane 0 at a, plane 1 at
// a + plane_words) into out[0 .. 3).
using BaseKernel = void (*)(const Word* a, std::size_t plane_words, int words, std::int64_t* out);

// The kernels of one instruction set, [comparison][masked].
struct KernelSet {
  BitCounting counting;
  RowKernel pair[kComparisonCount + 1][2];   // one pair
  RowKernel block[kComparisonCount + 1][2];  // up to block_size pairs
  int block_size[kComparisonCount + 1][2];
  BaseKernel bases;
};

// One per instruction set, each defined in its own file.
extern const KernelSet kPortableKernels;
extern const KernelSet kPopcntKernels;
extern const KernelSet kAvx2Kernels;
extern const KernelSet kAvx512Kernels;

// The kernel set `counting` names, fastest resolved to the first the CPU
// runs (kernel_dispatch.cpp). A kernel the CPU does not run ends the process
// through fatal() with a message naming it and the kernels available.
[[nodiscard]] const KernelSet* kernels_for(BitCounting counting);

}  // namespace gadrin
