// The packing of listed site columns into FastComparer's bit planes. Private
// to distance/.
//
// Each packing is the same code (packing_impl.h) compiled for one vector
// width, whose loops over sequences the compiler vectorises; every one packs
// the same bits. The portable one is in packing.cpp; the wider ones are
// compiled with their instruction sets' flags, in kernels_avx2.cpp and
// packing_avx512bw.cpp, and run only with the kernels that need those sets.
#pragma once

#include <cstddef>

#include "distance/fast_comparer.h"
#include "distance/kernels.h"

namespace gadrin {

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

struct Packing {
  // Packs the codes of sites list[0 .. length) (rows[site] holds one code
  // per sequence) as `planes` data planes (2, 3 or 5) per sequence and
  // returns whether a code at or above `limit` (an unsigned byte) was met;
  // from the word holding the first such code on, the validity planes are
  // packed too (bit set: code below limit), and the words before it, full
  // and all in range, get all-ones validity words. The padding words of
  // every plane are cleared. Scratch and Packed come by value: as locals
  // they cannot alias the bytes written, which would keep the loops from
  // being vectorised.
  bool (*pack)(int planes, const char* const* rows, const int* list, int length,
               unsigned char limit, Scratch sc, Packed out);
};

extern const Packing kPortablePacking;   // packing.cpp
extern const Packing kAvx2Packing;       // kernels_avx2.cpp, AVX2
extern const Packing kAvx512bwPacking;   // packing_avx512bw.cpp, AVX-512F and AVX-512BW

// The packing that goes with a kernel set that kernels_for() handed out
// (kernel_dispatch.cpp).
[[nodiscard]] const Packing* packing_for(BitCounting counting);

}  // namespace gadrin
