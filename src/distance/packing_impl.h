// The packing of packing.h, written once and compiled for each vector width
// by the file that defines that width's Packing (packing.cpp,
// kernels_avx2.cpp, packing_avx512bw.cpp). Included only by those files.
//
// As in kernels_impl.h, everything here is in an anonymous namespace and
// calls no inline function of another header, so that each file's copy
// keeps its own flags.
#pragma once

#include <cstddef>
#include <cstring>

#include "distance/kernels.h"
#include "distance/packing.h"

namespace gadrin {
namespace {

// Site rows fetched this many list entries ahead of the packing.
constexpr int kFetchAhead = 8;

[[gnu::always_inline]] inline void fetch_row(const char* row, std::ptrdiff_t n) {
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
[[gnu::always_inline]] inline bool pack_word(const char* const* rows, const int* list, int length,
                                             int first, int count, unsigned char limit,
                                             const Scratch& sc, const Packed& out, int w) {
  constexpr int kAccumulated = Masked ? Planes + 1 : Planes;  // validity last
  const std::ptrdiff_t width = sc.width;
  unsigned char* const beyond = sc.bytes + Planes * width;
  std::memset(sc.words, 0, static_cast<std::size_t>(kAccumulated * width) * sizeof(Word));
  if constexpr (!Masked) std::memset(beyond, 0, static_cast<std::size_t>(width));
  for (int octet = 0; octet * 8 < count; ++octet) {
    std::memset(sc.bytes, 0, static_cast<std::size_t>(kAccumulated * width));
    const int end = count < octet * 8 + 8 ? count : octet * 8 + 8;
    for (int t = octet * 8; t < end; ++t) {
      // Drawn sites come in random order, so their rows are fetched ahead.
      if (first + t + kFetchAhead < length) fetch_row(rows[list[first + t + kFetchAhead]], sc.nseq);
      std::memcpy(sc.row, rows[list[first + t]], static_cast<std::size_t>(sc.nseq));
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

// Packing::pack for `Planes` data planes.
template <int Planes>
[[gnu::always_inline]] inline bool pack_list(const char* const* rows, const int* list, int length,
                                             unsigned char limit, const Scratch& sc,
                                             const Packed& out) {
  bool masked = false;
  int w = 0;
  for (int first = 0; first < length; first += kWordBits, ++w) {
    const int count = length - first < kWordBits ? length - first : kWordBits;
    if (!masked) {
      if (!pack_word<Planes, false>(rows, list, length, first, count, limit, sc, out, w)) continue;
      masked = true;
      for (std::ptrdiff_t q = 0; q < sc.nseq; ++q) {
        Word* validity = out.planes + static_cast<std::size_t>(q) * out.stride +
                         Planes * out.plane_words;
        std::memset(validity, 0xff, static_cast<std::size_t>(w) * sizeof(Word));
      }
    }
    pack_word<Planes, true>(rows, list, length, first, count, limit, sc, out, w);
  }
  for (std::ptrdiff_t q = 0; q < sc.nseq; ++q) {
    Word* planes = out.planes + static_cast<std::size_t>(q) * out.stride;
    for (int k = 0; k <= Planes; ++k) {
      std::memset(planes + k * out.plane_words + w, 0,
                  (out.plane_words - static_cast<std::size_t>(w)) * sizeof(Word));
    }
  }
  return masked;
}

// A Packing::pack.
bool pack_planes(int planes, const char* const* rows, const int* list, int length,
                 unsigned char limit, Scratch sc, Packed out) {
  switch (planes) {
    case 2: return pack_list<2>(rows, list, length, limit, sc, out);
    case 3: return pack_list<3>(rows, list, length, limit, sc, out);
    default: return pack_list<5>(rows, list, length, limit, sc, out);
  }
}

}  // namespace
}  // namespace gadrin
